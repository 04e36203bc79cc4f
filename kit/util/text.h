// Case, blanks and searching on the kit's texts. Routines that change a
// text do it in place, on a BoundedString of any maximum; the kit's rule
// that a longer result keeps its first characters applies throughout.
// Positions count from 1, as in every text routine of the kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

namespace detail {
void upper_case_bytes(char* chars, std::size_t length);
// How many characters of code 32 or less (blanks, control characters) end
// or start the text.
std::size_t trailing_blank_count(std::string_view text);
std::size_t leading_blank_count(std::string_view text);
constexpr std::size_t max_search_length = 128;
constexpr std::size_t max_replacement_length = 128;
constexpr int max_replacements = 10;
}  // namespace detail

// a to z become A to Z; every other byte, accented letters included, stays.
template <std::size_t N>
void upper_case(BoundedString<N>& text)
{
    detail::upper_case_bytes(text.data(), text.size());
}

// Removes blanks and control characters from the end.
template <std::size_t N>
void strip_trailing(BoundedString<N>& text)
{
    text.resize(text.size() - detail::trailing_blank_count(text.view()));
}

// Removes blanks and control characters from the front.
template <std::size_t N>
void strip_leading(BoundedString<N>& text)
{
    text.erase(0, detail::leading_blank_count(text.view()));
}

// Whether the texts are the same but for the case of a to z; every other
// byte, accented letters included, must be the same.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The position of the first c in text, 0 when there is none.
std::int16_t char_pos(char c, std::string_view text);

// True when the low bytes of a and b share a set bit (one-byte bit masks).
bool bit_test(std::uint16_t a, std::uint16_t b);

// Replaces the first occurrence of search (up to 128 characters) by
// replacement (up to 128), then searches again from the start of the changed
// text: at most 10 replacements, so a replacement that holds its own search
// text cannot loop for ever. An empty search text replaces nothing.
template <std::size_t N>
void replace_text(BoundedString<N>& text, std::string_view search, std::string_view replacement)
{
    if (search.empty()) {
        return;
    }
    // Copies first: either text may be a part of the one being changed.
    const BoundedString<detail::max_search_length> wanted(search);
    const BoundedString<detail::max_replacement_length> with(replacement);
    for (int done = 0; done < detail::max_replacements; ++done) {
        const std::size_t at = text.find(wanted.view());
        if (at == std::string_view::npos) {
            break;
        }
        text.replace(at, wanted.size(), with.view());
    }
}

// The text (up to 80 characters) left-justified in exactly width columns:
// blanks added or the text cut. Widths above 80 count as 80; 0 or less give
// the empty text.
BoundedString<80> pad_to_width(std::string_view text, std::int16_t width);

// True when the environment variable's value, cut to 20 characters and
// upper-cased, is exactly ON. A missing variable is off.
bool env_is_on(std::string_view name);

}  // namespace dorvex
