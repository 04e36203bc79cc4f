// The door's signals. Ctrl-C, Ctrl-\ and Ctrl-Z from the sysop's terminal
// (SIGINT, SIGQUIT, SIGTSTP) never stop the door, as Ctrl-Break never did.
// SIGHUP on the caller's line and SIGTERM from the host end the visit the
// way a lost carrier does, so the caller's records are still written back.
// A fatal signal restores the terminals before the door dies.
#pragma once

namespace platform {

void install_door_signals();
// True once SIGHUP or SIGTERM has arrived.
bool hangup_requested();

// Tests: as if the signal had come.
void simulate_hangup();
void reset_signals();

}  // namespace platform
