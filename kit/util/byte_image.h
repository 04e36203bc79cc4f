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
    [[nodiscard]] char character(ByteField f) const { return static_cast<char>(bytes[f.offset]); }
    [[nodiscard]] std::uint8_t byte(ByteField f) const { return bytes[f.offset]; }
    void set_byte(ByteField f, std::uint8_t value) { bytes[f.offset] = value; }
    [[nodiscard]] std::uint16_t uint16(WordField f) const
    {
        return static_cast<std::uint16_t>(bytes[f.offset] | (bytes[f.offset + 1] << 8));
    }
    [[nodiscard]] std::int16_t int16(WordField f) const { return static_cast<std::int16_t>(uint16(f)); }
    void set_uint16(WordField f, std::uint16_t value)
    {
        bytes[f.offset] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[f.offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    void set_int16(WordField f, std::int16_t value) { set_uint16(f, static_cast<std::uint16_t>(value)); }
    // The low word first.
    [[nodiscard]] std::uint32_t uint32(DwordField f) const
    {
        return uint16(WordField{f.offset}) | (std::uint32_t{uint16(WordField{f.offset + 2})} << 16);
    }
    [[nodiscard]] std::int32_t int32(DwordField f) const { return static_cast<std::int32_t>(uint32(f)); }
    void set_uint32(DwordField f, std::uint32_t value)
    {
        set_uint16(WordField{f.offset}, static_cast<std::uint16_t>(value & 0xFFFF));
        set_uint16(WordField{f.offset + 2}, static_cast<std::uint16_t>(value >> 16));
    }
    void set_int32(DwordField f, std::int32_t value) { set_uint32(f, static_cast<std::uint32_t>(value)); }
    [[nodiscard]] MbfDouble mbf_double(MbfDoubleField f) const
    {
        MbfDouble value{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset), value.size(), value.begin());
        return value;
    }
    [[nodiscard]] MbfSingle mbf_single(MbfSingleField f) const
    {
        MbfSingle value{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset), value.size(), value.begin());
        return value;
    }
};

}  // namespace dorvex
