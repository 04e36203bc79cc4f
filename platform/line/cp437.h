// The PC's character set (code page 437) in Unicode: what each byte of the
// text screen looks like. Direct video shows every code as a glyph, the
// control range 01h-1Fh included (the smileys, card suits, arrows), so the
// table has all 256 entries; 00h is a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

char32_t cp437_to_unicode(std::uint8_t code);

// The code of a character typed at a Unicode terminal, for the characters
// of the upper half (80h-FFh); nullopt when the PC has no such key.
std::optional<std::uint8_t> cp437_from_unicode(char32_t character);

// Appends a character encoded as UTF-8.
void append_utf8(std::string& out, char32_t character);

}  // namespace platform
