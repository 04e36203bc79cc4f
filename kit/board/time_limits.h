// The caller's time on PCBoard's clock: minutes used and left, the limit
// shortened before a scheduled event (announced once) and the time-rate
// entries. The end of the visit when the time is up and the rate's choice
// are in kit/input/visit_limits; the event run at log-off is the closing's.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dorvex {

// One time-rate entry; the first real is the rate at which time is charged.
struct RateEntry {
    std::int16_t value = 0;
    double rate = 1.0;
    double second_rate = 1.0;
};

// 44 entries selected by the characters '0' to '['.
inline constexpr char first_rate_code = '0';
inline constexpr char last_rate_code = '[';
extern std::array<RateEntry, 44> rate_table;
extern RateEntry current_rate;
// The character of the current entry: '0' normally, '7' during sysop chat.
// The status line shows it.
extern char activity_code;
extern std::int32_t last_rate_time;  // seconds of the day of the last rate step
extern std::int16_t credited_minutes;
extern bool event_notice_pending;
extern bool event_started;
// Shows the caller the line that announces the limit shortened for an
// event (output's show_line, installed by init_visit_limits).
extern void (*time_notice_hook)(std::string_view line);

// Minutes since the caller logged on, across midnight too.
std::int16_t minutes_used();
// Minutes left, also stored in PCBOARD.SYS's minutes_left.
std::int16_t time_left();
// time_left for a check made at every line of output: while its answer
// cannot have changed (the same minute, no rate step due, the fields it
// reads as they were) the last answer, without reading the clock again.
std::int16_t known_time_left();
// Minutes until the caller must be off for the event; 9999 without one.
std::int16_t minutes_to_event();
// Mode 1: true when the event now bounds the visit. Mode 0: true when the
// event's own time has come.
bool check_time_limit(int mode);
// The sysop's time change: minutes_adjust moves by seconds / 60 (whole
// minutes, toward zero) and the time left is worked out again.
void adjust_time(std::int32_t seconds);
// Charges the time since the last step at the current rate, as credited
// minutes.
void rate_step();

// The unit's start values: the rate table reset (init_units runs it).
void init_time_limits();

}  // namespace dorvex
