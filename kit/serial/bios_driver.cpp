#include "kit/serial/bios_driver.h"

#include "kit/serial/com_port.h"
#include "kit/util/dates.h"
#include "kit/util/multitasking.h"
#include "platform/line/bios_serial.h"
#include "platform/host/multitasker.h"
#include "platform/line/uart_registers.h"

namespace dorvex {

namespace {

constexpr std::uint16_t bios_timed_out = 0x8000;  // AH bit 7 of a send

std::uint16_t bios_port() { return static_cast<std::uint16_t>(com_port.port_number - 1U); }

}  // namespace

void bios_send(std::string_view text)
{
    if (com_port.port_number == 0) {
        return;
    }
    // A byte the BIOS timed out on is lost, as on a PC; the time-outs only
    // count towards the bound on a caller who takes no output. `since` is
    // the moment of the last byte sent; a byte sent at once after another
    // (no wait in between) leaves it as it is rather than reading the clock
    // for every byte. It starts as the moment of the call, read only before
    // the first send that may wait: no time passes before it, and a text
    // that goes at once reads no clock at all.
    std::int32_t since = 0;
    bool since_read = false;
    std::uint64_t waits = platform::wait_count();
    bool last_sent = true;
    std::size_t timed_out = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        // The bytes that go at once are sent as a run; the bookkeeping below
        // is the same for all of them, so it is done for the run's first.
        std::uint16_t status = 0;
        std::size_t went = platform::bios_serial_send_run(bios_port(), bytes + i, text.size() - i, status);
        if (went == 0) {
            if (!since_read) {
                since = milliseconds_of_day();
                since_read = true;
            }
            status = platform::bios_serial_send(bios_port(), bytes[i]);
            went = 1;
        }
        const bool sent = (status & bios_timed_out) == 0;
        if (sent && last_sent && platform::wait_count() == waits) {
            i += went;
            continue;
        }
        last_sent = sent;
        waits = platform::wait_count();
        const std::int32_t now = milliseconds_of_day();
        if (!since_read) {
            since = now;  // the run send waits for nothing: no time has passed
            since_read = true;
        }
        if ((status & bios_timed_out) == 0 || now < since) {
            since = now;
        }
        if ((status & bios_timed_out) != 0) {
            ++timed_out;
            if (now - since >= send_patience_ms) {
                discard_stalled_output(timed_out + text.size() - i - 1);
                return;
            }
        }
        i += went;
    }
}

void bios_poll()
{
    if (com_port.port_number == 0) {
        return;
    }
    const std::uint16_t status = platform::bios_serial_status(bios_port());
    if (((status >> 8) & platform::lsr_data_ready) != 0) {  // AH: LSR
        const std::uint16_t received = platform::bios_serial_receive(bios_port());
        if (com_port.receive_ring.count < ring_size) {
            ring_put(com_port.receive_ring, static_cast<std::uint8_t>(received & 0xFF));
        }
    }
}

std::uint8_t bios_receive()
{
    for (;;) {
        bios_poll();
        if (com_port.receive_ring.count > 0) {
            return ring_take(com_port.receive_ring);
        }
        if (!bios_carrier()) {
            // The carrier check polls too: a byte it took still comes first.
            return com_port.receive_ring.count > 0 ? ring_take(com_port.receive_ring) : no_key;
        }
        // The BIOS itself would spin here; on a shared host the door waits.
        give_up_time_slice();
    }
}

bool bios_carrier()
{
    if (com_port.port_number == 0) {
        return false;
    }
    bios_poll();
    return (platform::bios_serial_status(bios_port()) & platform::msr_dcd) != 0;  // AL: MSR
}

}  // namespace dorvex
