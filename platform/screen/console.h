// The text console: the PC's 80-column text screen with a window, a cursor
// and a text attribute, in the manner of the BIOS and of direct video
// writes, and its keyboard. The screen is kept as cells (a CP437 character
// and a PC attribute each), which a renderer draws on the sysop's terminal
// when there is one; tests read the cells back.
//
// Coordinates are 1-based. Window coordinates are absolute; the cursor
// calls work inside the window, as the console units of the time did.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/pc_colours.h"

namespace platform {

inline constexpr int console_columns = 80;

struct ScreenCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
};

// Rows of the screen: the sysop terminal's (24 to 60), 25 without one.
int console_rows();
// The EGA information byte at 0040:0087; bit 3 clear means an EGA or VGA
// is the active display.
std::uint8_t bios_ega_info();
// INT 10h AX=1130h BH=0: returns DL, the screen's last row number (rows - 1);
// dl_in is what DL held before the call.
std::uint8_t bios_font_info(std::uint8_t dl_in);
// The video mode: 3 for colour text, 7 for a monochrome adapter.
std::uint8_t video_mode();

void console_window(int left, int top, int right, int bottom);
void console_gotoxy(int column, int row);       // in the window; outside it, ignored
int console_wherex();                           // in the window
int console_wherey();
std::uint8_t console_text_attr();
void console_set_text_attr(std::uint8_t attr);
// Writes bytes at the cursor with the text attribute. CR goes to the
// window's first column, LF a row down, BS a column back (not past the
// first), BEL sounds (on the sysop's terminal, when there is one); other
// bytes are characters. Writing wraps at the window's right edge and
// scrolls the window at its bottom.
void console_write(std::string_view bytes);
// What console_write took goes into the cells now. Every other look at the
// screen or change to it does this first; the sysop's terminal before it
// draws.
void console_settle();
void console_clear_window();                    // with the text attribute, cursor home
void console_clear_eol();
void console_set_direct_video(bool direct);     // kept; the host draws the same either way
// INT 10h function 02h, page 0: the cursor anywhere on the screen,
// including one row below it, which hides it.
void bios_set_cursor(int column, int row);

// The keyboard. An extended key reads as 0 followed by its scan code.
// Reading with no key waiting waits for one at the sysop's terminal; with
// no terminal it answers 0 with no scan code behind it.
bool console_key_pressed();
std::uint8_t console_read_key();

// Whether a sysop terminal shows the screen; without one the kit's own
// lines are also copied to standard error, where a host's log keeps them.
bool console_has_terminal();
void console_log_copy(std::string_view bytes);
// Why no sysop terminal shows the screen ("standard output is not a
// terminal", "SYSOP_TTY /dev/pts/9 could not be used", ...); empty while
// one does.
std::string console_absence();

// Reading the screen back.
ScreenCell console_cell(int column, int row);   // absolute
std::string console_row_text(int row);          // the 80 characters of a row
int console_cursor_column();                    // absolute
int console_cursor_row();
int console_bell_count();                       // BELs written so far

// The host console: the sysop's terminal when there is one (its rows,
// 24 to 60, fixed from then on), else 25 rows kept in memory only.
void use_host_console();
// Gives the sysop's terminal back as it was found (also done at exit); the
// screen is kept in memory only from then on.
void console_restore_terminal();
// From a fatal signal's handler: the terminal's modes and normal screen
// back, with async-signal-safe calls only.
void restore_console_from_signal();

// Test console: no terminal, the given number of rows, keys queued by the
// test.
void use_test_console(int row_count = 25);
void test_push_keys(std::string_view bytes);
// Keys that arrive once the test clock has moved on by ms.
void test_push_keys_after(std::uint32_t ms, std::string_view bytes);
// What console_log_copy received in a test.
std::string& test_log_copy();

}  // namespace platform
