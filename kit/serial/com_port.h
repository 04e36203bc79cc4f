// The caller's serial port: the port state, the two receive and transmit
// rings, and the operations the kit uses, each dispatched to the kit's own
// interrupt-driven UART driver or to the BIOS serial services. The port is
// taken over from PCBoard as it is (speed and framing are never set) and
// handed back with its registers restored.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/util/kit_states.h"
#include "platform/line/interrupts.h"
#include "platform/line/uart_registers.h"

namespace dorvex {

inline constexpr std::uint16_t ring_size = 3000;
inline constexpr std::uint16_t send_throttle_high = 2700;
inline constexpr std::uint16_t send_throttle_low = 2400;
inline constexpr std::uint16_t port_closed = 0xFFFF;
// Nothing received: the code input reads as "caller gone", never stored as a byte.
inline constexpr std::uint8_t no_key = key_caller_gone;
// The longest a send waits while no byte leaves: as long as a modem is
// given to empty its buffer at hang-up.
inline constexpr std::int32_t default_send_patience_ms = 5000;
// That bound as the drivers use it (default_send_patience_ms at start). It is
// kept on the kit's clock: tests that stream through a real host line on the
// test clock, whose line thread does not follow that clock, raise it.
extern std::int32_t send_patience_ms;

// Indexes run from 1 to 3000 and wrap back to 1.
struct Ring {
    std::array<std::uint8_t, ring_size> bytes{};
    std::uint16_t write_index = 1;
    std::uint16_t read_index = 1;
    std::uint16_t count = 0;
};

struct SavedUartState {
    platform::InterruptHandler vector = nullptr;
    std::uint8_t lcr = 0;
    std::uint8_t mcr = 0;
    std::uint8_t ier = 0;
    std::uint8_t mask = 0;
};

struct ComPort {
    std::uint16_t port_number = 0;  // 1..8 for COM1..COM8, 0 for none
    bool use_bios_driver = true;
    std::uint16_t port_base = port_closed;
    std::uint16_t port_irq = port_closed;
    SavedUartState saved_uart_state;
    Ring receive_ring;
    Ring transmit_ring;
    bool output_paused = false;
    std::uint8_t pause_char = 0x13;  // Ctrl-S; FFh while the door waits for a key
    bool ignore_cts = false;
    bool strip_high_bit = false;
    bool transmit_busy = false;
    // Set when the caller took no output for send_patience_ms: from then on
    // output is dropped at once and the line counts as without carrier, so
    // the visit ends as on a lost carrier.
    bool output_stalled = false;
};

extern ComPort com_port;
// The caller is at PCBoard's own console (connect speed "Local"); there is
// no serial port then. True until PCBOARD.SYS says otherwise (the caller
// records set it).
extern bool local_login;

// The UART's registers, as offsets from the base address, for port_in and
// port_out; their bits are platform::lsr_thr_empty and the rest.
using platform::uart_data;
using platform::uart_ier;
using platform::uart_iir_fcr;
using platform::uart_lcr;
using platform::uart_lsr;
using platform::uart_mcr;
using platform::uart_msr;
// The 8259's ports.
inline constexpr std::uint16_t pic_command = 0x20;
inline constexpr std::uint16_t pic_mask_port = 0x21;

// Takes the port over for the visit with the driver chosen at start-up (no
// port for a local login).
void com_open();
// Hands the port back as it was found, its registers restored.
void com_close();
// Queues the text for the caller through the driver in use.
void com_send(std::string_view text);
// True when com_send of that many bytes, and of them one call at a time,
// would send them at once with nothing happening on the way: no wait, no
// throttle (and none waiting in com_throttle after them), no received byte
// for the driver to act on. Only where the door moves a pty's, socket's or
// pipe's bytes itself, or with no port (nothing is sent).
bool com_sends_at_once(std::size_t count);
// True when a received byte is waiting.
bool com_char_ready();
// The next received byte, or no_key.
std::uint8_t com_receive();
// True while the caller's carrier is present (always without a port).
bool com_carrier();
// Waits until everything queued for the caller has been sent.
void com_flush();
// Waits while the transmit ring is fuller than send_throttle_low.
void com_throttle();
// Lowers DTR, which a modem takes as hang up.
void com_lower_dtr();
// Raises DTR and RTS.
void com_raise_dtr();
// Moves bytes between the rings and the UART once, where the interrupt driver
// has output waiting.
void com_poll();
// Ctrl-K from the caller or the sysop: both rings emptied, then every
// handler added runs, in the order added, all with interrupts off. Output
// adds its part (line_count and the local type-ahead) and input its own
// (the stacked commands) when they are initialised.
void cancel_output();
// Adds a handler to Ctrl-K once; adding it again changes nothing.
void add_cancel_handler(void (*handler)());

// Shared by both drivers.
// The caller took nothing for send_patience_ms: `lost` bytes are dropped,
// the local screen says so and the line is marked stalled.
void discard_stalled_output(std::size_t lost);
// The port's base address and IRQ from its number (or COMBASE and COMIRQ), and
// its state reset.
void port_setup();
// Empties the ring.
void empty_ring(Ring& ring);
// Adds a byte at the ring's write end (the ring must have room).
void ring_put(Ring& ring, std::uint8_t byte);
// Takes the byte at the ring's read end (the ring must not be empty).
std::uint8_t ring_take(Ring& ring);
// ring_put of each byte, and ring_take of count bytes without reading them.
void ring_put_run(Ring& ring, const std::uint8_t* bytes, std::size_t count);
// Takes count bytes off the ring without reading them.
void ring_drop(Ring& ring, std::uint16_t count);
// A UART register of the open port, by its offset.
std::uint8_t port_in(std::uint16_t offset);
// Writes a UART register of the open port, by its offset.
void port_out(std::uint16_t offset, std::uint8_t value);

// The unit's start values: no port, empty rings, the default send patience
// (init_units runs it).
void init_com_port();

}  // namespace dorvex
