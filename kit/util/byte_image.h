// Records of PCBoard's files as byte images with typed fields: texts of a
// fixed width filled with blanks (no length byte), little-endian words and
// double words, and single bytes. Bytes that no field names are carried through unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/util/mbf.h"

namespace dorvex {

struct TextField {
    std::size_t offset;
    std::size_t width;
};
struct WordField {
    std::size_t offset;
};
struct DwordField {
    std::size_t offset;
};
struct ByteField {
    std::size_t offset;
};
struct MbfDoubleField {
    std::size_t offset;
};
struct MbfSingleField {
    std::size_t offset;
};

// PCBoard's switch fields: "-1" on, " 0" off; only the first character counts.
inline bool flag_on(std::string_view flag) { return !flag.empty() && flag[0] == '-'; }

template <std::size_t N>
struct ByteImage {
    std::array<std::uint8_t, N> bytes{};

    // The field's bytes as text, its filling blanks included.
    [[nodiscard]] std::string_view text(TextField f) const
    {
        return {reinterpret_cast<const char*>(bytes.data()) + f.offset, f.width};
    }
    // The field filled with blanks, then the text's first width characters.
    void set_text(TextField f, std::string_view value)
    {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset), f.width, std::uint8_t{' '});
        const std::size_t n = std::min(value.size(), f.width);
        std::copy_n(value.begin(), n, bytes.begin() + static_cast<std::ptrdiff_t>(f.offset));
    }
    // The byte field as a character.
    [[nodiscard]] char character(ByteField f) const { return static_cast<char>(bytes[f.offset]); }
    // The byte field.
    [[nodiscard]] std::uint8_t byte(ByteField f) const { return bytes[f.offset]; }
    // Sets the byte field.
    void set_byte(ByteField f, std::uint8_t value) { bytes[f.offset] = value; }
    // The word field, unsigned, the low byte first.
    [[nodiscard]] std::uint16_t uint16(WordField f) const
    {
        return static_cast<std::uint16_t>(bytes[f.offset] | (bytes[f.offset + 1] << 8));
    }
    // The word field, signed.
    [[nodiscard]] std::int16_t int16(WordField f) const { return static_cast<std::int16_t>(uint16(f)); }
    // Sets the word field, the low byte first.
    void set_uint16(WordField f, std::uint16_t value)
    {
        bytes[f.offset] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[f.offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    // Sets the word field from a signed number.
    void set_int16(WordField f, std::int16_t value) { set_uint16(f, static_cast<std::uint16_t>(value)); }
    // The low word first.
    [[nodiscard]] std::uint32_t uint32(DwordField f) const
    {
        return uint16(WordField{f.offset}) | (std::uint32_t{uint16(WordField{f.offset + 2})} << 16);
    }
    // The double word field, signed.
    [[nodiscard]] std::int32_t int32(DwordField f) const { return static_cast<std::int32_t>(uint32(f)); }
    // Sets the double word field, the low word first.
    void set_uint32(DwordField f, std::uint32_t value)
    {
        set_uint16(WordField{f.offset}, static_cast<std::uint16_t>(value & 0xFFFF));
        set_uint16(WordField{f.offset + 2}, static_cast<std::uint16_t>(value >> 16));
    }
    // Sets the double word field from a signed number.
    void set_int32(DwordField f, std::int32_t value) { set_uint32(f, static_cast<std::uint32_t>(value)); }
    // The field's eight bytes as an MBF double.
    [[nodiscard]] MbfDouble mbf_double(MbfDoubleField f) const
    {
        MbfDouble value{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset), value.size(), value.begin());
        return value;
    }
    // The field's four bytes as an MBF single.
    [[nodiscard]] MbfSingle mbf_single(MbfSingleField f) const
    {
        MbfSingle value{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset), value.size(), value.begin());
        return value;
    }
};

}  // namespace dorvex
