// A door program's whole life in one call: the host's platform, the command
// line, the kit's units in their order, and the door's main routine under
// the kit's exit hook. A door's main() is then one line.
#pragma once

namespace dorvex {

// Runs door_program (which calls kit_start first and kit_close last) and
// gives the exit code: 0 after the closing, 99 after a fatal error.
int run_door(int argc, char** argv, void (*door_program)());

}  // namespace dorvex
