// The kit's one road out when the door cannot go on: fatal_error writes
// $door.err, logs and shows the message, waits for the sysop and ends with
// exit code 99, without writing PCBoard's files back. Also here: the flag
// that the visit must end, the caller warnings that lead to a disconnect,
// the command-length guard and the exit hook that turns a run-time error
// into a fatal error.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"
#include "kit/util/program_end.h"

namespace dorvex {

// Set by whatever decides that the caller is gone or must go; never cleared.
extern bool disconnect_caller;
extern std::uint16_t input_error_count;
extern std::int16_t last_warned_minutes;

// A line for the sysop that says more than the caller's message (which file,
// why): fatal_error writes it under the message in $door.err, on the local
// screen and on standard error. Whoever knows the cause sets it just
// before the fatal path; it is used once.
extern BoundedString<255> fatal_detail;

[[noreturn]] void fatal_error(std::string_view message);
// Two BELs and a line end on the local screen, then "Error: " + message.
[[noreturn]] void report_error(std::string_view message);
// "[$5W$] Can't open: $3$" with the code and dos_file_name.
[[noreturn]] void open_error(std::uint16_t code);

void count_input_error(std::uint16_t limit);
void disconnect_warning(std::int16_t minutes);
void check_disconnect_warning();
void check_command_length(BoundedString<255>& command);
// "(15 second delay) Press (Enter): ", then up to 15 s, shortened by a key
// waiting on the local keyboard (which is not read).
void delay_prompt();

// The exit hook. Once installed (start-up does it), a run-time error that
// reaches main is reported as "Runtime error: <code> PC=<ssss>:<oooo>"
// through fatal_error, once; a failure inside that report ends the program
// at once with 99.
void install_exit_hook();
bool exit_hook_installed();
// Runs the program under the hook and gives its exit code.
int run_program(void (*program)());

void init_fatal_error();

}  // namespace dorvex
