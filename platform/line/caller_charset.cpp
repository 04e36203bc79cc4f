#include "platform/line/caller_charset.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/line/cp437.h"

namespace platform {

namespace {

// Each code's UTF-8 form, made once from the console's table.
struct Encoded {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
};

bool terminal_acts_on(std::uint8_t code)
{
    switch (code) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1B:
        return true;
    default:
        return false;
    }
}

const std::array<Encoded, 256>& utf8_table()
{
    static const std::array<Encoded, 256> table = [] {
        std::array<Encoded, 256> made{};
        for (std::size_t code = 0; code < made.size(); ++code) {
            const auto byte = static_cast<std::uint8_t>(code);
            std::string text;
            if (terminal_acts_on(byte) || (byte >= 0x20 && byte < 0x7F)) {
                text.push_back(static_cast<char>(byte));
            } else {
                append_utf8(text, cp437_to_unicode(byte));
            }
            std::copy(text.begin(), text.end(), made[code].bytes.begin());
            made[code].length = static_cast<std::uint8_t>(text.size());
        }
        return made;
    }();
    return table;
}

// The smallest character each length may carry; below it a form is overlong.
constexpr std::array<char32_t, 5> least_for_length = {0, 0, 0x80, 0x800, 0x10000};

void finish(char32_t character, std::uint8_t length, std::uint8_t* out, std::size_t& written)
{
    const bool well_formed = character >= least_for_length[length] && character <= 0x10FFFF &&
                             (character < 0xD800 || character > 0xDFFF);
    if (!well_formed) {
        return;
    }
    if (const std::optional<std::uint8_t> code = cp437_from_unicode(character)) {
        out[written++] = *code;
    }
}

}  // namespace

std::optional<CallerCharset> caller_charset_named(std::string_view value)
{
    std::string lower;
    for (const char c : value) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (lower.empty() || lower == "cp437") {
        return CallerCharset::cp437;
    }
    if (lower == "utf-8" || lower == "utf8") {
        return CallerCharset::utf8;
    }
    return std::nullopt;
}

void cp437_to_caller_utf8(const std::uint8_t* bytes, std::size_t count, std::string& out)
{
    const std::array<Encoded, 256>& table = utf8_table();
    for (std::size_t i = 0; i < count; ++i) {
        const Encoded& encoded = table[bytes[i]];
        out.append(encoded.bytes.data(), encoded.length);
    }
}

std::size_t caller_utf8_to_cp437(Utf8Input& input, const std::uint8_t* bytes, std::size_t count, std::uint8_t* out)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (input.seen != 0 && (byte & 0xC0) == 0x80) {
            input.partial = (input.partial << 6) | (byte & 0x3F);
            if (++input.seen == input.length) {
                finish(input.partial, input.length, out, written);
                input = Utf8Input{};
            }
            continue;
        }
        // Anything but a continuation ends an unfinished sequence, which goes.
        input = Utf8Input{};
        if (byte < 0x80) {
            out[written++] = byte;
        } else if ((byte & 0xE0) == 0xC0) {
            input = Utf8Input{static_cast<char32_t>(byte & 0x1F), 2, 1};
        } else if ((byte & 0xF0) == 0xE0) {
            input = Utf8Input{static_cast<char32_t>(byte & 0x0F), 3, 1};
        } else if ((byte & 0xF8) == 0xF0) {
            input = Utf8Input{static_cast<char32_t>(byte & 0x07), 4, 1};
        }
        // A stray continuation byte or F8h-FFh is no character at all.
    }
    return written;
}

}  // namespace platform
