// The door's end: goodbye, the caller's records written back for PCBoard,
// and exit code 0. When the caller was lost or is being disconnected,
// PCBoard will not get the caller back, so the closing first does PCBoard's
// log-off bookkeeping itself and hangs up.
#pragma once

#include <cstdint>

namespace dorvex {

// -99 after unit initialisation, -85 once the log-off has begun.
extern std::int16_t logoff_state;
inline constexpr std::int16_t logoff_not_begun = -99;
inline constexpr std::int16_t logoff_begun = -85;

// The door program's last call.
[[noreturn]] void kit_close();
[[noreturn]] void close_door(bool banner);
void show_minutes_used(std::int16_t minutes);
void log_off_caller();

void init_closing();

}  // namespace dorvex
