// The multitasker the door gives its time to while it waits. On a PC that
// was DESQview or DoubleDOS; on Linux the host scheduler stands in for it:
// the DESQview query answers "present", and releasing the time slice sleeps
// in one poll until one of the wake sources (the caller's line, the sysop's
// keyboard, a signal) has something, or until the waiting code's next due
// instant (set_next_slice_ms; 10 ms when it named none). Pending serial
// interrupts are serviced on the way out. In tests the slice moves the test
// clock on by 10 ms instead, whatever was named.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t time_slice_ms = 10;

// INT 15h AX=1022h BX=0: DESQview's version in BX, 0 when absent.
std::uint16_t desqview_version();
// INT 21h AH=E4h: DoubleDOS status in AL (1 or 2 when present).
std::uint8_t doubledos_status();
// INT 15h AX=1000h: give up the rest of the time slice.
void desqview_release_slice();
// INT FEh AX=0001h: give away one slice.
void doubledos_release_slice();

// How long the next slice released on the host may last at most: the
// waiting code has nothing due before then (the next second it compares,
// the end of a delay). It holds for one slice; the slice after lasts
// time_slice_ms again unless named anew.
void set_next_slice_ms(std::uint32_t ms);
// Slices released so far (each is one poll on the host): tests count the
// passes of a wait with it.
std::uint64_t slices_released();

// A descriptor whose readiness ends a time-slice wait early. When poll finds
// it ready, on_ready runs on the door's own thread; it must take what is
// waiting (so the descriptor is quiet again), never block.
using WakeHandler = void (*)(int fd);
void add_wake_source(int fd, WakeHandler on_ready);
void remove_wake_source(int fd);

// Service points run on every time-slice wait and whenever the kit turns
// interrupts back on: the UART emulation delivers its interrupts here.
using ServiceHook = void (*)();
void set_service_hook(ServiceHook hook);
void run_service_hook();

// Runs just before the door waits (every time slice and wait_ms): the
// console draws the sysop's screen there. A short wait that is one step of
// a longer one (the BIOS send's wait for room on the line) names its
// length, which the hook reads with coming_wait_ms; any other wait is of
// unknown length.
using WaitHook = void (*)();
void set_before_wait_hook(WaitHook hook);
// Runs at every before-wait point ahead of that hook: the caller's lines
// wake their threads for what the door queued, so that it goes out while
// the door sleeps. The platform's choice of pieces sets it (platform.h),
// as the lines sit above the multitasker.
void set_lines_before_wait_hook(WaitHook hook);
inline constexpr std::uint32_t wait_length_unknown = UINT32_MAX;
void run_before_wait_hook(std::uint32_t longest_ms = wait_length_unknown);
std::uint32_t coming_wait_ms();

// How often the door has waited so far (each pass of run_before_wait_hook).
// Between two equal counts no time slice passed, only the door's own work:
// a loop that reads the clock around quick steps can skip the reading.
std::uint64_t wait_count();

}  // namespace platform
