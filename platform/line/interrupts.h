// The processor's interrupt flag, the interrupt vectors, I/O ports and the
// 8259 interrupt controller, as far as a serial driver of the PC era uses
// them. The ports answer for the 8259 (20h: EOI, 21h: mask register) and
// for the emulated UARTs (see uart.h); other ports read FFh like an empty
// bus and ignore writes.
//
// An interrupt runs its handler on the door's own thread, at service
// points: when interrupts are turned back on, and in every wait and
// time slice (multitasker.h). So a handler sees the kit's state only at
// moments a PC could have interrupted it, and no state is ever shared
// between threads.
#pragma once

#include <cstdint>

namespace platform {

using InterruptHandler = void (*)();

// INT 21h functions 35h and 25h.
InterruptHandler get_interrupt_vector(std::uint8_t vector);
// Points the vector at handler.
void set_interrupt_vector(std::uint8_t vector, InterruptHandler handler);

// CLI and STI. STI delivers whatever became pending while interrupts were off.
void interrupts_off();
// Interrupts on (STI), delivering what became pending.
void interrupts_on();
// True while interrupts are on.
bool interrupts_enabled();

// Whether a request on irq would run its handler at once: interrupts on,
// the IRQ unmasked, no handler running and nothing in service.
bool interrupt_runs_at_once(std::uint8_t irq);

// Reads an I/O port (IN).
std::uint8_t io_in(std::uint16_t port);
// Writes an I/O port (OUT).
void io_out(std::uint16_t port, std::uint8_t value);

// Delivers pending interrupts now, if the interrupt flag allows; the service
// hook of the multitasker calls this.
void service_interrupts();

// Test set-up: vectors cleared, interrupts on, the 8259 mask at B8h (the
// timer, keyboard and cascade enabled as a PC leaves them).
void reset_interrupts();

}  // namespace platform
