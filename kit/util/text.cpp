#include "kit/util/text.h"

#include <algorithm>

#include "platform/environment.h"

namespace dorvex {

namespace {

constexpr std::size_t max_search_length = 128;
constexpr std::size_t max_replacement_length = 128;
constexpr int max_replacements = 10;

bool is_blank_or_control(char c) { return static_cast<std::uint8_t>(c) <= ' '; }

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

std::string replaced_text(std::string_view text, std::string_view search, std::string_view replacement,
                          std::size_t max)
{
    search = search.substr(0, max_search_length);
    replacement = replacement.substr(0, max_replacement_length);
    std::string work(text.substr(0, max));
    if (search.empty()) {
        return work;
    }
    for (int done = 0; done < max_replacements; ++done) {
        const std::size_t at = work.find(search);
        if (at == std::string::npos) {
            break;
        }
        work.replace(at, search.size(), replacement);
        if (work.size() > max) {
            work.resize(max);
        }
    }
    return work;
}

}  // namespace detail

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
