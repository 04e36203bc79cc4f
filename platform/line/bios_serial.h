// The BIOS serial services (INT 14h) for ports 0..3 (COM1..COM4), on the
// same emulated chips as uart.h, so they reach the same host lines. Each
// returns AX as the BIOS does: AH the line status (bit 7 set on a time-out),
// AL the byte or the modem status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

std::uint16_t bios_serial_send(std::uint16_t port, std::uint8_t byte);   // AH=01h
// Whether function 01h would send count bytes one after another without a
// wait or anything else on the way (uart_takes_at_once).
bool bios_serial_takes_at_once(std::uint16_t port, std::size_t count);
// Function 01h for a run of bytes, as far as each goes without a wait (CTS
// on, room in the transmitter): returns how many went, and status is what
// the call for the last of them would have returned. The rest are left for
// bios_serial_send.
std::size_t bios_serial_send_run(std::uint16_t port, const std::uint8_t* bytes, std::size_t count,
                                 std::uint16_t& status);
std::uint16_t bios_serial_receive(std::uint16_t port);                   // AH=02h
std::uint16_t bios_serial_status(std::uint16_t port);                    // AH=03h

// Tests: runs before each status call looks at the chip, so that the far
// side can act between two of the door's looks (empty: none).
void set_bios_status_hook(std::function<void()> hook);

}  // namespace platform
