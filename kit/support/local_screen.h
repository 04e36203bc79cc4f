// The node's local screen: the standard output becomes a screen device
// that understands the ANSI sequences the caller is sent, so the sysop sees
// what the caller sees. Also the window, cursor and colour operations the
// status line and chat use.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dorvex {

struct TextFile;

// The caller's area is rows 1 to window_bottom; the two rows below it are
// the sysop's status line.
extern std::uint8_t window_bottom;
extern bool direct_video;

struct AnsiState {
    bool inside = false;
    std::array<std::uint8_t, 10> parameters{};
    std::uint8_t count = 0;
    std::uint8_t number = 0;  // a byte: it wraps above 255
    bool digits_seen = false;
};
extern AnsiState ansi_state;
extern std::uint8_t ansi_fg;
extern std::uint8_t ansi_bg;
struct CursorPosition {
    int column = 1;
    int line = 1;
};
extern CursorPosition saved_cursor;
// Set whenever a sequence positions the cursor; paging reads and clears it.
extern bool cursor_moved;
extern std::uint8_t saved_attribute;

// The standard output's in-out, flush and close function.
std::uint16_t local_write(TextFile& file);

// Writes what the caller is sent to the local screen (through the
// standard output, so its sequences are interpreted).
void show_caller_output(std::string_view text);
// Text for the sysop's eyes only: the local screen, never the caller.
void local_text(std::string_view text);

// The window is the whole screen, status rows included.
void full_window();
// The window is rows 1 to last_line, the caller's area.
void caller_window(int last_line);
// Puts the cursor at column and line of the window, from 1.
void local_gotoxy(int column, int line);
// The cursor's column in the window, from 1.
int local_where_x();
// The cursor's row in the window, from 1.
int local_where_y();
// Clears the window and puts the cursor at its top left.
void local_clear_window();
// Clears from the cursor to the end of its row.
void local_clear_eol();
// Hides the cursor.
void hide_cursor();
// Light gray on black.
void normal_colours();
// Black on light gray, as the status line is drawn.
void reverse_colours();
// Reverse colours, blinking.
void blink_reverse_colours();
// The console's colour rules: a text colour above 15 keeps its low four
// bits and blinks; a background keeps its low three bits.
void text_colour(int colour);
// Sets the background colour of what follows.
void text_background(int colour);
// Keeps the current text attribute, for restore_attr.
void save_attr();
// Brings back the attribute save_attr kept.
void restore_attr();
// True when a key is waiting at the local keyboard.
bool local_key_pressed();
// The next local key: a character, or 0 followed on the next call by an
// extended key's scan code.
std::uint8_t local_read_key();
// The row count less one: the last row the caller's output can use.
int local_row_limit();

// The unit's start values: the screen as the console has it (init_units runs
// it).
void init_local_screen();

}  // namespace dorvex
