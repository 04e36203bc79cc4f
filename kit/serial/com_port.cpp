#include "kit/serial/com_port.h"

#include <algorithm>

#include "kit/serial/bios_driver.h"
#include "kit/serial/uart_driver.h"
#include "kit/support/text_file.h"
#include "kit/util/numbers.h"
#include "platform/host/environment.h"
#include "platform/line/bios_serial.h"
#include "platform/line/uart.h"
#include "platform/line/uart_registers.h"

namespace dorvex {

ComPort com_port;
bool local_login = true;
std::int32_t send_patience_ms = default_send_patience_ms;

namespace {

struct PortDefaults {
    std::uint16_t base;
    std::uint16_t irq;
};
// COM1 to COM8; COM5 and COM6 have no defaults and need COMBASE and COMIRQ.
constexpr std::array<PortDefaults, 8> default_ports = {{
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0, 0}, {0, 0}, {0x2E8, 5}, {0x3E8, 5}}};
constexpr std::uint16_t highest_irq = 7;  // the first 8259 only

// Each unit's part of a Ctrl-K, in the order the units added them.
std::array<void (*)(), 4> cancel_handlers{};
std::size_t cancel_handler_count = 0;

std::uint16_t env_number(std::string_view name) { return digits_uint16(platform::env_value(name).value_or("")); }

}  // namespace

std::uint8_t port_in(std::uint16_t offset) { return platform::io_in(static_cast<std::uint16_t>(com_port.port_base + offset)); }

void port_out(std::uint16_t offset, std::uint8_t value)
{
    platform::io_out(static_cast<std::uint16_t>(com_port.port_base + offset), value);
}

void empty_ring(Ring& ring)
{
    ring.write_index = 1;
    ring.read_index = 1;
    ring.count = 0;
}

void ring_put(Ring& ring, std::uint8_t byte)
{
    ring.bytes[ring.write_index - 1U] = byte;
    ring.write_index = ring.write_index == ring_size ? std::uint16_t{1} : static_cast<std::uint16_t>(ring.write_index + 1);
    ++ring.count;
}

std::uint8_t ring_take(Ring& ring)
{
    const std::uint8_t byte = ring.bytes[ring.read_index - 1U];
    ring.read_index = ring.read_index == ring_size ? std::uint16_t{1} : static_cast<std::uint16_t>(ring.read_index + 1);
    --ring.count;
    return byte;
}

void ring_put_run(Ring& ring, const std::uint8_t* bytes, std::size_t count)
{
    while (count != 0) {
        const std::size_t in_a_row = std::min<std::size_t>(count, ring_size - (ring.write_index - 1U));
        std::copy_n(bytes, in_a_row, ring.bytes.begin() + (ring.write_index - 1U));
        ring.write_index = static_cast<std::uint16_t>(ring.write_index + in_a_row);
        if (ring.write_index > ring_size) {
            ring.write_index = 1;
        }
        ring.count = static_cast<std::uint16_t>(ring.count + in_a_row);
        bytes += in_a_row;
        count -= in_a_row;
    }
}

void ring_drop(Ring& ring, std::uint16_t count)
{
    ring.read_index = static_cast<std::uint16_t>((ring.read_index - 1U + count) % ring_size + 1U);
    ring.count = static_cast<std::uint16_t>(ring.count - count);
}

void port_setup()
{
    com_port.output_paused = false;
    // Ports above COM8 and IRQs above 7 lie outside the tables: no port.
    if (com_port.port_number > 8) {
        com_port.port_number = 0;
    }
    if (com_port.port_number >= 1) {
        const PortDefaults& defaults = default_ports[com_port.port_number - 1U];
        const std::uint16_t base = env_number("COMBASE");
        const std::uint16_t irq = env_number("COMIRQ");
        com_port.port_base = base != 0 ? base : defaults.base;
        com_port.port_irq = irq != 0 ? irq : defaults.irq;
        if (com_port.port_base == 0 || com_port.port_irq == 0 || com_port.port_irq > highest_irq) {
            com_port.port_number = 0;
        }
    }
    empty_ring(com_port.receive_ring);
    empty_ring(com_port.transmit_ring);
    com_raise_dtr();
}

void com_open()
{
    if (local_login) {
        com_port.port_number = 0;
    }
    port_setup();
    if (!com_port.use_bios_driver) {
        uart_open();
    }
}

void com_close()
{
    if (!com_port.use_bios_driver) {
        uart_close();
    }
}

void com_send(std::string_view text)
{
    com_port.pause_char = 0x13;
    if (com_port.output_stalled) {
        return;
    }
    if (com_port.use_bios_driver) {
        bios_send(text.substr(0, 255));
    } else {
        uart_send(text.substr(0, 255));
    }
}

bool com_sends_at_once(std::size_t count)
{
    if (com_port.port_number == 0 || com_port.output_stalled) {
        return true;
    }
    if (com_port.use_bios_driver) {
        return platform::bios_serial_takes_at_once(static_cast<std::uint16_t>(com_port.port_number - 1U), count);
    }
    // Each text's own throttle check passes, and the interrupt handler
    // moves the whole ring to the chip on the way (unless the caller paused
    // it), so that a throttle after it finds the ring empty.
    const std::size_t queued = com_port.transmit_ring.count;
    return !com_port.output_paused && queued + count <= send_throttle_high + 1U &&
           platform::uart_takes_at_once(com_port.port_base, queued + count);
}

bool com_char_ready()
{
    if (com_port.port_number == 0) {
        return false;
    }
    if (com_port.use_bios_driver) {
        bios_poll();
    } else {
        com_poll();
    }
    return com_port.receive_ring.count > 0;
}

std::uint8_t com_receive() { return com_port.use_bios_driver ? bios_receive() : uart_receive(); }

bool com_carrier()
{
    if (com_port.output_stalled) {
        return false;
    }
    return com_port.use_bios_driver ? bios_carrier() : uart_carrier();
}

void discard_stalled_output(std::size_t lost)
{
    com_port.output_stalled = true;
    writeln_text(std_output, concat(" Serial output discarded: the caller took nothing for 5 seconds (",
                                    std::to_string(lost), " bytes)"));
}

void com_flush()
{
    if (!com_port.use_bios_driver) {
        platform::interrupts_on();
        uart_drain(0);
    }
}

void com_throttle()
{
    if (!com_port.use_bios_driver) {
        uart_drain(send_throttle_low);
    }
}

void com_poll()
{
    if (com_port.port_number != 0 && com_port.transmit_ring.count > 0 && !com_port.use_bios_driver) {
        platform::interrupts_off();
        uart_receive_step();
        uart_transmit_step();
        platform::interrupts_on();
    }
}

void com_lower_dtr()
{
    if (com_port.port_number != 0) {
        port_out(uart_mcr, static_cast<std::uint8_t>(port_in(uart_mcr) & ~platform::mcr_dtr));
    }
}

void com_raise_dtr()
{
    if (com_port.port_number != 0) {
        port_out(uart_mcr,
                 static_cast<std::uint8_t>(port_in(uart_mcr) | platform::mcr_dtr | platform::mcr_rts));
    }
}

void cancel_output()
{
    const bool were_on = platform::interrupts_enabled();
    platform::interrupts_off();
    empty_ring(com_port.transmit_ring);
    empty_ring(com_port.receive_ring);
    for (std::size_t i = 0; i < cancel_handler_count; ++i) {
        cancel_handlers[i]();
    }
    if (were_on) {
        platform::interrupts_on();
    }
}

void add_cancel_handler(void (*handler)())
{
    for (std::size_t i = 0; i < cancel_handler_count; ++i) {
        if (cancel_handlers[i] == handler) {
            return;
        }
    }
    if (cancel_handler_count < cancel_handlers.size()) {
        cancel_handlers[cancel_handler_count++] = handler;
    }
}

void init_com_port()
{
    com_port = ComPort{};
    send_patience_ms = default_send_patience_ms;
}

}  // namespace dorvex
