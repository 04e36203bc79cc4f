#include "platform/screen/console.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    // A new console also drops keys still waiting, so nothing typed for one test reaches the next.
    void SetUp() override { platform::use_test_console(25); }

    // A row's text with trailing blanks removed.
    static std::string row(int number)
    {
        // Trimming makes a blank row and a row outside the screen both come out as "". Tests that
        // care about the full 80 columns, or about that difference, call console_row_text
        // directly.
        std::string text = platform::console_row_text(number);
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }

    static void expect_cursor(int column, int row_number)
    {
        // These are screen positions even when a window is set; console_wherex and console_wherey
        // give the position within the window.
        EXPECT_EQ(platform::console_cursor_column(), column);
        EXPECT_EQ(platform::console_cursor_row(), row_number);
    }
};

TEST_F(ConsoleTest, StartsBlankWithTwentyFiveRowsAndTheVgaAnswers)
{
    EXPECT_EQ(platform::console_rows(), 25);
    EXPECT_EQ(platform::console_row_text(1), std::string(80, ' '));
    EXPECT_EQ(platform::console_cell(80, 25).attr, 0x07);
    EXPECT_EQ(platform::console_text_attr(), 0x07);
    expect_cursor(1, 1);
    EXPECT_EQ(platform::bios_ega_info() & 0x08, 0);
    EXPECT_EQ(platform::bios_font_info(0xAA), 24);
    EXPECT_EQ(platform::video_mode(), 3);

    // The row count is held between 24 and 60, so 10 becomes 24 and 99 becomes 60. bios_font_info
    // answers with the last row counted from 0: 49 for 50 rows.
    platform::use_test_console(50);
    EXPECT_EQ(platform::console_rows(), 50);
    EXPECT_EQ(platform::bios_font_info(24), 49);
    platform::use_test_console(10);
    EXPECT_EQ(platform::console_rows(), 24);
    platform::use_test_console(99);
    EXPECT_EQ(platform::console_rows(), 60);
}

TEST_F(ConsoleTest, WritesWithTheAttributeAndActsOnControlBytes)
{
    platform::console_set_text_attr(0x1E);
    // After "abc" the cursor is at column 4. BS takes it to 3, where X replaces c, and CR takes it
    // to 1, where Y replaces a.
    platform::console_write("abc\bX\rY\n");
    EXPECT_EQ(row(1), "YbX");
    EXPECT_EQ(platform::console_cell(1, 1).attr, 0x1E);
    expect_cursor(2, 2);  // LF goes a row down and leaves the column
    platform::console_write("  \n");
    expect_cursor(4, 3);
    platform::console_write("\r\b\bq\a\a");
    EXPECT_EQ(row(3), "q");      // BS stops at the first column; BEL writes nothing
    // Had either BEL been written as a character, it would stand here, right after the q.
    EXPECT_EQ(platform::console_cell(2, 3).ch, ' ');
    EXPECT_EQ(platform::console_bell_count(), 2);
}

TEST_F(ConsoleTest, WrapsAtTheRightEdgeAndScrollsAtTheBottom)
{
    platform::console_write(std::string(80, 'a'));
    expect_cursor(1, 2);  // the wrap follows the 80th column at once
    platform::console_write("bc");
    EXPECT_EQ(row(2), "bc");

    platform::console_gotoxy(1, 25);
    platform::console_set_text_attr(0x47);
    // The text ends at column 5 of the bottom row, so LF has no row to go to: the screen moves up
    // and the cursor stays where it is.
    platform::console_write("last\n");
    expect_cursor(5, 25);
    EXPECT_EQ(row(24), "last");
    EXPECT_EQ(row(1), "bc");       // the top row went
    EXPECT_EQ(row(25), "");
    EXPECT_EQ(platform::console_cell(1, 25).attr, 0x47);  // the new row in the text attribute
}

// The caller's window is as wide as the screen with the status rows below
// it: many scrolls, more than it has rows, keep its lines in order, the new
// rows blank in their attribute, and the rows below where they were.
TEST_F(ConsoleTest, AFullWidthWindowScrollsItsOwnRowsOnly)
{
    platform::console_gotoxy(1, 24);
    platform::console_write("status one");
    platform::console_gotoxy(1, 25);
    platform::console_write("status two");
    platform::console_window(1, 1, 80, 23);
    for (int line = 1; line <= 60; ++line) {
        platform::console_set_text_attr(static_cast<std::uint8_t>(line));
        platform::console_write("\r\nline " + std::to_string(line));
    }
    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(row(r), "line " + std::to_string(37 + r)) << "row " << r;
        EXPECT_EQ(platform::console_cell(80, r).attr, 37 + r) << "row " << r;  // blanked before its text came
    }
    EXPECT_EQ(row(24), "status one");
    EXPECT_EQ(row(25), "status two");
}

TEST_F(ConsoleTest, WindowHoldsTheCursorWrapAndScroll)
{
    for (int r = 1; r <= 10; ++r) {
        platform::console_gotoxy(1, r);
        platform::console_write(std::string(80, '.'));
    }
    platform::console_window(11, 5, 20, 7);
    expect_cursor(11, 5);
    EXPECT_EQ(platform::console_wherex(), 1);
    EXPECT_EQ(platform::console_wherey(), 1);
    platform::console_clear_window();
    platform::console_write("0123456789ABCDE");  // wraps at column 20
    // The 14 characters from offset 8 are columns 9 to 22: the ten of the window with two
    // untouched dots on either side.
    EXPECT_EQ(platform::console_row_text(5).substr(8, 14), "..0123456789..");
    EXPECT_EQ(platform::console_row_text(6).substr(8, 14), "..ABCDE     ..");
    EXPECT_EQ(platform::console_wherex(), 6);
    EXPECT_EQ(platform::console_wherey(), 2);

    // Positions count from the window's corner at (11, 5), so (3, 3) is column 13, row 7 of the
    // screen.
    platform::console_gotoxy(3, 3);
    expect_cursor(13, 7);
    platform::console_gotoxy(11, 1);   // outside the window: ignored
    platform::console_gotoxy(1, 4);
    platform::console_gotoxy(0, 1);
    expect_cursor(13, 7);

    // LF keeps the column, so after the scroll z lands in the window's fifth column, just right of
    // where xy ended.
    platform::console_write("xy\nz");   // scrolls the window only
    EXPECT_EQ(platform::console_row_text(5).substr(8, 14), "..ABCDE     ..");
    EXPECT_EQ(platform::console_row_text(6).substr(8, 14), "..  xy      ..");
    EXPECT_EQ(platform::console_row_text(7).substr(8, 14), "..    z     ..");
    EXPECT_EQ(row(4), std::string(80, '.'));
    EXPECT_EQ(row(8), std::string(80, '.'));
}

TEST_F(ConsoleTest, WindowIsClampedToTheScreenAndAnEmptyOneIgnored)
{
    platform::console_window(0, -3, 200, 99);
    platform::console_gotoxy(80, 25);
    expect_cursor(80, 25);
    // The ignored call must leave this window in force: (6, 6) within it is column 10, row 8.
    platform::console_window(5, 3, 10, 8);
    platform::console_window(30, 5, 20, 5);  // right of its right edge: ignored
    platform::console_gotoxy(6, 6);
    expect_cursor(10, 8);
}

TEST_F(ConsoleTest, ClearsTheWindowAndToTheEndOfTheLineInIt)
{
    platform::console_write(std::string(80 * 3, '#'));
    platform::console_window(5, 1, 10, 2);
    // Column 3 of a window starting at 5 is screen column 7, so the clearing covers 7 to 10 and
    // stops before 11.
    platform::console_gotoxy(3, 1);
    platform::console_set_text_attr(0x70);
    platform::console_clear_eol();
    expect_cursor(7, 1);
    EXPECT_EQ(row(1), "######    " + std::string(70, '#'));
    EXPECT_EQ(platform::console_cell(7, 1).attr, 0x70);
    EXPECT_EQ(platform::console_cell(11, 1).attr, 0x07);

    platform::console_clear_window();
    expect_cursor(5, 1);
    EXPECT_EQ(row(2), "####      " + std::string(70, '#'));
    EXPECT_EQ(row(3), std::string(80, '#'));
    EXPECT_EQ(platform::console_cell(5, 2).attr, 0x70);
}

TEST_F(ConsoleTest, BiosCursorGoesAnywhereUpToOneRowBelowTheScreen)
{
    platform::console_window(1, 1, 80, 23);
    platform::bios_set_cursor(1, 26);
    expect_cursor(1, 26);
    platform::bios_set_cursor(90, 40);
    expect_cursor(80, 26);
    platform::bios_set_cursor(40, 24);   // outside the window too
    expect_cursor(40, 24);
    // Writing brings the cursor back inside the window first.
    platform::console_write("w");
    // Only the row had to change: 24 is pulled up to 23, the window's last, and column 40 is kept.
    EXPECT_EQ(platform::console_cell(40, 23).ch, 'w');
    EXPECT_EQ(row(24), "");
}

TEST_F(ConsoleTest, KeysComeInTheOrderPushedWithExtendedKeysAsZeroAndScanCode)
{
    EXPECT_FALSE(platform::console_key_pressed());
    // The length is given because the zero byte would otherwise end the string after "a".
    platform::test_push_keys(std::string("a\0;", 3));  // "a", then F1 (scan code 3Bh)
    EXPECT_TRUE(platform::console_key_pressed());
    EXPECT_EQ(platform::console_read_key(), 'a');
    EXPECT_EQ(platform::console_read_key(), 0);
    EXPECT_EQ(platform::console_read_key(), 0x3B);
    EXPECT_FALSE(platform::console_key_pressed());
    // Reading with no key waiting returns 0 at once. That is also the first byte of an extended
    // key, so console_key_pressed has to be asked first to tell them apart.
    EXPECT_EQ(platform::console_read_key(), 0);
    platform::test_push_keys("x");
    platform::use_test_console();
    EXPECT_FALSE(platform::console_key_pressed());
}

TEST_F(ConsoleTest, ReadingOutsideTheScreenGivesNothing)
{
    EXPECT_EQ(platform::console_row_text(0), "");
    EXPECT_EQ(platform::console_row_text(26), "");
    EXPECT_EQ(platform::console_cell(81, 1).ch, ' ');
    EXPECT_EQ(platform::console_cell(1, 0).attr, 0x07);
}

}  // namespace

namespace {

struct Snapshot {
    std::vector<platform::ScreenCell> cells;
    int column = 0;
    int row = 0;
    int bells = 0;
    std::uint8_t attr = 0;
};

Snapshot snapshot()
{
    Snapshot s;
    for (int row = 1; row <= platform::console_rows(); ++row) {
        for (int column = 1; column <= platform::console_columns; ++column) {
            s.cells.push_back(platform::console_cell(column, row));
        }
    }
    s.column = platform::console_cursor_column();
    s.row = platform::console_cursor_row();
    s.bells = platform::console_bell_count();
    s.attr = platform::console_text_attr();
    return s;
}

// A burst of caller output as the local screen's interpreter hands it over:
// runs of text, each in its attribute.
struct Piece {
    std::uint8_t attr;
    std::string text;
};

// The screen after the burst, written in one go (the console keeps only
// what can still show of it) or with a settle after every piece (every
// byte goes into the cells).
struct Window {
    int left = 1;
    int right = 80;
    int bottom = 25;
};

Snapshot after(const std::vector<Piece>& burst, bool settle_each, Window window)
{
    platform::use_test_console(25);
    platform::console_write("an old screen's text in every row, to be scrolled away or not\r\n");
    for (int i = 0; i < 23; ++i) {
        platform::console_write("old row ................................................\r\n");
    }
    platform::console_window(window.left, 1, window.right, window.bottom);
    platform::console_gotoxy(7, 3);
    for (const Piece& piece : burst) {
        platform::console_set_text_attr(piece.attr);
        if (!settle_each) {
            platform::console_write(piece.text);
            continue;
        }
        // In pieces too short to skip any of.
        for (std::size_t at = 0; at < piece.text.size(); at += 40) {
            platform::console_write(std::string_view(piece.text).substr(at, 40));
            platform::console_settle();
        }
    }
    return snapshot();
}

}  // namespace

// What a burst leaves on the screen is the same whether every byte of it
// went into the cells or only the part that stays visible did: lines in
// colours, long lines that wrap, lines without a CR, a bell or a backspace
// early on, a burst shorter than the window, a window above status rows.
TEST(ConsoleBursts, LeaveTheScreenAsEveryByteWould)
{
    const auto lines = [](int count, const std::string& end, std::size_t width) {
        std::vector<Piece> burst;
        for (int i = 0; i < count; ++i) {
            const auto attr = static_cast<std::uint8_t>(0x07 + (i % 5) * 0x11);
            std::string text = "line " + std::to_string(i) + " ";
            text.append(width > text.size() ? width - text.size() : 0, static_cast<char>('a' + i % 26));
            burst.push_back(Piece{attr, text});
            burst.push_back(Piece{0x0E, end});
        }
        return burst;
    };
    struct Case {
        const char* what;
        std::vector<Piece> burst;
        int window_bottom;
        int window_left = 1;
        int window_right = 80;
    };
    std::vector<Case> cases = {
        {"lines in colours", lines(400, "\r\n", 60), 25},
        {"lines that wrap", lines(300, "\r\n", 150), 25},
        {"line feeds without CR", lines(300, "\n", 30), 25},
        {"a short burst", lines(10, "\r\n", 40), 25},
        {"a window above the status rows", lines(400, "\r\n", 70), 23},
        {"exactly twice the window", lines(50, "\r\n", 20), 25},
        {"just enough to scroll the window away", lines(24, "\r\n", 20), 25},
        {"a burst that starts near the top", lines(40, "\r\n", 20), 25},
    };
    // Text without a line end wraps at the window's edge: each wrap is a
    // line feed, from wherever the cursor stood.
    cases.push_back({"no line ends at all", lines(200, "", 77), 25});
    cases.push_back({"no line ends, a backspace and a CR on the way", lines(200, "\b\b", 61), 25});
    std::vector<Piece> one_run = {Piece{0x1E, std::string(40000, 'x') + "the end"}};
    cases.push_back({"one run of 40,000 bytes", one_run, 25});
    std::vector<Piece> late_cr = lines(200, "", 90);
    late_cr[380].text += "\r";
    cases.push_back({"a CR late in unbroken text", late_cr, 25});
    cases.push_back({"no line ends in a narrow window", lines(200, "", 53), 20, 11, 47});
    cases.push_back({"lines in a narrow window", lines(300, "\r\n", 29), 22, 5, 60});
    // The cursor where a line with a CR inside it ended carries on into the
    // lines without one that follow.
    std::vector<Piece> carried = lines(300, "\r\n", 40);
    carried.push_back(Piece{0x1F, "overprinted\rabc\n"});
    for (int i = 0; i < 25; ++i) {
        carried.push_back(Piece{0x07, "x\n"});
    }
    cases.push_back({"LFs alone after a line with a CR inside", carried, 25});
    std::vector<Piece> early_bell = lines(300, "\r\n", 40);
    early_bell[3].text += "\a\b\bX";
    cases.push_back({"a bell and backspaces early", early_bell, 25});
    std::vector<Piece> late_bell = lines(300, "\r\n", 40);
    late_bell[590].text += "\a";
    cases.push_back({"a bell near the end", late_bell, 25});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
                const Window window{c.window_left, c.window_right, c.window_bottom};
        const Snapshot every_byte = after(c.burst, true, window);
        const Snapshot at_once = after(c.burst, false, window);
        EXPECT_EQ(at_once.column, every_byte.column);
        EXPECT_EQ(at_once.row, every_byte.row);
        EXPECT_EQ(at_once.bells, every_byte.bells);
        EXPECT_EQ(at_once.attr, every_byte.attr);
        ASSERT_EQ(at_once.cells.size(), every_byte.cells.size());
        for (std::size_t i = 0; i < at_once.cells.size(); ++i) {
            ASSERT_EQ(at_once.cells[i].ch, every_byte.cells[i].ch) << "cell " << i;
            ASSERT_EQ(at_once.cells[i].attr, every_byte.cells[i].attr) << "cell " << i;
        }
    }
}
