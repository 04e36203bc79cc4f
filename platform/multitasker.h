// The multitasker the door gives its time to while it waits. On a PC that
// was DESQview or DoubleDOS; on Linux the host scheduler stands in for it:
// the DESQview query answers "present", and releasing the time slice waits
// until one of the wake sources (the caller's line, the sysop's keyboard) has
// something or 10 ms have passed. Pending serial interrupts are serviced on
// the way out. In tests the slice moves the test clock on by 10 ms instead.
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
// console draws the sysop's screen there.
using WaitHook = void (*)();
void set_before_wait_hook(WaitHook hook);
void run_before_wait_hook();

}  // namespace platform
