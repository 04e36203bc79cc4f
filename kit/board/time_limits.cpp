#include "kit/board/time_limits.h"

#include <algorithm>
#include <array>

#include "kit/board/caller_records.h"
#include "kit/board/message_slots.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/dates.h"
#include "kit/util/numbers.h"
#include "platform/host/clock.h"

namespace dorvex {

std::array<RateEntry, 44> rate_table;
RateEntry current_rate;
char activity_code = first_rate_code;
std::int32_t last_rate_time = 0;
std::int16_t credited_minutes = 0;
bool event_notice_pending = true;
bool event_started = false;
void (*time_notice_hook)(std::string_view line) = nullptr;

namespace {

bool adding_credit = false;

std::int16_t pcb(WordField field) { return pcbsys.int16(field); }

// What time_left answered last, and the fields it read then. The answer
// holds until the clock reaches the next minute or a rate step falls due,
// while those fields stay as they were.
struct KnownTimeLeft {
    bool known = false;
    std::int64_t since = 0;  // platform::clock_stamp_ms() before it was read
    std::int64_t until = 0;
    std::array<std::int16_t, 6> fields{};
    std::int32_t rate_time = 0;
    std::int16_t left = 0;
};
KnownTimeLeft known_left;

std::array<std::int16_t, 6> time_fields()
{
    return {pcb(PcbSysRecord::time_allowed),   pcb(PcbSysRecord::event_minutes), pcb(PcbSysRecord::credit_minutes),
            pcb(PcbSysRecord::minutes_adjust), pcb(PcbSysRecord::logon_minute),  pcb(PcbSysRecord::minutes_left)};
}

// A part of the event time as a decimal number; one that does not convert
// counts as 0, so 9:30 (not HH:MM) gives hour 0.
std::int16_t event_part(std::size_t from)
{
    std::int16_t value = 0;
    if (!decimal_int16(event_time.substr(from, 2), value)) {
        value = 0;
    }
    return value;
}

void add_credit(std::int32_t seconds)
{
    if (adding_credit) {
        return;
    }
    adding_credit = true;
    const auto minutes = static_cast<std::int16_t>(seconds / 60);
    credited_minutes = minutes;
    pcbsys.set_int16(PcbSysRecord::credit_minutes, static_cast<std::int16_t>(pcb(PcbSysRecord::credit_minutes) + minutes));
    if (minutes > 0) {
        (void)check_time_limit(1);
    }
    adding_credit = false;
}

}  // namespace

std::int16_t minutes_used()
{
    std::int16_t now = minutes_of_day();
    const std::int16_t logon = pcb(PcbSysRecord::logon_minute);
    if (now < logon) {
        now = static_cast<std::int16_t>(now + 1440);
    }
    return static_cast<std::int16_t>(now - logon);
}

std::int16_t time_left()
{
    if (seconds_of_day() - last_rate_time > 60) {
        rate_step();
    }
    const auto left = static_cast<std::int16_t>(pcb(PcbSysRecord::time_allowed) + pcb(PcbSysRecord::event_minutes) +
                                                pcb(PcbSysRecord::credit_minutes) +
                                                pcb(PcbSysRecord::minutes_adjust) - minutes_used());
    pcbsys.set_int16(PcbSysRecord::minutes_left, left);
    return left;
}

std::int16_t known_time_left()
{
    const std::int64_t stamp = platform::clock_stamp_ms();
    if (known_left.known && stamp >= known_left.since && stamp < known_left.until &&
        last_rate_time == known_left.rate_time && time_fields() == known_left.fields) {
        return known_left.left;
    }
    const std::int32_t now = milliseconds_of_day();
    const std::int16_t left = time_left();
    // The next minute and the next rate step, as milliseconds from now.
    // The clock then read at most a hundredth less than it was, and the
    // stamp lags it by less than clock_stamp_lag_ms: both come off.
    const std::int64_t next_minute = (now / 60000 + 1) * std::int64_t{60000};
    const std::int64_t next_rate_step = (std::int64_t{last_rate_time} + 61) * 1000;
    const std::int64_t ahead = std::min(next_minute, next_rate_step) - now - 10 - platform::clock_stamp_lag_ms;
    known_left = KnownTimeLeft{true, stamp, stamp + ahead, time_fields(), last_rate_time, left};
    return left;
}

std::int16_t minutes_to_event()
{
    if (!event_active) {
        return 9999;
    }
    const std::int16_t logon = pcb(PcbSysRecord::logon_minute);
    auto event = static_cast<std::int16_t>(event_part(0) * 60 + event_part(3));
    if (event < logon) {
        event = static_cast<std::int16_t>(event + 1440);
    }
    std::int16_t now = minutes_of_day();
    if (now < logon) {
        now = static_cast<std::int16_t>(now + 1440);
    }
    return static_cast<std::int16_t>(event - (now + event_margin));
}

bool check_time_limit(int mode)
{
    if (!event_active) {
        return false;
    }
    if (!event_keep_limit && minutes_to_event() < time_left()) {
        const std::int16_t to_event = minutes_to_event();
        if (event_notice_pending) {
            macro_param5 = static_cast<std::uint16_t>(to_event);
            if (time_notice_hook != nullptr) {
                time_notice_hook("$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ minutes.");
            }
            event_notice_pending = false;
        }
        pcbsys.set_int16(PcbSysRecord::event_minutes,
                         static_cast<std::int16_t>(pcb(PcbSysRecord::event_minutes) + to_event -
                                                   pcb(PcbSysRecord::minutes_left)));
    }
    if (mode == 1) {
        return minutes_to_event() >= time_left();
    }
    return minutes_to_event() + event_margin < 1;
}

void adjust_time(std::int32_t seconds)
{
    pcbsys.set_int16(PcbSysRecord::minutes_adjust,
                     static_cast<std::int16_t>(pcb(PcbSysRecord::minutes_adjust) + seconds / 60));
    (void)time_left();
}

void rate_step()
{
    const std::int32_t now = seconds_of_day();
    if (current_rate.rate != 1.0) {
        if (now < last_rate_time) {
            last_rate_time -= 86400;
        }
        const std::int32_t elapsed = now - last_rate_time;
        add_credit(static_cast<std::int32_t>(static_cast<double>(elapsed) * (1.0 - current_rate.rate)));
    }
    last_rate_time = now;
}

void init_time_limits()
{
    rate_table.fill(RateEntry{});
    current_rate = rate_table[0];
    activity_code = first_rate_code;
    last_rate_time = seconds_of_day();
    credited_minutes = 0;
    event_notice_pending = true;
    event_started = false;
    adding_credit = false;
    known_left = KnownTimeLeft{};
}

}  // namespace dorvex
