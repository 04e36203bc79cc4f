// The door's signals. Ctrl-C, Ctrl-\ and Ctrl-Z from the sysop's terminal
// (SIGINT, SIGQUIT, SIGTSTP) never stop the door, as Ctrl-Break never did.
// SIGHUP on the caller's line and SIGTERM from the host end the visit the
// way a lost carrier does, so the caller's records are still written back.
// A fatal signal restores the terminals before the door dies.
#pragma once

namespace platform {

void install_door_signals();
// What the pieces above do from the handlers, with async-signal-safe calls
// only: on_hangup at SIGHUP and SIGTERM (the caller's line marked hung up),
// on_fatal before a fatal signal ends the door (the terminals put back as
// they were found). The platform's choice of pieces sets them (platform.h).
using SignalHook = void (*)();
void set_signal_hooks(SignalHook on_hangup, SignalHook on_fatal);
// True once SIGHUP or SIGTERM has arrived.
bool hangup_requested();

// Tests: as if the signal had come.
void simulate_hangup();
void reset_signals();

}  // namespace platform
