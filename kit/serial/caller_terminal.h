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

}  // namespace dorvex
