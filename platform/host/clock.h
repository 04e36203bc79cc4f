// The PC's clocks: the DOS date and time (INT 21h functions 2Ah and 2Ch), the
// BIOS tick count (INT 1Ah function 00h) and waiting. On the host they read
// the local time of day; in tests a clock that moves only when a wait moves
// it, so a 180-second time-out or a 15-second prompt costs no real time.
#pragma once

#include <cstdint>

namespace platform {

struct DosDateTime {
    std::uint16_t year = 1992;  // 1980..2099
    std::uint8_t month = 1;     // 1..12
    std::uint8_t day = 1;       // 1..31
    std::uint8_t weekday = 0;   // 0 = Sunday
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t hundredths = 0;
};

// Ticks from midnight to midnight: the BIOS counts 1573040 (1800B0h) a day,
// about 18.2 a second.
inline constexpr std::uint32_t bios_ticks_per_day = 0x1800B0;

DosDateTime dos_date_time();
std::uint32_t bios_tick_count();

// A cheap reading of the same clock in milliseconds (from an arbitrary
// start), for telling that a moment has not come yet: it is never ahead of
// dos_date_time and behind it by less than clock_stamp_lag_ms (on the host
// the kernel's tick; on the test clock not at all). Where the clock is set
// back or forward, it moves with it.
std::int64_t clock_stamp_ms();
inline constexpr std::int64_t clock_stamp_lag_ms = 40;

// Waits about ms milliseconds without using the processor. Serial
// interrupts due in the meantime are serviced before it returns.
void wait_ms(std::uint32_t ms);

// Test clock. use_test_clock starts it at the given moment; it then moves
// only through wait_ms, the multitasker's time-slice wait and
// advance_test_clock.
void use_test_clock(const DosDateTime& start);
void use_host_clock();
bool test_clock_in_use();
void advance_test_clock(std::uint32_t ms);
void set_test_clock(const DosDateTime& moment);
// The test clock as milliseconds from an arbitrary start; it only grows
// with the waits.
std::int64_t test_clock_ms();

}  // namespace platform
