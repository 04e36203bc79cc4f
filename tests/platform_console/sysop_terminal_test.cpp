// The console drawn on a real terminal (a pty read back through libvterm)
// and the sysop's keys typed there.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/line/cp437.h"
#include "platform/host/environment.h"
#include "platform/dos/exec.h"
#include "platform/host/multitasker.h"
#include "platform/platform.h"
#include "platform/screen/terminal_keys.h"
#include "platform/testing/pty_terminal.h"
#include "tests/platform_console/terminal_screen.h"

namespace {

namespace pty = platform::testing;
using console_test::TerminalScreen;

std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

class SysopTerminalTest : public ::testing::Test {
protected:
    void SetUp() override { platform::use_test_platform(); }

    void TearDown() override
    {
        platform::use_test_platform();  // gives the terminal back
        pty::pty_close();
    }

    // The console on a new terminal of the given size and type, and the
    // terminal's screen that reads it back.
    void attach(int rows, int columns, const char* type = "xterm-256color")
    {
        const std::string slave = pty::pty_open(rows, columns);
        ASSERT_FALSE(slave.empty());
        platform::set_test_env("SYSOP_TTY", slave);
        platform::set_test_env("SYSOP_TERM", type);
        platform::use_host_console();
        ASSERT_TRUE(platform::console_has_terminal());
        terminal = std::make_unique<TerminalScreen>(rows, columns);
    }

    // The door waits once, which draws; what came out goes to the screen.
    std::string wait_and_show()
    {
        platform::wait_ms(0);
        return show();
    }

    std::string show()
    {
        std::string drawn = pty::pty_output();
        terminal->feed(drawn);
        return drawn;
    }

    // Types bytes at the terminal and reads the keys the console makes of
    // them, until at least `count` codes came (or the pty stays quiet).
    static std::string keys_typed(std::string_view typed, std::size_t count)
    {
        EXPECT_TRUE(pty::pty_type(typed));
        std::string keys;
        for (int attempt = 0; attempt < 50 && keys.size() < count; ++attempt) {
            if (!pty::pty_wait_typed(100) && keys.empty() && attempt > 10) {
                break;
            }
            while (platform::console_key_pressed()) {
                keys.push_back(static_cast<char>(platform::console_read_key()));
            }
        }
        return keys;
    }

    std::unique_ptr<TerminalScreen> terminal;
};

TEST_F(SysopTerminalTest, EveryCodeIsDrawnAsItsCp437GlyphInItsColumn)
{
    attach(25, 80);
    platform::console_set_text_attr(0x1F);
    platform::console_write("\xc9\xcd\xcd\xbb box \xb3\xdb\xb0\x01\x02\x03\x7f");
    for (int code = 0; code < 256; ++code) {
        if (code == '\a' || code == '\b' || code == '\n' || code == '\r') {
            continue;  // the console acts on these; they are never cells
        }
        platform::console_gotoxy(1 + code % 64, 3 + code / 64);
        platform::console_write(std::string(1, static_cast<char>(code)));
    }
    wait_and_show();

    EXPECT_EQ(terminal->row_text(1), "╔══╗ box │█░☺☻♥⌂");
    for (int code = 0; code < 256; ++code) {
        if (code == '\a' || code == '\b' || code == '\n' || code == '\r') {
            continue;
        }
        char32_t glyph = terminal->cell(1 + code % 64, 3 + code / 64).glyph;
        EXPECT_EQ(glyph == 0 ? U' ' : glyph, platform::cp437_to_unicode(static_cast<std::uint8_t>(code)))
            << "code " << code;
    }
}

TEST_F(SysopTerminalTest, AttributesBecomeTerminalColoursWithBlink)
{
    attach(25, 80);
    struct ColourCase {
        std::uint8_t attr;
        int fg;  // xterm palette: 0-7 normal, 8-15 bright
        int bg;
        bool blink;
    };
    const std::vector<ColourCase> cases = {
        {0x07, 7, 0, false},   // grey on black
        {0x1E, 11, 4, false},  // yellow on blue
        {0x4F, 15, 1, false},  // white on red
        {0x23, 6, 2, false},   // cyan on green
        {0x0C, 9, 0, false},   // light red
        {0x70, 0, 7, false},   // reverse
        {0x8A, 10, 0, true},   // blinking light green
        {0xF0, 0, 7, true},    // blinking reverse
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        platform::console_set_text_attr(cases[i].attr);
        platform::console_gotoxy(1, static_cast<int>(i) + 1);
        platform::console_write("Xy");
    }
    wait_and_show();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto cell = terminal->cell(2, static_cast<int>(i) + 1);
        EXPECT_EQ(cell.glyph, U'y');
        EXPECT_EQ(cell.fg, cases[i].fg) << "attribute " << int{cases[i].attr};
        EXPECT_EQ(cell.bg, cases[i].bg) << "attribute " << int{cases[i].attr};
        EXPECT_EQ(cell.blink, cases[i].blink) << "attribute " << int{cases[i].attr};
    }
}

TEST_F(SysopTerminalTest, ACallersEscapeBytesAreShownAndNeverObeyed)
{
    attach(25, 80);
    platform::console_write("keep this\r\n\r\n");
    platform::console_write("\x1b[2J\x1b[31mRED\x1b]0;title\a");
    wait_and_show();
    EXPECT_EQ(terminal->row_text(1), "keep this");
    EXPECT_EQ(terminal->row_text(3), "←[2J←[31mRED←]0;title");
    const auto r = terminal->cell(10, 3);
    EXPECT_EQ(r.glyph, U'R');
    EXPECT_EQ(r.fg, 7);  // the console's grey, not the caller's red
}

TEST_F(SysopTerminalTest, DrawsWhenTheDoorWaitsOrOutputHasRunFiftyMilliseconds)
{
    attach(25, 80);
    wait_and_show();
    platform::console_write("a");
    platform::console_write("b");
    EXPECT_EQ(show(), "");  // not on every write
    platform::advance_test_clock(60);
    platform::console_write("c");  // output has gone on undrawn for 60 ms
    EXPECT_NE(show(), "");
    EXPECT_EQ(terminal->row_text(1), "abc");

    platform::console_write("d");
    EXPECT_EQ(show(), "");
    platform::desqview_release_slice();  // a time slice draws, as wait_ms does
    show();
    EXPECT_EQ(terminal->row_text(1), "abcd");

    platform::console_write("e");
    platform::test_push_keys("k");
    EXPECT_EQ(platform::console_read_key(), 'k');  // reading a key draws
    show();
    EXPECT_EQ(terminal->row_text(1), "abcde");
}

// A wait that names its length (a BIOS send's step while the line is
// full) draws only when the change would otherwise go undrawn past its
// 50 ms; a wait of unknown length draws at once.
TEST_F(SysopTerminalTest, AShortStepOfAWaitDrawsOnlyWhenTheChangeIsDue)
{
    attach(25, 80);
    wait_and_show();
    platform::console_write("a");
    platform::run_before_wait_hook(10);
    EXPECT_EQ(show(), "");
    platform::advance_test_clock(39);
    platform::run_before_wait_hook(10);  // ends at 49 ms: not yet
    EXPECT_EQ(show(), "");
    platform::advance_test_clock(1);
    platform::run_before_wait_hook(10);  // would end at 50 ms
    EXPECT_NE(show(), "");
    EXPECT_EQ(terminal->row_text(1), "a");

    platform::console_write("b");
    platform::run_before_wait_hook();
    show();
    EXPECT_EQ(terminal->row_text(1), "ab");
}

TEST_F(SysopTerminalTest, TheCursorIsTheConsolesAndHidesBelowTheScreen)
{
    attach(25, 80);
    platform::console_gotoxy(10, 5);
    wait_and_show();
    EXPECT_EQ(terminal->cursor_column(), 10);
    EXPECT_EQ(terminal->cursor_row(), 5);
    EXPECT_TRUE(terminal->cursor_visible());

    platform::bios_set_cursor(1, 26);  // one row below the screen
    wait_and_show();
    EXPECT_FALSE(terminal->cursor_visible());

    platform::bios_set_cursor(3, 7);
    wait_and_show();
    EXPECT_TRUE(terminal->cursor_visible());
    EXPECT_EQ(terminal->cursor_column(), 3);
    EXPECT_EQ(terminal->cursor_row(), 7);
}

TEST_F(SysopTerminalTest, RowsAreTheTerminalsFrom24To60)
{
    struct RowCase {
        int terminal_rows;
        int console_rows;
    };
    for (const RowCase c : {RowCase{30, 30}, RowCase{24, 24}, RowCase{20, 24}, RowCase{70, 60}}) {
        attach(c.terminal_rows, 80);
        EXPECT_EQ(platform::console_rows(), c.console_rows) << c.terminal_rows;
        EXPECT_EQ(platform::bios_font_info(0), c.console_rows - 1);
        platform::use_test_platform();
    }

    // A terminal shorter than the screen shows its top above the size
    // notice; a cursor below what it shows is hidden.
    attach(20, 80);
    platform::console_gotoxy(1, 19);
    platform::console_write("last shown\r\n");
    platform::console_write("not shown");
    wait_and_show();
    EXPECT_EQ(terminal->row_text(19), "last shown");
    EXPECT_FALSE(terminal->cursor_visible());
}

// Too few rows or columns for the screen: the terminal's last row names the
// size needed, until the terminal is large enough; the screen keeps its rows.
TEST_F(SysopTerminalTest, ATooSmallTerminalShowsTheSizeNeeded)
{
    const std::string notice = "Terminal too small: the local screen needs 80x25, this one is ";
    attach(25, 80);
    platform::console_gotoxy(1, 23);
    platform::console_write("row 23\r\nrow 24\r\nstatus row 25");
    wait_and_show();
    EXPECT_EQ(terminal->row_text(25), "status row 25");

    struct SizeCase {
        int rows;
        int columns;
        int notice_row;
        const char* size;
    };
    for (const SizeCase c : {SizeCase{22, 80, 22, "80x22"}, SizeCase{30, 70, 30, "70x30"},
                             SizeCase{25, 79, 25, "79x25"}}) {
        SCOPED_TRACE(c.size);
        pty::pty_resize(c.rows, c.columns);
        std::raise(SIGWINCH);
        terminal = std::make_unique<TerminalScreen>(c.rows, c.columns);
        wait_and_show();
        const std::string expected = (notice + c.size).substr(0, static_cast<std::size_t>(c.columns - 1));
        EXPECT_EQ(terminal->row_text(c.notice_row), expected);
        EXPECT_EQ(platform::console_rows(), 25);
        if (c.rows == 22) {
            EXPECT_EQ(terminal->row_text(21), "");
            EXPECT_EQ(terminal->row_text(1), "");
        }
    }

    // A change below the notice leaves it in place.
    platform::console_gotoxy(1, 25);
    platform::console_write("status again!");
    wait_and_show();
    EXPECT_EQ(terminal->row_text(25), (notice + "79x25").substr(0, 78));

    // Large enough again: the notice goes and the rows under it come back.
    pty::pty_resize(25, 80);
    std::raise(SIGWINCH);
    terminal = std::make_unique<TerminalScreen>(25, 80);
    wait_and_show();
    EXPECT_EQ(terminal->row_text(24), "row 24");
    EXPECT_EQ(terminal->row_text(25), "status again!");
}

TEST_F(SysopTerminalTest, AResizeIsDrawnInFullAndANarrowTerminalShowsTheLeftPart)
{
    attach(25, 80);
    platform::console_write(std::string(40, 'L') + std::string(40, 'R'));
    platform::console_gotoxy(1, 25);
    platform::console_write("bottom");
    wait_and_show();

    pty::pty_resize(30, 60);
    std::raise(SIGWINCH);
    terminal = std::make_unique<TerminalScreen>(30, 60);  // knows nothing drawn before
    wait_and_show();
    EXPECT_EQ(terminal->row_text(1), std::string(40, 'L') + std::string(20, 'R'));
    EXPECT_EQ(terminal->row_text(25), "bottom");
    EXPECT_EQ(terminal->row_text(26), "");
    EXPECT_EQ(platform::console_rows(), 25);  // fixed at start

    // A terminal that is not the controlling one sends no signal: its size
    // is looked at again while the door waits.
    pty::pty_resize(25, 100);
    terminal = std::make_unique<TerminalScreen>(25, 100);
    platform::advance_test_clock(300);
    wait_and_show();
    EXPECT_EQ(terminal->row_text(1), std::string(40, 'L') + std::string(40, 'R'));
    EXPECT_EQ(terminal->row_text(25), "bottom");
}

TEST_F(SysopTerminalTest, TypedKeysBecomeThePcsKeyCodes)
{
    attach(25, 80);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x1bOP", ext(0x3B)},          // F1
        {"\x1b[1;2R", ext(0x56)},       // Shift-F3
        {"\x1bx", ext(0x2D)},           // Alt-X
        {"\x1b[A", ext(0x48)},          // Up
        {"\x1b[B", ext(0x50)},          // Down
        {"\x1b[D", ext(0x4B)},          // Left
        {"\x1b[C", ext(0x4D)},          // Right
        {"\x1b[5~", ext(0x49)},         // PgUp
        {"Hello\r", "Hello\r"},
        {"\x7f", "\b"},
        {"\x1b[23~", ext(0x85)},        // F11 on xterm, not Shift-F1
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(keys_typed(typed, expected.size()), expected);
    }
    EXPECT_TRUE(platform::console_has_terminal());
}

TEST_F(SysopTerminalTest, EscAloneIsTheEscKeyOnceTheDelayHasPassed)
{
    attach(25, 80);
    ASSERT_TRUE(pty::pty_type("\x1b"));
    ASSERT_TRUE(pty::pty_wait_typed());
    EXPECT_FALSE(platform::console_key_pressed());  // may still become a sequence
    platform::advance_test_clock(platform::escape_delay_ms);
    ASSERT_TRUE(platform::console_key_pressed());
    EXPECT_EQ(platform::console_read_key(), 0x1B);
    EXPECT_FALSE(platform::console_key_pressed());
}

TEST_F(SysopTerminalTest, OnTheLinuxConsoleShiftF1ComesAsF11)
{
    attach(25, 80, "linux");
    EXPECT_EQ(keys_typed("\x1b[23~", 2), ext(0x54));
    EXPECT_EQ(keys_typed("\x1b[[A", 2), ext(0x3B));

    // Eight colours: bright ones bold, grey on black as the console's own.
    platform::console_set_text_attr(0x1E);
    platform::console_write("Y");
    platform::console_set_text_attr(0x07);
    platform::console_write("g");
    wait_and_show();
    const auto yellow = terminal->cell(1, 1);
    EXPECT_EQ(yellow.fg, 3);
    EXPECT_EQ(yellow.bg, 4);
    EXPECT_TRUE(yellow.bold);
    EXPECT_FALSE(terminal->cell(2, 1).bold);
}

TEST_F(SysopTerminalTest, AnIdleWaitTakesTheKeysThatWokeIt)
{
    attach(25, 80);
    platform::use_host_clock();  // a real time slice: poll on the terminal
    ASSERT_TRUE(pty::pty_type("q"));
    ASSERT_TRUE(pty::pty_wait_typed());
    platform::desqview_release_slice();
    EXPECT_FALSE(pty::pty_typed_pending());  // read during the slice
    ASSERT_TRUE(platform::console_key_pressed());
    EXPECT_EQ(platform::console_read_key(), 'q');
}

TEST_F(SysopTerminalTest, GivesTheTerminalBackAtTheEndAndFromAFatalSignal)
{
    const pty::PtyModes cooked{true, true, true};
    attach(25, 80);
    wait_and_show();
    EXPECT_TRUE(terminal->alternate_screen());
    const pty::PtyModes raw = pty::pty_modes();
    EXPECT_FALSE(raw.echo || raw.canonical || raw.signals);

    platform::console_restore_terminal();
    show();
    EXPECT_FALSE(terminal->alternate_screen());
    EXPECT_TRUE(terminal->cursor_visible());
    EXPECT_EQ(pty::pty_modes().echo, cooked.echo);
    EXPECT_EQ(pty::pty_modes().canonical, cooked.canonical);
    EXPECT_EQ(pty::pty_modes().signals, cooked.signals);
    EXPECT_FALSE(platform::console_has_terminal());
    platform::console_write("after");
    platform::wait_ms(0);
    EXPECT_EQ(pty::pty_output(), "");  // kept in memory only

    attach(25, 80);
    platform::bios_set_cursor(1, 26);
    wait_and_show();
    EXPECT_FALSE(terminal->cursor_visible());
    platform::restore_console_from_signal();
    show();
    EXPECT_FALSE(terminal->alternate_screen());
    EXPECT_TRUE(terminal->cursor_visible());
    EXPECT_TRUE(pty::pty_modes().echo);
    EXPECT_TRUE(pty::pty_modes().canonical);
}

TEST_F(SysopTerminalTest, AChildGetsTheTerminalAndItIsRedrawnAfter)
{
    attach(25, 80);
    platform::console_write("\r\nType EXIT to return to KAYSTASH\r\n");
    wait_and_show();
    platform::use_host_exec();
    EXPECT_EQ(platform::run_command_processor("", "/c true"), 0);

    const std::string drawn = pty::pty_output();
    // The screen's text written plainly, for the shell to go on below it.
    const auto text_at = drawn.find("Type EXIT to return to KAYSTASH");
    ASSERT_NE(text_at, std::string::npos) << ::testing::PrintToString(drawn);
    terminal->feed(drawn.substr(0, text_at));
    EXPECT_FALSE(terminal->alternate_screen());  // the child had the normal screen
    terminal = std::make_unique<TerminalScreen>(25, 80);
    terminal->feed(drawn.substr(text_at));
    EXPECT_TRUE(terminal->alternate_screen());
    EXPECT_EQ(terminal->row_text(2), "Type EXIT to return to KAYSTASH");  // drawn again in full
    EXPECT_FALSE(pty::pty_modes().echo);
}

TEST_F(SysopTerminalTest, AHungUpTerminalLeavesTheScreenInMemory)
{
    attach(25, 80);
    pty::pty_hang_up();
    EXPECT_FALSE(platform::console_key_pressed());
    EXPECT_FALSE(platform::console_has_terminal());
    EXPECT_EQ(platform::console_read_key(), 0);  // no terminal to wait on
    platform::console_write("still here");
    platform::wait_ms(0);
    EXPECT_EQ(platform::console_row_text(1).substr(0, 10), "still here");
}

TEST_F(SysopTerminalTest, NoTerminalIsTakenThatCannotServe)
{
    const std::string slave = pty::pty_open(25, 80);
    ASSERT_FALSE(slave.empty());
    std::random_device seed;
    const auto plain_file =
        std::filesystem::temp_directory_path() / ("console-test-not-a-tty-" + std::to_string(seed()));
    std::ofstream(plain_file) << "x";
    struct Refusal {
        std::string sysop_tty;
        std::string comdev;
        std::string type;
        std::string message;
    };
    const std::vector<Refusal> cases = {
        {"/nonexistent/tty", "-", "xterm", "SYSOP_TTY /nonexistent/tty: No such file or directory"},
        {plain_file.string(), "-", "xterm", "is not a terminal"},
        {slave, slave, "xterm", "is the caller's line"},
        {slave, "telnet:" + slave, "xterm", "is the caller's line"},
        {slave, "-", "no-such-terminal-type", "unknown terminal type no-such-terminal-type"},
    };
    for (const Refusal& c : cases) {
        platform::use_test_platform();
        platform::set_test_env("SYSOP_TTY", c.sysop_tty);
        platform::set_test_env("COMDEV", c.comdev);  // standard input/output are the caller's
        platform::set_test_env("SYSOP_TERM", c.type);
        ::testing::internal::CaptureStderr();
        platform::use_host_console();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(platform::console_has_terminal()) << c.sysop_tty;
        EXPECT_EQ(platform::console_rows(), 25);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    std::filesystem::remove(plain_file);
}

}  // namespace
