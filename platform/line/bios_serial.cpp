#include "platform/line/bios_serial.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "platform/host/clock.h"
#include "platform/host/multitasker.h"
#include "platform/line/serial_line.h"
#include "platform/line/uart.h"
#include "platform/line/uart_registers.h"

namespace platform {

namespace {

// COM1..COM4 as the BIOS data area lists them.
constexpr std::array<std::uint16_t, 4> bios_bases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint16_t timed_out = 0x8000;  // AH bit 7
// The BIOS gives up on a status bit after about a second.
constexpr std::uint32_t patience_ms = 1000;
constexpr std::uint32_t poll_step_ms = 10;

// A register of the chip base_of found, read and written on the chip itself:
// the BIOS knows the ports are a UART's, so it skips io_in's and io_out's
// look at the 8259's.
std::uint8_t chip_in(std::uint16_t port)
{
    std::uint8_t value = 0xFF;
    (void)uart_port_in(port, value);
    return value;
}

void chip_out(std::uint16_t port, std::uint8_t value) { (void)uart_port_out(port, value); }

std::uint16_t lsr_port(std::uint16_t base) { return static_cast<std::uint16_t>(base + uart_lsr); }
std::uint16_t msr_port(std::uint16_t base) { return static_cast<std::uint16_t>(base + uart_msr); }

// The chip for a BIOS port number; 0 when there is none.
std::uint16_t base_of(std::uint16_t port)
{
    if (port >= bios_bases.size() || !uart_present(bios_bases[port])) {
        return 0;
    }
    return bios_bases[port];
}

// Waits for status bits that a first look did not find, for a bounded time;
// `value` is what that look read. Returns the register's last value; *ok
// tells whether the bits came. Between looks it waits as wait_ms does,
// except on a host line: there a wait ends as soon as the line reports a
// change (room made in a full transmit FIFO, bytes in, a modem line), so
// that a full FIFO costs the door the time the far side takes, not a whole
// poll step, and the patience is counted in real time. That holds on the
// test clock too: a real line's thread does not follow that clock, so a
// loaded machine would otherwise time out bytes the far side was taking.
[[gnu::noinline]] std::uint8_t wait_for_bits(std::uint16_t base, std::uint16_t status_port, std::uint8_t bits,
                                             std::uint8_t value, bool& ok)
{
    ok = false;
    if (serial_line_kind(base) != LineKind::none) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(patience_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
            if (left <= 0) {
                return value;
            }
            const auto step = static_cast<std::uint32_t>(std::min<long long>(left, poll_step_ms));
            run_before_wait_hook(step);
            (void)serial_line_wait(base, static_cast<int>(step));
            run_service_hook();
            value = chip_in(status_port);
            if ((value & bits) == bits) {
                ok = true;
                return value;
            }
        }
    }
    for (std::uint32_t waited = 0; waited < patience_ms; waited += poll_step_ms) {
        wait_ms(poll_step_ms);
        value = chip_in(status_port);
        if ((value & bits) == bits) {
            ok = true;
            return value;
        }
    }
    return value;
}

// A status register with the bits set; a bounded wait when they are not.
std::uint8_t status_with_bits(std::uint16_t base, std::uint16_t status_port, std::uint8_t bits, bool& ok)
{
    const std::uint8_t value = chip_in(status_port);
    ok = (value & bits) == bits;
    return ok ? value : wait_for_bits(base, status_port, bits, value, ok);
}

std::function<void()> status_hook;

std::uint16_t ax(std::uint8_t ah, std::uint8_t al) { return static_cast<std::uint16_t>((ah << 8) | al); }

}  // namespace

// Function 01h: waits for CTS, then for room in the transmitter, then sends.
// The modem control register is left as the program set it: the kit keeps
// DTR under its own control. DSR is not waited for; on a host line it only
// means a device is attached, and CTS is what holds data back.
std::uint16_t bios_serial_send(std::uint16_t port, std::uint8_t byte)
{
    const std::uint16_t base = base_of(port);
    if (base == 0) {
        return static_cast<std::uint16_t>(timed_out | byte);
    }
    std::uint8_t ready_lsr = 0;
    if (uart_send_if_ready(base, byte, ready_lsr)) {
        return ax(ready_lsr, byte);  // what the steps below give when nothing has to wait
    }
    bool ok = false;
    (void)status_with_bits(base, msr_port(base), msr_cts, ok);
    if (!ok) {
        return static_cast<std::uint16_t>(timed_out | ax(chip_in(lsr_port(base)), byte));
    }
    const std::uint8_t lsr = status_with_bits(base, lsr_port(base), lsr_thr_empty, ok);
    if (!ok) {
        return static_cast<std::uint16_t>(timed_out | ax(lsr, byte));
    }
    chip_out(static_cast<std::uint16_t>(base + uart_data), byte);
    return ax(lsr, byte);
}

bool bios_serial_takes_at_once(std::uint16_t port, std::size_t count)
{
    const std::uint16_t base = base_of(port);
    return base != 0 && uart_takes_at_once(base, count);
}

std::size_t bios_serial_send_run(std::uint16_t port, const std::uint8_t* bytes, std::size_t count,
                                 std::uint16_t& status)
{
    // No chip at the port's base sends nothing there, as base_of would find.
    if (port >= bios_bases.size() || count == 0) {
        return 0;
    }
    const std::uint16_t base = bios_bases[port];
    std::uint8_t ready_lsr = 0;
    const std::size_t sent = uart_send_run_if_ready(base, bytes, count, ready_lsr);
    if (sent != 0) {
        status = ax(ready_lsr, bytes[sent - 1]);
    }
    return sent;
}

// Function 02h: waits for a received byte. AH keeps only the error bits.
std::uint16_t bios_serial_receive(std::uint16_t port)
{
    const std::uint16_t base = base_of(port);
    if (base == 0) {
        return timed_out;
    }
    bool ok = false;
    const std::uint8_t lsr = status_with_bits(base, lsr_port(base), lsr_data_ready, ok);
    const auto errors = static_cast<std::uint8_t>(lsr & lsr_errors);
    if (!ok) {
        return static_cast<std::uint16_t>(timed_out | ax(errors, 0));
    }
    return ax(errors, chip_in(static_cast<std::uint16_t>(base + uart_data)));
}

// Function 03h: AH the line status, AL the modem status.
std::uint16_t bios_serial_status(std::uint16_t port)
{
    if (port >= bios_bases.size()) {
        return timed_out;
    }
    const std::uint16_t base = bios_bases[port];
    // The chip is looked for once; with a hook it must be there first.
    if (status_hook) {
        if (base_of(port) == 0) {
            return timed_out;
        }
        status_hook();
    }
    std::uint8_t lsr = 0;
    std::uint8_t msr = 0;
    if (!uart_read_status(base, lsr, msr)) {
        return timed_out;
    }
    return ax(lsr, msr);
}

void set_bios_status_hook(std::function<void()> hook) { status_hook = std::move(hook); }

}  // namespace platform
