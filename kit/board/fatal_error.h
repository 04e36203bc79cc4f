// The kit's one road out when the door cannot go on: fatal_error hands the
// message to the fatal path, which writes $door.err, logs and shows the
// message, waits for the sysop and ends with exit code 99, without writing
// PCBoard's files back. Also here: the flags that the visit must end or is
// ending, the 15-second wait, and the exit hook that turns a run-time error
// into a fatal error.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"
#include "kit/util/program_end.h"

namespace dorvex {

// Set by whatever decides that the caller is gone or must go; never cleared.
extern bool disconnect_caller;

// -99 after unit initialisation, -85 once the closing's log-off has begun
// (a carrier lost then is no news).
extern std::int16_t logoff_state;
inline constexpr std::int16_t logoff_not_begun = -99;
inline constexpr std::int16_t logoff_begun = -85;

// A line for the sysop that says more than the caller's message (which file,
// why): fatal_error writes it under the message in $door.err, on the local
// screen and on standard error. Whoever knows the cause sets it just
// before the fatal path; it is used once.
extern BoundedString<255> fatal_detail;

// The fatal path, which shows, logs and ends the program (fatal_exit,
// installed by init_fatal_exit). Unset, fatal_error ends with 99 at once.
extern void (*fatal_error_hook)(std::string_view message);
// Run by the fatal path before its wait for the sysop: a door lets go of
// the locks it holds on files other nodes share (writing nothing), so that
// they need not wait the 15 seconds out with it.
extern void (*fatal_release_hook)();

// Hands the message to the fatal path (fatal_error_hook) and ends the program
// with exit code 99.
[[noreturn]] void fatal_error(std::string_view message);
// Two BELs and a line end on the local screen, then "Error: " + message.
[[noreturn]] void report_error(std::string_view message);
// "[$5W$] Can't open: $3$" with the code and dos_file_name.
[[noreturn]] void open_error(std::uint16_t code);

// "(15 second delay) Press (Enter): ", then up to 15 s, shortened by a key
// waiting on the local keyboard (which is not read).
void delay_prompt();

// The exit hook. Once installed (start-up does it), a run-time error that
// reaches main is reported as "Runtime error: <code> PC=<ssss>:<oooo>"
// through fatal_error, once; a failure inside that report ends the program
// at once with 99.
void install_exit_hook();
// True once install_exit_hook has run.
bool exit_hook_installed();
// Runs the program under the hook and gives its exit code.
int run_program(void (*program)());

// The unit's start values: no disconnect, no detail, no hook (init_units runs
// it).
void init_fatal_error();

}  // namespace dorvex
