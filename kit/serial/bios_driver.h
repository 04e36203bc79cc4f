// The BIOS serial driver: the PC BIOS's services (INT 14h), one byte at a
// time, with only a receive ring.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

// Sends the text byte by byte through the BIOS serial services; a byte the
// BIOS times out on is lost, as on a PC.
void bios_send(std::string_view text);
// Moves one waiting byte from the BIOS into the receive ring.
void bios_poll();
// The next received byte from the receive ring, or no_key.
std::uint8_t bios_receive();
// True while the BIOS reports carrier on the port.
bool bios_carrier();

}  // namespace dorvex
