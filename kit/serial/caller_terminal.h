// What the kit knows of the caller's terminal: the window size and terminal
// type the caller's client reported (telnet NAWS and TERMINAL-TYPE), or what
// the host's drop file said, or nothing.
#pragma once

#include <string>

namespace dorvex {

struct CallerTerminal {
    std::string type = "unknown";  // the terminal type, "unknown" when nobody said
    int columns = 0;               // 0 when unknown
    int rows = 0;
};

// The caller's terminal as it stands now: a client that sends a new window
// size changes it during the visit.
CallerTerminal caller_terminal();

// What the host's drop file said of the terminal (DOOR32.SYS's emulation,
// DOOR.SYS's graphics letter): the answer wherever the client itself says
// nothing. Start-up sets it.
void set_drop_file_terminal(const CallerTerminal& terminal);

// Nothing said by a drop file.
void init_caller_terminal();

}  // namespace dorvex
