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
#include "platform/interrupts.h"
#include "platform/uart_registers.h"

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

void com_open();
void com_close();
void com_send(std::string_view text);
bool com_char_ready();
std::uint8_t com_receive();
bool com_carrier();
void com_flush();
void com_throttle();
void com_lower_dtr();
void com_raise_dtr();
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
void port_setup();
void empty_ring(Ring& ring);
void ring_put(Ring& ring, std::uint8_t byte);
std::uint8_t ring_take(Ring& ring);
// ring_put of each byte, and ring_take of count bytes without reading them.
void ring_put_run(Ring& ring, const std::uint8_t* bytes, std::size_t count);
void ring_drop(Ring& ring, std::uint16_t count);
// A UART register of the open port, by its offset.
std::uint8_t port_in(std::uint16_t offset);
void port_out(std::uint16_t offset, std::uint8_t value);

void init_com_port();

}  // namespace dorvex
