// Choosing the platform's implementations as a whole.
#pragma once

namespace platform {

// Both also set the hooks through which a lower piece calls a higher one
// (the multitasker's wake-up of the caller's lines before a wait, the
// signals' hang-up and restore).

// The host's real pieces: clock, environment, console and the rest. main
// calls this once before the kit's units start.
void use_host_platform();

// Every piece's test implementation, freshly reset: the test clock at
// 1992-04-07 10:00:00, an empty environment, a 25-row console without a
// terminal, no open files, empty memory budgets, a recording command
// processor. Each test calls it in its set-up.
void use_test_platform();

}  // namespace platform
