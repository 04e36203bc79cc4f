// Large buffers come straight from DOS memory rather than the program's
// heap, and go back to DOS when freed. A refusal ends the program with a
// message that tells the sysop how much memory was missing.
#pragma once

#include <cstdint>

namespace dorvex {

// Paragraph counts wrap above 65520 bytes; the kit never asks for more than
// 65024, and larger requests are refused like any other refusal.
inline constexpr std::uint16_t largest_dos_request = 65520;

// A zero-filled block of size bytes; a refusal ends the program (exit 99).
void dos_getmem(std::uint8_t*& pointer, std::uint16_t size);
// Gives the block back and nulls the pointer; a null pointer is left alone.
void dos_freemem(std::uint8_t*& pointer);
// The largest free block of DOS memory, in bytes.
std::uint32_t largest_free_block();

}  // namespace dorvex
