// The BIOS serial driver: the PC BIOS's services (INT 14h), one byte at a
// time, with only a receive ring.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

void bios_send(std::string_view text);
// Moves one waiting byte from the BIOS into the receive ring.
void bios_poll();
std::uint8_t bios_receive();
bool bios_carrier();

}  // namespace dorvex
