#include "platform/host/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/host/multitasker.h"

namespace platform {

namespace {

using std::chrono::days;
using std::chrono::milliseconds;

// The test clock is a count of milliseconds since 1970-01-01 00:00 local
// time; calendar arithmetic needs no time zone.
bool test_clock = false;
std::int64_t test_now_ms = 0;

std::int64_t to_epoch_ms(const DosDateTime& t)
{
    const std::chrono::year_month_day date{std::chrono::year{t.year}, std::chrono::month{t.month},
                                           std::chrono::day{t.day}};
    const auto day_count = std::chrono::sys_days{date}.time_since_epoch().count();
    return ((static_cast<std::int64_t>(day_count) * 24 + t.hour) * 60 + t.minute) * 60000LL +
           t.second * 1000LL + t.hundredths * 10LL;
}

DosDateTime from_epoch_ms(std::int64_t ms)
{
    const std::int64_t day_count = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    std::int64_t in_day = ms - day_count * 86400000;
    const std::chrono::sys_days day{days{day_count}};
    const std::chrono::year_month_day date{day};
    const std::chrono::weekday weekday{day};
    DosDateTime t;
    t.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
    t.month = static_cast<std::uint8_t>(static_cast<unsigned>(date.month()));
    t.day = static_cast<std::uint8_t>(static_cast<unsigned>(date.day()));
    t.weekday = static_cast<std::uint8_t>(weekday.c_encoding());
    t.hour = static_cast<std::uint8_t>(in_day / 3600000);
    in_day %= 3600000;
    t.minute = static_cast<std::uint8_t>(in_day / 60000);
    in_day %= 60000;
    t.second = static_cast<std::uint8_t>(in_day / 1000);
    t.hundredths = static_cast<std::uint8_t>((in_day % 1000) / 10);
    return t;
}

DosDateTime host_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The conversion to local time costs far more than reading the clock,
    // and the door reads the clock for every byte it sends: the second
    // converted last answers until the clock leaves it.
    static std::time_t converted_second = -1;
    static DosDateTime converted{};
    if (now.tv_sec != converted_second) {
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        converted_second = now.tv_sec;
        converted.year = static_cast<std::uint16_t>(local.tm_year + 1900);
        converted.month = static_cast<std::uint8_t>(local.tm_mon + 1);
        converted.day = static_cast<std::uint8_t>(local.tm_mday);
        converted.weekday = static_cast<std::uint8_t>(local.tm_wday);
        converted.hour = static_cast<std::uint8_t>(local.tm_hour);
        converted.minute = static_cast<std::uint8_t>(local.tm_min);
        // A leap second reads as the last second of the minute, as DOS has no 60.
        converted.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    }
    DosDateTime t = converted;
    t.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10000000);
    return t;
}

}  // namespace

DosDateTime dos_date_time() { return test_clock ? from_epoch_ms(test_now_ms) : host_now(); }

std::int64_t clock_stamp_ms()
{
    if (test_clock) {
        return test_now_ms;
    }
    // The coarse clock is the precise one as the kernel last updated it:
    // a few instructions, where the precise one reads the hardware.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

std::uint32_t bios_tick_count()
{
    const DosDateTime t = dos_date_time();
    const std::uint64_t ms_of_day =
        ((t.hour * 60ULL + t.minute) * 60ULL + t.second) * 1000ULL + t.hundredths * 10ULL;
    return static_cast<std::uint32_t>(ms_of_day * bios_ticks_per_day / 86400000ULL);
}

void wait_ms(std::uint32_t ms)
{
    run_before_wait_hook();
    if (test_clock) {
        test_now_ms += ms;
    } else if (ms > 0) {
        std::this_thread::sleep_for(milliseconds(ms));
    }
    run_service_hook();
}

void use_test_clock(const DosDateTime& start)
{
    test_clock = true;
    test_now_ms = to_epoch_ms(start);
}

void use_host_clock() { test_clock = false; }

bool test_clock_in_use() { return test_clock; }

void advance_test_clock(std::uint32_t ms) { test_now_ms += ms; }

void set_test_clock(const DosDateTime& moment) { test_now_ms = to_epoch_ms(moment); }

std::int64_t test_clock_ms() { return test_now_ms; }

}  // namespace platform
