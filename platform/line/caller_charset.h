// The caller's character set (CALLER_CHARSET): cp437, byte for byte as the
// kit writes and reads it, or utf-8, translated on the line. The kit keeps
// counting CP437 characters either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class CallerCharset : std::uint8_t { cp437, utf8 };

// The setting's value ("cp437", "utf-8" or "utf8", in any case; empty is
// cp437); nullopt for a value nobody knows.
std::optional<CallerCharset> caller_charset_named(std::string_view value);

// The door's CP437 bytes in UTF-8, appended to `out`: the characters as the
// local console shows them, box drawing, arrows and letters alike, except
// the controls a terminal acts on (NUL, BEL, BS, TAB, LF, FF, CR, ESC),
// which pass unchanged, and with them every ANSI sequence.
void cp437_to_caller_utf8(const std::uint8_t* bytes, std::size_t count, std::string& out);

// A UTF-8 sequence that the last read left unfinished.
struct Utf8Input {
    char32_t partial = 0;
    std::uint8_t length = 0;  // bytes the sequence has in all
    std::uint8_t seen = 0;    // bytes of it taken so far
};

// The caller's UTF-8 as CP437 into `out` (room for `count` bytes): ASCII
// unchanged, a character of the upper half as its code; one that CP437 has
// not, and any malformed sequence, is dropped whole. May run in place.
std::size_t caller_utf8_to_cp437(Utf8Input& input, const std::uint8_t* bytes, std::size_t count,
                                 std::uint8_t* out);

}  // namespace platform
