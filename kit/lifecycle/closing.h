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
// kit_close, with or without the kit's banner line first.
[[noreturn]] void close_door(bool banner);
// "Minutes Used: N" shown and logged, then the goodbye when the caller is
// still there.
void show_minutes_used(std::int16_t minutes);
// PCBoard's log-off bookkeeping, for a caller PCBoard will not get back: the
// visit's date, time and minutes in the USERS record, and PCBOARD.SYS set for
// the return.
void log_off_caller();
// At log-off: when the event is due, logs it, moves EVENT.SYS to EVENT.BAT
// and sets event_started.
void run_due_event();

// The unit's start values (init_units runs it).
void init_closing();

}  // namespace dorvex
