// Emulated 8250/16550 UARTs behind io_in/io_out at their base addresses,
// each with deep receive and transmit FIFOs. On the host a chip sits on a
// host serial line (serial_line.h): the door itself (a pty, a socket,
// pipes) or a line thread (a device, and what the far side cannot take
// yet) moves bytes between the descriptor and the FIFOs; MSR's DCD and CTS
// come from the line, MCR's DTR and RTS go to it. In
// tests a simulated chip has a far side that the test drives.
//
// The registers and their bits are those of uart_registers.h. The chip
// raises its interrupt line (gated by MCR OUT2) to the 8259 IRQ given when
// it was attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The standard PC serial ports: base address and IRQ.
struct UartPort {
    std::uint16_t base;
    std::uint8_t irq;
};

// Test chip: a simulated 16550 at base, on irq, whose far side the test
// drives. It has no thread: what the test feeds is in the receive FIFO at
// once, and what the door sends is taken by the far side at once, unless
// the test holds the far side's reading.
void use_simulated_uart(std::uint16_t base, std::uint8_t irq);
void sim_feed(std::string_view bytes);
// Feeds one byte that arrives with these LSR error bits (1-4): LSR shows
// them while it is the next byte to read.
void sim_feed_with_error(std::uint8_t byte, std::uint8_t lsr_error_bits);
std::string sim_take_sent();
void sim_set_dcd(bool on);
void sim_set_cts(bool on);
// While held, the far side reads nothing and the transmit FIFO fills up.
void sim_hold_far_side(bool hold);
// A scripted far side, such as a modem. What the far side takes of the
// door's bytes is collected up to and including each CR (a modem acts on a
// command line when its CR comes); the responder then sees that line, and
// what it returns is fed back at once as received bytes. Bytes after the
// last CR wait for the next one. The bytes still reach sim_take_sent. An
// empty function removes the responder and what it had not yet seen.
using SimResponder = std::function<std::string(std::string_view sent)>;
void sim_set_responder(SimResponder responder);
// DCD goes on or off once the test clock has moved ms on from now; the
// change (with its MSR delta) is made when the chip is next looked at, at
// or after that moment. Several changes may wait; those due at the same
// moment are made in the order they were asked for.
void sim_set_dcd_after(std::uint32_t ms, bool on);

struct UartRegisters {
    std::uint8_t ier = 0;
    std::uint8_t lcr = 0;
    std::uint8_t mcr = 0;
    std::uint8_t fcr = 0;          // last value written
    int fcr_writes = 0;            // how often FCR was written
    std::uint8_t lsr = 0;
    std::uint8_t msr = 0;
    std::uint16_t divisor = 0;
};
UartRegisters sim_registers();
std::uint8_t pic_mask();

// Removes every chip and closes every host line (test set-up, and exit).
void reset_uarts();

// For the platform's own pieces (interrupts.cpp, bios_serial.cpp,
// serial_line.cpp). A port belongs to a chip when it lies within the chip's
// eight registers; on first use of a base its host line is looked for.
bool uart_present(std::uint16_t base);
bool uart_port_in(std::uint16_t port, std::uint8_t& value);   // false: no chip there
bool uart_port_out(std::uint16_t port, std::uint8_t value);   // false: no chip there
// LSR read, then MSR read, of the chip at base (as two uart_port_in);
// false when there is no chip there.
bool uart_read_status(std::uint16_t base, std::uint8_t& lsr, std::uint8_t& msr);
// The BIOS's send in one step, for the usual case: CTS on with no modem
// change to clear, the divisor latch off, no error to show and room in the
// transmit FIFO. Then the byte is written to THR and lsr is LSR as read
// before; false (nothing done) otherwise, and the caller takes the
// register-by-register way.
bool uart_send_if_ready(std::uint16_t base, std::uint8_t byte, std::uint8_t& lsr);
// uart_send_if_ready for each of count bytes in turn, as far as it sends
// them: returns how many went, and lsr is LSR as read before the last.
std::size_t uart_send_run_if_ready(std::uint16_t base, const std::uint8_t* bytes, std::size_t count,
                                  std::uint8_t& lsr);
// Whether the chip at base would take count more bytes for the far side
// at once with nothing else happening on the way: a line the door moves
// itself (a pty, a socket, pipes), CTS on with no modem change, error or
// received byte for a driver to see, and room in the transmit FIFO short of
// the gather that the door writes out. False anywhere else (a device, a
// simulated chip, the test clock).
bool uart_takes_at_once(std::uint16_t base, std::size_t count);
// A driver's transmit interrupt taken for a run of bytes in one step: each
// byte goes as the handler's step would send it (LSR read showing room, MSR
// read showing CTS with no delta to clear, THR written), and the next only
// when the IIR read after it would show the transmit cause with nothing
// before it; IIR is then left for the handler to read after the last byte.
// On a host line the bytes move straight into the transmit FIFO while it
// has room. Returns how many went; 0 when the first step would not send
// as it stands (the handler then takes the register-by-register way).
std::size_t uart_transmit_run(std::uint16_t base, const std::uint8_t* bytes, std::size_t count);
// The handler's next turn after a run that left its ring empty, in one
// step: the IIR read showing the transmit cause with nothing before it
// (which clears it), then the transmit step's LSR look, which finds
// nothing to send. Done only while that look changes nothing in the chip
// (no error or overrun to show, no full FIFO to look at again): true then,
// false with nothing done otherwise (the handler takes the register way).
bool uart_transmit_idle(std::uint16_t base);
// An interrupt driver's send of a whole text while its ring is empty, in
// one step: the bytes go into the transmit FIFO as the driver's first THR
// write and its handler's transmit run would put them there, and the cause
// the last write raises is read away as the handler's IIR read after the
// run would. Done only where that is all the handler would do: a line the
// door moves itself, the chip on irq with OUT2 and the transmit cause
// enabled, no cause pending on any chip, nothing received, CTS on with no
// modem change, no error, and room for every byte short of the gather the
// door writes out. True then; false with nothing done otherwise (the
// driver takes the ring and its handler). The caller sees to the rest of
// the way: interrupts on with the IRQ's handler free to run at once.
bool uart_send_at_once(std::uint16_t base, std::uint8_t irq, const std::uint8_t* bytes, std::size_t count);
// One short step, of at most step_ms, of a driver's longer wait for the
// chip at base to move what it queued. On a host line, on the host's clock,
// it sleeps until the line reports (room made in a full transmit FIFO,
// bytes in, a modem line, the far side gone) or the step ends, naming the
// step to the before-wait point (so the sysop's screen is drawn only once a
// change is due, not at every step), then serves pending interrupts. False,
// without waiting, anywhere else (a simulated chip, a line gone, the test
// clock): the caller then gives up its time slice as before.
bool uart_wait_for_line(std::uint16_t base, std::uint32_t step_ms);
// The IRQs (bit n for IRQ n) whose chip has its interrupt line up: an
// enabled cause pending and MCR OUT2 set.
std::uint8_t uart_interrupt_lines();

}  // namespace platform
