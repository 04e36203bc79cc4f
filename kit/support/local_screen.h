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

void full_window();
void caller_window(int last_line);
void local_gotoxy(int column, int line);
int local_where_x();
int local_where_y();
void local_clear_window();
void local_clear_eol();
void hide_cursor();
void normal_colours();
void reverse_colours();
void blink_reverse_colours();
// The console's colour rules: a text colour above 15 keeps its low four
// bits and blinks; a background keeps its low three bits.
void text_colour(int colour);
void text_background(int colour);
void save_attr();
void restore_attr();
bool local_key_pressed();
std::uint8_t local_read_key();
// The row count less one: the last row the caller's output can use.
int local_row_limit();

void init_local_screen();

}  // namespace dorvex
