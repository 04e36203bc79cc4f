#include "kit/util/text.h"

#include <algorithm>

#include "platform/host/environment.h"

namespace dorvex {

namespace {

bool is_blank_or_control(char c) { return static_cast<std::uint8_t>(c) <= ' '; }

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

}  // namespace

namespace detail {

void upper_case_bytes(char* chars, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (chars[i] >= 'a' && chars[i] <= 'z') {
            chars[i] = static_cast<char>(chars[i] - ('a' - 'A'));
        }
    }
}

std::size_t trailing_blank_count(std::string_view text)
{
    const auto kept = std::find_if_not(text.rbegin(), text.rend(), is_blank_or_control);
    return static_cast<std::size_t>(kept - text.rbegin());
}

std::size_t leading_blank_count(std::string_view text)
{
    const auto kept = std::find_if_not(text.begin(), text.end(), is_blank_or_control);
    return static_cast<std::size_t>(kept - text.begin());
}

}  // namespace detail

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper_ascii(x) == upper_ascii(y); });
}

std::int16_t char_pos(char c, std::string_view text)
{
    const std::size_t at = text.find(c);
    return at == std::string_view::npos ? std::int16_t{0} : static_cast<std::int16_t>(at + 1);
}

bool bit_test(std::uint16_t a, std::uint16_t b) { return (a & b & 0xFFU) != 0; }

BoundedString<80> pad_to_width(std::string_view text, std::int16_t width)
{
    BoundedString<80> padded(text);
    padded.resize(width <= 0 ? 0 : static_cast<std::size_t>(width));  // resize stops at 80
    return padded;
}

bool env_is_on(std::string_view name)
{
    const BoundedString<20> variable(name);
    const auto value = platform::env_value(variable.view());
    if (!value) {
        return false;
    }
    BoundedString<20> setting(*value);
    upper_case(setting);
    return setting == "ON";
}

}  // namespace dorvex
