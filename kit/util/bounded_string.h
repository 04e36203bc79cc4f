// BoundedString<N>: a text of at most N characters (N <= 255) kept inline,
// with its own length, as every text of the kit is. Storing a longer text
// keeps its first N characters, so callers never cut texts by hand.
// Characters are bytes (CP437 on the caller's screen); a NUL always follows
// the last character, so data() can be handed on as an ASCIIZ name.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace dorvex {

template <std::size_t N>
class BoundedString {
    static_assert(N >= 1 && N <= 255, "a kit text holds at most 255 characters");

public:
    static constexpr std::size_t max_size = N;

    constexpr BoundedString() = default;
    // The text's first N characters.
    BoundedString(std::string_view text) { assign(text); }  // NOLINT(google-explicit-constructor)
    // The text's first N characters.
    BoundedString(const char* text) { assign(std::string_view(text)); }  // NOLINT(google-explicit-constructor)
    // The text's first N characters.
    BoundedString(const std::string& text) { assign(std::string_view(text)); }  // NOLINT(google-explicit-constructor)
    // Another bound's text, its first N characters.
    template <std::size_t M>
    BoundedString(const BoundedString<M>& other) { assign_from(other); }  // NOLINT(google-explicit-constructor)

    // Stores the text's first N characters.
    BoundedString& operator=(std::string_view text) { assign(text); return *this; }
    // Stores the text's first N characters.
    BoundedString& operator=(const char* text) { assign(std::string_view(text)); return *this; }
    // Stores the text's first N characters.
    BoundedString& operator=(const std::string& text) { assign(std::string_view(text)); return *this; }
    // Stores another bound's text, its first N characters.
    template <std::size_t M>
    BoundedString& operator=(const BoundedString<M>& other) { assign_from(other); return *this; }

    void assign(std::string_view text)
    {
        // The source may overlap our own storage (a text assigned a part of itself).
        const std::size_t n = std::min(text.size(), N);
        if (n > 0) {
            std::memmove(chars_.data(), text.data(), n);
        }
        set_length(n);
    }

    // From another bound: at most M characters can come, which the compiler
    // is told so that it does not warn of copies it cannot rule out.
    template <std::size_t M>
    void assign_from(const BoundedString<M>& other)
    {
        const std::size_t n = std::min({other.size(), M, N});
        if (n > 0) {
            std::memmove(chars_.data(), other.data(), n);
        }
        set_length(n);
    }

    // The min is always length_; it tells the optimiser that a view is at
    // most N long, which the fortified memcpy of append needs to see.
    [[nodiscard]] std::string_view view() const { return {chars_.data(), std::min<std::size_t>(length_, N)}; }
    // The text as a view.
    operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
    // The text as a std::string.
    [[nodiscard]] std::string str() const { return std::string(view()); }
    // The characters, NUL-terminated.
    [[nodiscard]] const char* data() const { return chars_.data(); }
    // The characters, to change in place.
    [[nodiscard]] char* data() { return chars_.data(); }

    // The number of characters.
    [[nodiscard]] std::size_t size() const { return length_; }
    // The number of characters.
    [[nodiscard]] std::size_t length() const { return length_; }
    // True for the empty text.
    [[nodiscard]] bool empty() const { return length_ == 0; }
    // True when the text holds N characters.
    [[nodiscard]] bool full() const { return length_ == N; }

    // Positions here count from 0, as in C++; the kit's 1-based positions are
    // converted where a routine's contract speaks of them.
    char& operator[](std::size_t i) { return chars_[i]; }
    // Character i, from 0.
    char operator[](std::size_t i) const { return chars_[i]; }
    // Character i as a byte.
    [[nodiscard]] std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(chars_[i]); }
    // The first character.
    [[nodiscard]] char front() const { return chars_[0]; }
    // The last character.
    [[nodiscard]] char back() const { return chars_[length_ - 1]; }

    // Empties the text.
    void clear() { set_length(0); }
    // Adds a character at the end; a full text stays as it is.
    void push_back(char c)
    {
        if (length_ < N) {
            chars_[length_] = c;
            set_length(length_ + 1U);
        }
    }
    // Removes the last character, if any.
    void pop_back()
    {
        if (length_ > 0) {
            set_length(length_ - 1U);
        }
    }
    // Adds the text at the end, as much as fits.
    void append(std::string_view text)
    {
        const std::size_t n = std::min(text.size(), N - length_);
        if (n > 0) {
            std::memmove(chars_.data() + length_, text.data(), n);
        }
        set_length(length_ + n);
    }
    // append.
    BoundedString& operator+=(std::string_view text) { append(text); return *this; }
    // push_back.
    BoundedString& operator+=(char c) { push_back(c); return *this; }

    // Cuts the text to n characters, or fills it up to n with fill.
    void resize(std::size_t n, char fill = ' ')
    {
        n = std::min(n, N);
        for (std::size_t i = length_; i < n; ++i) {
            chars_[i] = fill;
        }
        set_length(n);
    }
    // Removes count characters from pos (0-based); past the end, nothing.
    void erase(std::size_t pos, std::size_t count = 1)
    {
        if (pos >= length_) {
            return;
        }
        count = std::min(count, length_ - pos);
        std::memmove(chars_.data() + pos, chars_.data() + pos + count, length_ - pos - count);
        set_length(length_ - count);
    }
    // Inserts text at pos (0-based); characters pushed beyond N are lost.
    void insert(std::size_t pos, std::string_view text) { replace(pos, 0, text); }
    // Puts text in place of count characters from pos (0-based); characters
    // pushed beyond N are lost. Text may be a part of this string.
    void replace(std::size_t pos, std::size_t count, std::string_view text)
    {
        pos = std::min(pos, static_cast<std::size_t>(length_));
        count = std::min(count, length_ - pos);
        std::array<char, N> piece;  // NOLINT(cppcoreguidelines-pro-type-member-init): only n bytes are used
        const std::size_t n = std::min(text.size(), N - pos);
        if (n > 0) {
            std::memcpy(piece.data(), text.data(), n);
        }
        const std::size_t kept = std::min(length_ - pos - count, N - pos - n);
        if (kept > 0) {
            std::memmove(chars_.data() + pos + n, chars_.data() + pos + count, kept);
        }
        if (n > 0) {
            std::memcpy(chars_.data() + pos, piece.data(), n);
        }
        set_length(pos + n + kept);
    }

    // The position (from 0) of what at or after from, or npos.
    [[nodiscard]] std::size_t find(std::string_view what, std::size_t from = 0) const { return view().find(what, from); }
    // The position (from 0) of c at or after from, or npos.
    [[nodiscard]] std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
    // True when the text begins with what.
    [[nodiscard]] bool starts_with(std::string_view what) const { return view().starts_with(what); }
    // Up to count characters from pos (from 0); empty from beyond the end.
    [[nodiscard]] std::string_view substr(std::size_t pos, std::size_t count = std::string_view::npos) const
    {
        return pos >= length_ ? std::string_view() : view().substr(pos, count);
    }

    friend bool operator==(const BoundedString& a, std::string_view b) { return a.view() == b; }
    template <std::size_t M>
    friend bool operator==(const BoundedString& a, const BoundedString<M>& b) { return a.view() == b.view(); }

private:
    void set_length(std::size_t n)
    {
        length_ = static_cast<std::uint8_t>(n);
        chars_[n] = '\0';
    }

    std::uint8_t length_ = 0;
    std::array<char, N + 1> chars_{};
};

// Joins any mix of texts and characters into one std::string, the usual way a
// message is put together before it is stored in a BoundedString (which cuts).
namespace detail {
inline void append_piece(std::string& out, std::string_view piece) { out.append(piece); }
inline void append_piece(std::string& out, char c) { out.push_back(c); }
template <std::size_t N>
void append_piece(std::string& out, const BoundedString<N>& piece) { out.append(piece.view()); }
}  // namespace detail

// The parts (texts, characters, bounded texts) joined into one std::string.
template <typename... Parts>
std::string concat(const Parts&... parts)
{
    std::string out;
    (detail::append_piece(out, parts), ...);
    return out;
}

}  // namespace dorvex
