#include "kit/util/numbers.h"

#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace dorvex {

namespace {

constexpr std::size_t digits_scanned = 128;

template <typename Integer>
BoundedString<8> decimal_text(Integer value)
{
    std::array<char, 16> chars{};
    const auto result = std::to_chars(chars.begin(), chars.end(), value);
    return std::string_view(chars.data(), static_cast<std::size_t>(result.ptr - chars.data()));
}

}  // namespace

BoundedString<8> int16_text(std::int16_t value) { return decimal_text(value); }

BoundedString<8> uint16_text(std::uint16_t value) { return decimal_text(value); }

BoundedString<8> int32_text(std::int32_t value) { return decimal_text(value); }

BoundedString<4> hex4_text(std::uint16_t value)
{
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    BoundedString<4> text;
    for (int shift = 12; shift >= 0; shift -= 4) {
        text.push_back(hex_digits[(value >> shift) & 0xFU]);
    }
    return text;
}

BoundedString<2> two_digits(std::uint16_t value)
{
    BoundedString<2> text;
    text.push_back(static_cast<char>('0' + (value / 10U) % 10U));
    text.push_back(static_cast<char>('0' + value % 10U));
    return text;
}

BoundedString<128> group_thousands(std::string_view text)
{
    std::string grouped(text.substr(0, BoundedString<128>::max_size));
    std::size_t n = grouped.size();
    if (n > 0 && grouped.back() == 'k') {
        --n;
    }
    while (n > 3) {
        n -= 3;
        grouped.insert(n, 1, ',');
    }
    return grouped;  // more than 128 characters keep the first 128
}

std::int32_t digits_value(std::string_view text)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (const char c : text.substr(0, digits_scanned)) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > largest) {
                return 0;  // digits only add to it: it cannot come back into range
            }
        }
    }
    return static_cast<std::int32_t>(value);
}

namespace {

template <typename Integer>
bool decimal_value(std::string_view text, Integer& value)
{
    value = 0;
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(start);
    if (text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes a minus sign only
        if (!text.empty() && text.front() == '-') {
            return false;
        }
    }
    Integer parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

bool decimal_int16(std::string_view text, std::int16_t& value) { return decimal_value(text, value); }

bool decimal_int32(std::string_view text, std::int32_t& value) { return decimal_value(text, value); }

std::int16_t digits_int16(std::string_view text)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(digits_value(text) & 0xFFFF));
}

std::uint16_t digits_uint16(std::string_view text)
{
    return static_cast<std::uint16_t>(digits_value(text) & 0xFFFF);
}

}  // namespace dorvex
