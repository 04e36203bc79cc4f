// The door's end: goodbye, the caller's records written back for PCBoard,
// and exit code 0. When the caller was lost or is being disconnected,
// PCBoard will not get the caller back, so the closing first does PCBoard's
// log-off bookkeeping itself and hangs up.
#pragma once

#include <cstdint>

#include "kit/board/fatal_error.h"  // logoff_state, which the closing sets

namespace dorvex {

// The door program's last call.
[[noreturn]] void kit_close();
[[noreturn]] void close_door(bool banner);
void show_minutes_used(std::int16_t minutes);
void log_off_caller();
// At log-off: when the event is due, logs it, moves EVENT.SYS to EVENT.BAT
// and sets event_started.
void run_due_event();

void init_closing();

}  // namespace dorvex
