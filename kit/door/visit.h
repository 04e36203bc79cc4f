// The caller's visit as a door author reads it: who is on, how long they
// have, which node and which screen, in plain values. Each call reads the
// kit's state as it stands, so the time left and a window the caller
// resized are current.
#pragma once

#include <string>

namespace dorvex {

struct Visit {
    std::string name;        // the caller's full name as PCBoard has it ("SYSOP" in local mode)
    std::string first_name;  // its first word
    // The name the caller goes by on the board. PCBoard's files carry none,
    // so under PCBOARD.SYS it is the full name.
    std::string alias;
    int security = 0;      // the caller's security level
    int minutes_left = 0;  // time left in this visit, events and the sysop's changes counted
    int minutes_used = 0;
    int node = 0;          // this node's number (PCBOARD.DAT), 0 when the board names none
    bool local = false;    // the caller is at the node's own console
    bool graphics = false; // ANSI colour and cursor movement reach the caller
    int page_length = 0;   // lines a page before "More:"; 0 means no paging
    // The caller's window and terminal type, as the caller's client or the
    // host reported them: 0 and "unknown" when nobody said.
    int columns = 0;
    int rows = 0;
    std::string terminal = "unknown";
};

// The visit as it stands now. Meaningful once kit_start has run.
Visit visit();

// True once the caller is gone or must go: the door API's questions then
// throw CallerGone instead of asking.
bool caller_gone();

}  // namespace dorvex
