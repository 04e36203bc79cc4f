// Running the command processor (INT 21h function 4Bh with COMSPEC). On the
// host a COMSPEC that names no program means /bin/sh; a command tail
// "/c X" runs X through "sh -c", an empty tail starts an interactive shell.
// The sysop's terminal is handed to the child and taken back afterwards.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Variables set in the child's environment only, in place of any the door
// has of the same names: how values reach a command out of band.
using CommandValues = std::vector<std::pair<std::string, std::string>>;

// Returns the child's exit code (128 + n when signal n ended it), or -1 when
// it could not be started or the tail is neither empty nor "/c ...".
int run_command_processor(std::string_view comspec, std::string_view command_tail, const CommandValues& values = {});

// Called around a child's run so the console can give up and retake the
// sysop's terminal.
using TerminalHandOver = void (*)(bool to_child);
void set_terminal_hand_over(TerminalHandOver hand_over);

// Test recorder: every run is noted and answered with the set exit code.
struct CommandRun {
    std::string comspec;
    std::string tail;
    CommandValues values;
};
void use_test_exec(int exit_code = 0);
void use_host_exec();
const std::vector<CommandRun>& test_command_runs();

}  // namespace platform
