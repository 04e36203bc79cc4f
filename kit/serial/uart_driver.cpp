#include "kit/serial/uart_driver.h"

#include <algorithm>

#include "kit/serial/com_port.h"
#include "kit/support/text_file.h"
#include "kit/util/control_chars.h"
#include "kit/util/dates.h"
#include "kit/util/multitasking.h"
#include "kit/util/text.h"
#include "platform/line/interrupts.h"
#include "platform/line/uart.h"
#include "platform/line/uart_registers.h"

namespace dorvex {

namespace {

constexpr std::uint8_t fifo_on_trigger_14 = platform::fcr_enable | platform::fcr_trigger_14;
constexpr std::uint8_t pic_end_of_interrupt = 0x20;  // OCW2: non-specific EOI

std::uint8_t vector_of(std::uint16_t irq) { return static_cast<std::uint8_t>(0x08 + irq); }
std::uint8_t mask_bit(std::uint16_t irq) { return static_cast<std::uint8_t>(1U << irq); }

bool fifo_writes_allowed() { return !env_is_on("NO16550"); }

// A drain's wait on a host line, in steps: the line ends each as soon as it
// has made room, and the patience is checked between them.
constexpr std::uint32_t drain_step_ms = 10;

}  // namespace

void uart_receive_step()
{
    const std::uint8_t lsr = port_in(uart_lsr);
    if ((lsr & platform::lsr_errors) != 0) {
        (void)port_in(uart_data);  // a damaged byte is thrown away
        return;
    }
    if ((lsr & platform::lsr_data_ready) == 0) {
        return;
    }
    const std::uint8_t byte = port_in(uart_data);
    if (com_port.output_paused) {
        // Any byte at all resumes output, not only XON; it is not input.
        com_port.output_paused = false;
        com_poll();
    } else if (byte == com_port.pause_char) {
        com_port.output_paused = true;
    } else if (byte == ctrl_k) {
        cancel_output();
    } else if (byte == no_key) {
        // 227 means "caller gone" to the input code: never a real byte.
    } else if (com_port.receive_ring.count < ring_size) {
        ring_put(com_port.receive_ring, byte);
    }
}

void uart_transmit_step()
{
    if (com_port.transmit_busy) {
        return;
    }
    com_port.transmit_busy = true;
    Ring& ring = com_port.transmit_ring;
    std::uint8_t lsr = 0;
    if (ring.count > 0 && !com_port.output_paused &&
        platform::uart_send_if_ready(com_port.port_base, ring.bytes[ring.read_index - 1U], lsr)) {
        // LSR's look, MSR's and THR's write in one, as they would have gone.
        ring_drop(ring, 1);
    } else if ((port_in(uart_lsr) & platform::lsr_thr_empty) != 0) {
        const bool may_send = com_port.transmit_ring.count > 0 && !com_port.output_paused &&
                              (com_port.ignore_cts || (port_in(uart_msr) & platform::msr_cts) != 0);
        if (may_send) {
            port_out(uart_data, ring_take(com_port.transmit_ring));
        }
    }
    com_port.transmit_busy = false;
}

namespace {

// The handler's transmit cause. The chip asks for byte after byte while its
// FIFO has room and nothing comes before, so the bytes the ring holds in a
// row go in one step while every byte's step would send it; what stops the
// run (a paused caller, CTS, a received byte, a full FIFO) is left to the
// byte-by-byte way.
void transmit_run()
{
    Ring& ring = com_port.transmit_ring;
    if (com_port.transmit_busy || com_port.output_paused || com_port.ignore_cts || ring.count == 0) {
        uart_transmit_step();
        return;
    }
    com_port.transmit_busy = true;
    const std::size_t in_a_row = std::min<std::size_t>(ring.count, ring_size - (ring.read_index - 1U));
    const std::size_t went =
        platform::uart_transmit_run(com_port.port_base, &ring.bytes[ring.read_index - 1U], in_a_row);
    ring_drop(ring, static_cast<std::uint16_t>(went));
    com_port.transmit_busy = false;
    if (went == 0) {
        uart_transmit_step();
    } else if (ring.count == 0) {
        // The run took all: the chip asks once more and the step finds the
        // ring empty. Both in one when they change nothing but the cause.
        (void)platform::uart_transmit_idle(com_port.port_base);
    }
}

}  // namespace

void uart_interrupt()
{
    std::uint8_t iir = port_in(uart_iir_fcr);
    while ((iir & platform::iir_none) == 0) {
        // As an 8250 shows the cause: the 16550's time-out is received data.
        switch (iir & platform::iir_cause) {
        case platform::iir_transmit:
            transmit_run();
            break;
        case platform::iir_received:
            uart_receive_step();
            break;
        case platform::iir_modem_status:
            (void)port_in(uart_msr);
            break;
        default:
            (void)port_in(uart_lsr);  // line status: reading LSR clears it
            break;
        }
        iir = port_in(uart_iir_fcr);
    }
    platform::io_out(pic_command, pic_end_of_interrupt);
}

void uart_open()
{
    if (com_port.port_number == 0) {
        return;
    }
    const std::uint16_t irq = com_port.port_irq;
    com_port.saved_uart_state.vector = platform::get_interrupt_vector(vector_of(irq));
    platform::set_interrupt_vector(vector_of(irq), uart_interrupt);
    platform::interrupts_off();
    com_port.saved_uart_state.lcr = port_in(uart_lcr);
    com_port.saved_uart_state.mcr = port_in(uart_mcr);
    com_port.saved_uart_state.ier = port_in(uart_ier);
    com_port.saved_uart_state.mask = platform::io_in(pic_mask_port);
    if (fifo_writes_allowed()) {
        port_out(uart_iir_fcr, fifo_on_trigger_14);
    }
    port_out(uart_lcr, static_cast<std::uint8_t>(com_port.saved_uart_state.lcr & ~platform::lcr_dlab));
    port_out(uart_mcr, static_cast<std::uint8_t>(port_in(uart_mcr) | platform::mcr_out2));
    port_out(uart_ier, platform::ier_received | platform::ier_transmit);
    platform::io_out(pic_mask_port, static_cast<std::uint8_t>(platform::io_in(pic_mask_port) & ~mask_bit(irq)));
    platform::interrupts_on();
    platform::interrupts_off();
    empty_ring(com_port.receive_ring);
    platform::interrupts_on();
}

void uart_close()
{
    if (com_port.port_base == port_closed || com_port.saved_uart_state.vector == nullptr) {
        return;
    }
    uart_drain(0);
    const std::uint16_t irq = com_port.port_irq;
    platform::interrupts_off();
    platform::set_interrupt_vector(vector_of(irq), com_port.saved_uart_state.vector);
    port_out(uart_lcr, com_port.saved_uart_state.lcr);
    port_out(uart_mcr, com_port.saved_uart_state.mcr);
    port_out(uart_ier, com_port.saved_uart_state.ier);
    // Only the IRQ's own mask bit goes back; the other seven are as the
    // rest of the system left them.
    const std::uint8_t bit = mask_bit(irq);
    platform::io_out(pic_mask_port, static_cast<std::uint8_t>((platform::io_in(pic_mask_port) & ~bit) |
                                                              (com_port.saved_uart_state.mask & bit)));
    if (fifo_writes_allowed()) {
        port_out(uart_iir_fcr, 0x00);  // FIFOs off
    }
    platform::interrupts_on();
    com_port.port_base = port_closed;
    com_port.port_irq = port_closed;
    com_port.saved_uart_state.vector = nullptr;
}

namespace {

// The whole text straight to the chip, where the ring is empty and all the
// handler would do with it is move it there in one run: no throttle, pause
// or CTS to heed, interrupts on and this handler the one the IRQ runs.
bool send_at_once(std::string_view text)
{
    const auto irq = static_cast<std::uint8_t>(com_port.port_irq);
    return com_port.port_irq < 8 && com_port.transmit_ring.count == 0 && !com_port.output_paused && !com_port.ignore_cts &&
           !com_port.transmit_busy && platform::interrupt_runs_at_once(irq) &&
           platform::get_interrupt_vector(vector_of(irq)) == uart_interrupt &&
           platform::uart_send_at_once(com_port.port_base, irq, reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size());
}

}  // namespace

void uart_send(std::string_view text)
{
    if (com_port.port_number == 0) {
        return;
    }
    if (!text.empty() && send_at_once(text)) {
        return;
    }
    if (com_port.transmit_ring.count > send_throttle_high) {
        com_throttle();
    }
    if (!text.empty()) {
        // Interrupts come back on after the first byte, where a handler
        // waiting to run (a Ctrl-K received, room made) takes its turn as
        // before. Nothing but the line itself can raise a cause before the
        // next byte, so the rest goes into the ring in one piece.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        platform::interrupts_off();
        ring_put(com_port.transmit_ring, bytes[0]);
        platform::interrupts_on();
        if (text.size() > 1) {
            platform::interrupts_off();
            ring_put_run(com_port.transmit_ring, bytes + 1, text.size() - 1);
            platform::interrupts_on();
        }
    }
    com_poll();
}

std::uint8_t uart_receive()
{
    if (com_port.port_number == 0) {
        return no_key;
    }
    while (!com_char_ready()) {
        give_up_time_slice();
        if ((port_in(uart_msr) & platform::msr_dcd) == 0) {
            com_port.output_paused = false;
            com_poll();
            return no_key;
        }
    }
    platform::interrupts_off();
    std::uint8_t byte = ring_take(com_port.receive_ring);
    platform::interrupts_on();
    if (com_port.strip_high_bit) {
        byte &= 0x7F;
    }
    return byte;
}

bool uart_carrier()
{
    if (com_port.port_number == 0) {
        return false;
    }
    return (port_in(uart_msr) & platform::msr_dcd) != 0;
}

void uart_drain(std::uint16_t limit)
{
    if (com_port.transmit_ring.count <= limit) {
        return;  // nothing to wait for: no clock to read (new_line throttles at every line end)
    }
    std::uint16_t last_count = com_port.transmit_ring.count;
    std::int32_t since = milliseconds_of_day();
    while (com_port.transmit_ring.count > limit) {
        com_poll();
        if (!platform::uart_wait_for_line(com_port.port_base, drain_step_ms)) {
            give_up_time_slice();
        }
        const std::int32_t now = milliseconds_of_day();
        if (com_port.transmit_ring.count != last_count || now < since) {
            last_count = com_port.transmit_ring.count;
            since = now;
        } else if (now - since >= send_patience_ms) {
            platform::interrupts_off();
            const std::uint16_t lost = com_port.transmit_ring.count;
            empty_ring(com_port.transmit_ring);
            platform::interrupts_on();
            if (com_port.output_paused) {
                // A caller who paused with Ctrl-S asked for it: the output
                // is dropped, but the visit goes on, and the next key
                // resumes sending.
                writeln_text(std_output, concat(" Serial output discarded: the caller paused it for 5 seconds (",
                                                std::to_string(lost), " bytes)"));
            } else {
                discard_stalled_output(lost);
            }
            return;
        }
    }
}

}  // namespace dorvex
