// The control characters the kit gives a meaning of its own: Ctrl-K cancels
// a listing, Ctrl-Z ends a DOS text file's data.
#pragma once

#include <cstdint>

namespace dorvex {

inline constexpr std::uint8_t backspace = 0x08;
inline constexpr std::uint8_t line_feed = 0x0A;
inline constexpr std::uint8_t ctrl_k = 0x0B;
inline constexpr std::uint8_t carriage_return = 0x0D;
inline constexpr std::uint8_t ctrl_z = 0x1A;
inline constexpr std::uint8_t escape = 0x1B;

}  // namespace dorvex
