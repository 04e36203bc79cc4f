#include "kit/support/local_screen.h"

#include "kit/support/text_file.h"
#include "platform/screen/console.h"
#include "platform/host/environment.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

class LocalScreen : public KitTest {
protected:
    static void show(std::string_view bytes)
    {
        write_text(std_output, bytes);
        flush_text(std_output);
    }
    static int x() { return local_where_x(); }
    static int y() { return local_where_y(); }
};

TEST_F(LocalScreen, CursorSequences)
{
    struct Case {
        const char* bytes;
        int column;
        int line;
    };
    const Case cases[] = {
        {"\x1b[10;20H", 20, 10}, {"\x1b[H", 1, 1},    {"\x1b[;5H", 5, 1},  {"\x1b[3;1f\x1b[5A", 1, 1},
        {"\x1b[5;5H\x1b[2B", 5, 7}, {"\x1b[5;5H\x1b[3C", 8, 5}, {"\x1b[5;5H\x1b[9D", 1, 5},
        {"\x1b[300;1H", 1, 1},  // 300 wraps to 44, outside the window: ignored
    };
    for (const Case& c : cases) {
        local_gotoxy(1, 1);
        cursor_moved = false;
        show(c.bytes);
        EXPECT_EQ(x(), c.column) << c.bytes + 1;
        EXPECT_EQ(y(), c.line) << c.bytes + 1;
        EXPECT_TRUE(cursor_moved);
    }
}

TEST_F(LocalScreen, ClearsAndSavedPositions)
{
    show("junk\x1b[2J");
    EXPECT_EQ(platform::console_row_text(1), std::string(80, ' '));
    EXPECT_EQ(x(), 1);
    show("more\x1b[J");
    EXPECT_EQ(platform::console_row_text(1), std::string(80, ' '));
    show("\x1b[u");
    EXPECT_EQ(x(), 1);  // nothing saved: column 1, line 1
    EXPECT_EQ(y(), 1);
    show("\x1b[4;7H\x1b[s\x1b[10;10H\x1b[u");
    EXPECT_EQ(x(), 7);
    EXPECT_EQ(y(), 4);
    show("\x1b[4;1Habcdef\x1b[4;3H\x1b[K");
    EXPECT_EQ(platform::console_row_text(4).substr(0, 8), "ab      ");
}

TEST_F(LocalScreen, ColourSequences)
{
    struct Case {
        const char* bytes;
        std::uint8_t attribute;
    };
    const Case cases[] = {
        {"\x1b[0m", 0x07},        {"\x1b[1;33;44m", 0x1E}, {"\x1b[0;1;31m", 0x0C},
        {"\x1b[m", 0x0C},         // no parameters: the colours are rebuilt, nothing reset
        {"\x1b[5;32m", 0x8A},     {"\x1b[0;30;47m", 0x70}, {"\x1b[0;37;40;99m", 0x07},
    };
    for (const Case& c : cases) {
        show(c.bytes);
        EXPECT_EQ(platform::console_text_attr(), c.attribute) << c.bytes + 1;
    }
}

TEST_F(LocalScreen, SequenceSplitBetweenTwoWrites)
{
    show("\x1b[0m");
    show("A\x1b[3");
    show("1mB");
    EXPECT_EQ(platform::console_cell(1, 1).ch, 'A');
    EXPECT_EQ(platform::console_cell(2, 1).ch, 'B');
    EXPECT_EQ(platform::console_cell(2, 1).attr, 0x04);
    show("\x1b");
    show("[1mC");  // the byte after ESC comes in the next write
    EXPECT_EQ(platform::console_cell(3, 1).attr, 0x0C);
}

TEST_F(LocalScreen, AnyBytesAreSafe)
{
    std::string noise;
    for (int i = 0; i < 2000; ++i) {
        noise.push_back(static_cast<char>((i * 37 + 11) % 256));
    }
    show(noise);
    show(std::string(40, ';') + "m");
    SUCCEED();
}

TEST_F(LocalScreen, BiosOutputAndScreenSize)
{
    struct Case {
        const char* pcb;
        const char* ovcrt;
        bool direct;
    };
    const Case cases[] = {{"/BIO/COM1", nullptr, false}, {"/bio", nullptr, true}, {nullptr, "1", false},
                          {nullptr, "", true}, {nullptr, nullptr, true}};
    for (const Case& c : cases) {
        platform::unset_test_env("PCB");
        platform::unset_test_env("OVCRT");
        if (c.pcb != nullptr) {
            platform::set_test_env("PCB", c.pcb);
        }
        if (c.ovcrt != nullptr) {
            platform::set_test_env("OVCRT", c.ovcrt);
        }
        restart_units();
        EXPECT_EQ(direct_video, c.direct) << (c.pcb != nullptr ? c.pcb : "") << (c.ovcrt != nullptr ? c.ovcrt : "");
    }
    platform::unset_test_env("OVCRT");
    platform::use_test_console(50);
    restart_units();
    EXPECT_EQ(window_bottom, 48);
    hide_cursor();
    EXPECT_EQ(platform::console_cursor_row(), 51);
}

TEST_F(LocalScreen, KitLinesReachTheHostLogWithoutATerminal)
{
    platform::test_log_copy().clear();
    writeln_text(std_output, "Warning: not tested with this version of PCBoard!");
    show_caller_output("what the caller sees");
    EXPECT_EQ(platform::test_log_copy(), "Warning: not tested with this version of PCBoard!\r\n");
}

TEST_F(LocalScreen, ColourRoutines)
{
    normal_colours();
    EXPECT_EQ(platform::console_text_attr(), 0x0F);
    reverse_colours();
    EXPECT_EQ(platform::console_text_attr(), 0x70);
    blink_reverse_colours();
    EXPECT_EQ(platform::console_text_attr(), 0xF0);
    save_attr();
    normal_colours();
    restore_attr();
    EXPECT_EQ(platform::console_text_attr(), 0xF0);
}

}  // namespace
