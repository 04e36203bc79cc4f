// The caller's character set: the door's CP437 as UTF-8 on the way out, the
// caller's UTF-8 as CP437 on the way in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line/caller_charset.h"

namespace {

using platform::CallerCharset;

std::string to_utf8(const std::string& cp437)
{
    std::string out;
    platform::cp437_to_caller_utf8(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size(), out);
    return out;
}

std::string to_cp437(platform::Utf8Input& input, const std::string& utf8)
{
    std::string out(utf8.size(), '\0');
    const std::size_t count = platform::caller_utf8_to_cp437(
        input, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(),
        reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(count);
    return out;
}

TEST(CallerCharset, TheDoorsCp437ReachesTheCallerAsUtf8)
{
    struct Case {
        std::string cp437;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"\xC9\xCD\xBB\xB3\xC8\xBC", "╔═╗│╚╝"},
        {"\x18\x18\x08\x08  \x08\x08", "↑↑\b\b  \b\b"},  // the line editor's refused keys
        {"\x9C \xE1 \x82 \xE3 \xFE \x7F", "£ ß é π ■ ⌂"},
        {"\x1B[1;33mCommand? \x1B[0m\r\n\a\t\f", "\x1B[1;33mCommand? \x1B[0m\r\n\a\t\f"},
        {"\x01\x0E\x0F\x1A", "☺♫☼→"},  // never SO or SI at the caller's terminal
        {std::string(1, '\0'), std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_utf8(c.cp437), c.utf8);
    }
}

TEST(CallerCharset, TheCallersUtf8ArrivesAsCp437)
{
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string cp437;
    };
    const std::vector<Case> cases = {
        {"keys and an accented letter", {"D 1é"}, "D 1\x82"},
        {"a character split across reads", {"a\xC3", "\xA9" "b", "\xE2\x96", "\x91"}, "a\x82" "b\xB0"},
        {"no CP437 form: dropped whole", {"x€😀→y"}, "xy"},
        {"an unfinished sequence goes", {"\xC3" "A\xE2\x82" "B"}, "AB"},
        {"stray and invalid bytes", {"\x80\xBF" "c\xFF\xF8"}, "c"},
        {"overlong forms and surrogates", {"\xC0\xA9\xE0\x80\xA9\xED\xA0\x80" "d"}, "d"},
        {"controls pass", {"\x03\x0B\x13\r\x1B"}, "\x03\x0B\x13\r\x1B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Utf8Input input;
        std::string got;
        for (const std::string& read : c.reads) {
            got += to_cp437(input, read);
        }
        EXPECT_EQ(got, c.cp437);
    }
}

TEST(CallerCharset, SettingNames)
{
    EXPECT_EQ(platform::caller_charset_named(""), CallerCharset::cp437);
    EXPECT_EQ(platform::caller_charset_named("CP437"), CallerCharset::cp437);
    EXPECT_EQ(platform::caller_charset_named("UTF-8"), CallerCharset::utf8);
    EXPECT_EQ(platform::caller_charset_named("utf8"), CallerCharset::utf8);
    EXPECT_EQ(platform::caller_charset_named("latin1"), std::nullopt);
}

}  // namespace
