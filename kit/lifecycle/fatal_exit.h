// The fatal path that fatal_error runs: the message and its header in
// $door.err, on the local screen and in the caller log, "Fatal Error!" to a
// remote caller, the port closed, the debug file closed, the 15-second wait
// and exit code 99.
#pragma once

#include <string_view>

namespace dorvex {

// The fatal path: $door.err, the screen, the caller log, the 15-second wait
// for the sysop, exit code 99.
[[noreturn]] void fatal_exit(std::string_view message);

// Installs fatal_exit as fatal_error_hook.
void init_fatal_exit();

}  // namespace dorvex
