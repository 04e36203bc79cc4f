#include "platform/bios_serial.h"

#include <array>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/uart.h"

namespace platform {

namespace {

// COM1..COM4 as the BIOS data area lists them.
constexpr std::array<std::uint16_t, 4> bios_bases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint16_t timed_out = 0x8000;  // AH bit 7
constexpr std::uint8_t lsr_data_ready = 0x01;
constexpr std::uint8_t lsr_errors = 0x1E;
constexpr std::uint8_t lsr_thr_empty = 0x20;
constexpr std::uint8_t msr_cts = 0x10;
// The BIOS gives up on a status bit after about a second.
constexpr std::uint32_t patience_ms = 1000;
constexpr std::uint32_t poll_step_ms = 10;

std::uint16_t lsr_port(std::uint16_t base) { return static_cast<std::uint16_t>(base + 5); }
std::uint16_t msr_port(std::uint16_t base) { return static_cast<std::uint16_t>(base + 6); }

// The chip for a BIOS port number; 0 when there is none.
std::uint16_t base_of(std::uint16_t port)
{
    if (port >= bios_bases.size() || !uart_present(bios_bases[port])) {
        return 0;
    }
    return bios_bases[port];
}

// Polls a status register until the bits are set, for a bounded time.
// Returns the register's last value; *ok tells whether the bits came.
std::uint8_t wait_for_bits(std::uint16_t status_port, std::uint8_t bits, bool& ok)
{
    std::uint32_t waited = 0;
    for (;;) {
        const std::uint8_t value = io_in(status_port);
        if ((value & bits) == bits) {
            ok = true;
            return value;
        }
        if (waited >= patience_ms) {
            ok = false;
            return value;
        }
        wait_ms(poll_step_ms);
        waited += poll_step_ms;
    }
}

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
    bool ok = false;
    (void)wait_for_bits(msr_port(base), msr_cts, ok);
    if (!ok) {
        return static_cast<std::uint16_t>(timed_out | ax(io_in(lsr_port(base)), byte));
    }
    const std::uint8_t lsr = wait_for_bits(lsr_port(base), lsr_thr_empty, ok);
    if (!ok) {
        return static_cast<std::uint16_t>(timed_out | ax(lsr, byte));
    }
    io_out(base, byte);
    return ax(lsr, byte);
}

// Function 02h: waits for a received byte. AH keeps only the error bits.
std::uint16_t bios_serial_receive(std::uint16_t port)
{
    const std::uint16_t base = base_of(port);
    if (base == 0) {
        return timed_out;
    }
    bool ok = false;
    const std::uint8_t lsr = wait_for_bits(lsr_port(base), lsr_data_ready, ok);
    const auto errors = static_cast<std::uint8_t>(lsr & lsr_errors);
    if (!ok) {
        return static_cast<std::uint16_t>(timed_out | ax(errors, 0));
    }
    return ax(errors, io_in(base));
}

// Function 03h: AH the line status, AL the modem status.
std::uint16_t bios_serial_status(std::uint16_t port)
{
    const std::uint16_t base = base_of(port);
    if (base == 0) {
        return timed_out;
    }
    const std::uint8_t lsr = io_in(lsr_port(base));
    return ax(lsr, io_in(msr_port(base)));
}

}  // namespace platform
