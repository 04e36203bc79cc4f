#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line/cp437.h"
#include "platform/screen/terminal_keys.h"

namespace {

using platform::TerminalKeys;

// An extended key: 0 and its scan code.
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

std::string decoded(std::string_view bytes, bool shift_f1_as_f11 = false)
{
    TerminalKeys state;
    state.shift_f1_as_f11 = shift_f1_as_f11;
    std::string keys;
    platform::decode_terminal_keys(state, bytes, 0, keys);
    return keys;
}

struct KeyCase {
    const char* name;
    std::string typed;
    std::string keys;
};

TEST(TerminalKeys, SequencesOfTheCommonTerminalsBecomeThePcsKeys)
{
    const std::vector<KeyCase> cases = {
        {"F1 xterm", "\x1bOP", ext(0x3B)},
        {"F1 vt220", "\x1b[11~", ext(0x3B)},
        {"F1 linux", "\x1b[[A", ext(0x3B)},
        {"F5 linux", "\x1b[[E", ext(0x3F)},
        {"F5", "\x1b[15~", ext(0x3F)},
        {"F6", "\x1b[17~", ext(0x40)},
        {"F10", "\x1b[21~", ext(0x44)},
        {"Shift-F1 xterm", "\x1b[1;2P", ext(0x54)},
        {"Shift-F1 old xterm", "\x1bO2P", ext(0x54)},
        {"Shift-F3 xterm", "\x1b[1;2R", ext(0x56)},
        {"Shift-F3 vt220", "\x1b[25~", ext(0x56)},
        {"Shift-F5 xterm", "\x1b[15;2~", ext(0x58)},
        {"Shift-F10 xterm", "\x1b[21;2~", ext(0x5D)},
        {"Shift-F10 vt220", "\x1b[34~", ext(0x5D)},
        {"Ctrl-F1", "\x1b[1;5P", ext(0x5E)},
        {"Alt-F2", "\x1b[1;3Q", ext(0x69)},
        {"F11 xterm", "\x1b[23~", ext(0x85)},
        {"F12 xterm", "\x1b[24~", ext(0x86)},
        {"Alt-A", "\x1b" "a", ext(0x1E)},
        {"Alt-Z shifted", "\x1bZ", ext(0x2C)},
        {"Alt-X", "\x1bx", ext(0x2D)},
        {"Alt-A meta bit, then a key", "\xe1" "b", ext(0x1E) + "b"},
        {"Alt-X meta bit", "\xf8", ext(0x2D)},
        {"Up", "\x1b[A", ext(0x48)},
        {"Up application mode", "\x1bOA", ext(0x48)},
        {"Ctrl-Up", "\x1b[1;5A", ext(0x48)},
        {"Down", "\x1b[B", ext(0x50)},
        {"Right", "\x1b[C", ext(0x4D)},
        {"Left", "\x1bOD", ext(0x4B)},
        {"Home", "\x1b[H", ext(0x47)},
        {"Home vt220", "\x1b[1~", ext(0x47)},
        {"Home rxvt", "\x1b[7~", ext(0x47)},
        {"End", "\x1bOF", ext(0x4F)},
        {"End vt220", "\x1b[4~", ext(0x4F)},
        {"PgUp", "\x1b[5~", ext(0x49)},
        {"PgDn", "\x1b[6~", ext(0x51)},
        {"Ins", "\x1b[2~", ext(0x52)},
        {"Del", "\x1b[3~", ext(0x53)},
        {"Shift-Tab", "\x1b[Z", ext(0x0F)},
        {"text and Enter", "Hi\r", "Hi\r"},
        {"Backspace as DEL", "\x7f", "\b"},
        {"Backspace as BS", "\b", "\b"},
        {"Ctrl-@ is an extended key, never a lone 0", std::string(1, '\0'), ext(0x03)},
        {"UTF-8 letter as CP437", "\xc3\xa9", "\x82"},
        {"UTF-8 block as CP437", "\xe2\x96\x91", "\xb0"},
        {"UTF-8 the PC cannot type", "\xe2\x82\xac", ""},
        {"two keys at once", "\x1bOP\x1b[Ax", ext(0x3B) + ext(0x48) + "x"},
        {"an unknown key goes", "\x1b[99~x", "x"},
        {"a report nobody asked for goes", "\x1b[<0;1;1Mx", "x"},
        {"a broken sequence goes, the byte that broke it stays", "\x1b[1\r", "\r"},
        {"Esc before a digit", "\x1b" "1", "\x1b" "1"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(decoded(c.typed), c.keys) << c.name;
    }
}

TEST(TerminalKeys, TheVt220LineSendsShiftF1AndShiftF2AsF11AndF12)
{
    EXPECT_EQ(decoded("\x1b[23~", true), ext(0x54));
    EXPECT_EQ(decoded("\x1b[24~", true), ext(0x55));
    EXPECT_EQ(decoded("\x1b[25~", true), ext(0x56));
}

TEST(TerminalKeys, AnIncompleteSequenceWaitsForTheEscapeDelay)
{
    TerminalKeys state;
    std::string keys;
    platform::decode_terminal_keys(state, "\x1b", 1000, keys);
    platform::settle_terminal_keys(state, 1000 + platform::escape_delay_ms - 1, keys);
    EXPECT_EQ(keys, "");
    platform::decode_terminal_keys(state, "[A", 1010, keys);  // the rest came in time
    EXPECT_EQ(keys, ext(0x48));

    struct Settled {
        std::string typed;
        std::string keys;
    };
    const std::vector<Settled> cases = {
        {"\x1b", "\x1b"},              // the Esc key
        {"\x1bO", ext(0x18)},          // Alt-O, not the start of SS3
        {"\x1b[", "\x1b["},
        {"\x1b[1;2", ""},              // half a sequence goes
        {"\xc3", ext(0x2E)},           // the meta bit with C, no UTF-8 after it
        {"\xe1", ext(0x1E)},           // the same with A
    };
    for (const Settled& c : cases) {
        TerminalKeys waiting;
        std::string out;
        platform::decode_terminal_keys(waiting, c.typed, 0, out);
        EXPECT_EQ(out, "") << c.keys;
        platform::settle_terminal_keys(waiting, platform::escape_delay_ms, out);
        EXPECT_EQ(out, c.keys);
        platform::decode_terminal_keys(waiting, "k", 100, out);  // what follows is itself
        EXPECT_EQ(out, c.keys + "k");
    }
}

TEST(Cp437, EveryCodeHasItsGlyph)
{
    const std::vector<std::pair<int, char32_t>> glyphs = {
        {0x00, U' '},    {0x01, U'☺'}, {0x03, U'♥'}, {0x0D, U'♪'}, {0x1B, U'←'}, {0x1F, U'▼'},
        {'A', U'A'},     {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'}, {0x9E, U'₧'},
        {0xB0, U'░'},    {0xB3, U'│'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE1, U'ß'},
        {0xE3, U'π'},    {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const auto& [code, glyph] : glyphs) {
        EXPECT_EQ(platform::cp437_to_unicode(static_cast<std::uint8_t>(code)), glyph) << code;
    }
    for (int code = 0x80; code <= 0xFF; ++code) {
        EXPECT_EQ(platform::cp437_from_unicode(platform::cp437_to_unicode(static_cast<std::uint8_t>(code))), code);
    }
    EXPECT_FALSE(platform::cp437_from_unicode(U'A').has_value());
    EXPECT_FALSE(platform::cp437_from_unicode(U'€').has_value());
}

}  // namespace
