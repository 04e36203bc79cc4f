#include "kit/support/local_screen.h"

#include "kit/support/text_file.h"
#include "platform/screen/console.h"
#include "platform/host/environment.h"

namespace dorvex {

std::uint8_t window_bottom = 23;
bool direct_video = true;
AnsiState ansi_state;
std::uint8_t ansi_fg = 7;
std::uint8_t ansi_bg = 0;
CursorPosition saved_cursor;
bool cursor_moved = false;
std::uint8_t saved_attribute = 0;

namespace {

constexpr char esc = '\x1b';

// True while output_text mirrors the caller's output: the kit's own lines
// (warnings, DOS errors, the fatal report) are the ones that also go to
// the host's log when no sysop terminal shows them.
bool echoing_caller = false;

void screen_text(std::string_view text)
{
    if (text.empty()) {
        return;
    }
    platform::console_write(text);
    if (!echoing_caller && !platform::console_has_terminal()) {
        platform::console_log_copy(text);
    }
}

void move_to(int column, int line)
{
    local_gotoxy(column, line);
    cursor_moved = true;
}

void select_colours()
{
    const std::uint8_t attribute = platform::console_text_attr();
    bool bold = (attribute & 0x08) != 0;
    bool blink = (attribute & 0x80) != 0;
    for (std::size_t i = 0; i < ansi_state.count; ++i) {
        const std::uint8_t n = ansi_state.parameters[i];
        if (n == 0) {
            ansi_fg = 7;
            ansi_bg = 0;
            bold = false;
            blink = false;
        } else if (n == 1) {
            bold = true;
        } else if (n == 5) {
            blink = true;
        } else if (n >= 30 && n <= 37) {
            ansi_fg = platform::pc_ansi_colour[n - 30U];
        } else if (n >= 40 && n <= 47) {
            ansi_bg = platform::pc_ansi_colour[n - 40U];
        }
    }
    auto result = static_cast<std::uint8_t>(ansi_fg + 16 * ansi_bg);
    if (ansi_bg != 0 && platform::video_mode() == 7) {
        result &= 0xF0;  // reverse video on a monochrome screen
    }
    if (bold) {
        result = static_cast<std::uint8_t>(result + 0x08);
    }
    if (blink) {
        result = static_cast<std::uint8_t>(result + 0x80);
    }
    platform::console_set_text_attr(result);
}

void execute(char letter)
{
    const int p1 = ansi_state.parameters[0];
    const int p2 = ansi_state.parameters[1];
    // The cursor is read only by the sequences that move from it: a colour
    // leaves the local screen's waiting output where it is.
    const auto x = [] { return local_where_x(); };
    const auto y = [] { return local_where_y(); };
    switch (letter) {
    case 'A':
        move_to(x(), y() - p1);
        break;
    case 'B':
        move_to(x(), y() + p1);
        break;
    case 'C':
        move_to(x() + p1, y());
        break;
    case 'D':
        move_to(x() - p1, y());
        break;
    case 'H':
    case 'f':
        move_to(p2, p1);
        break;
    case 'J':
        local_clear_window();
        break;
    case 'K':
        local_clear_eol();
        break;
    case 'm':
        select_colours();
        break;
    case 's':
        saved_cursor = CursorPosition{x(), y()};
        break;
    case 'u':
        move_to(saved_cursor.column, saved_cursor.line);
        break;
    default:
        break;
    }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Parses from s[at] while inside a sequence; returns where parsing stopped.
std::size_t parse(std::string_view s, std::size_t at)
{
    while (ansi_state.inside && at < s.size()) {
        const char c = s[at++];
        if (c >= '0' && c <= '9') {
            ansi_state.number = static_cast<std::uint8_t>(ansi_state.number * 10 + (c - '0'));
            ansi_state.digits_seen = true;
        } else if (c == ';') {
            if (ansi_state.count < 10) {
                ++ansi_state.count;
                if (ansi_state.digits_seen) {
                    ansi_state.parameters[ansi_state.count - 1U] = ansi_state.number;
                    ansi_state.digits_seen = false;
                }
                ansi_state.number = 0;
            }
        } else if (is_letter(c)) {
            if (ansi_state.count < 10 && ansi_state.digits_seen) {
                ++ansi_state.count;
                ansi_state.parameters[ansi_state.count - 1U] = ansi_state.number;
            }
            execute(c);
            ansi_state.inside = false;
        }
    }
    return at;
}

void interpret(std::string_view s)
{
    std::size_t at = 0;
    if (ansi_state.inside) {
        at = parse(s, 0);
    }
    while (at < s.size()) {
        const std::size_t escape = s.find(esc, at);
        if (escape == std::string_view::npos) {
            screen_text(s.substr(at));
            return;
        }
        screen_text(s.substr(at, escape - at));
        ansi_state.parameters.fill(1);
        ansi_state.count = 0;
        ansi_state.number = 0;
        ansi_state.digits_seen = false;
        ansi_state.inside = true;
        // The byte after ESC (normally "[") is skipped unread.
        at = parse(s, std::min(escape + 2, s.size()));
    }
}

std::uint16_t local_open(TextFile& file) { return open_output_device(file, local_write); }

}  // namespace

std::uint16_t local_write(TextFile& file)
{
    if (file.buffer_position > 0) {
        interpret(std::string_view(reinterpret_cast<const char*>(file.buffer), file.buffer_position));
        file.buffer_position = 0;
    }
    return 0;
}

// write_text flushes the standard output at its end: no flush_text after it.
void show_caller_output(std::string_view text)
{
    echoing_caller = true;
    if (std_output.mode == TextMode::output && std_output.buffer_position == 0 && std_output.buffer_size > 0 &&
        std_output.inout_function == local_write && std_output.flush_function == local_write) {
        // What write_text does here, without the copy: each bufferful as it
        // fills, the rest at the flush, all to the interpreter.
        const std::size_t bufferful = std_output.buffer_size;
        while (text.size() > bufferful) {
            interpret(text.substr(0, bufferful));
            text.remove_prefix(bufferful);
        }
        interpret(text);
    } else {
        write_text(std_output, text);
    }
    echoing_caller = false;
    check_io();
}

void local_text(std::string_view text)
{
    write_text(std_output, text);
    check_io();
}

void full_window() { platform::console_window(1, 1, 80, window_bottom + 2); }

void caller_window(int last_line) { platform::console_window(1, 1, 80, last_line); }

void local_gotoxy(int column, int line) { platform::console_gotoxy(column < 1 ? 1 : column, line < 1 ? 1 : line); }

int local_where_x() { return platform::console_wherex(); }

int local_where_y() { return platform::console_wherey(); }

void local_clear_window() { platform::console_clear_window(); }

void local_clear_eol() { platform::console_clear_eol(); }

void hide_cursor() { platform::bios_set_cursor(1, window_bottom + 3); }

void text_colour(int colour)
{
    const std::uint8_t attribute = platform::console_text_attr();
    auto foreground = static_cast<std::uint8_t>(colour & 0x0F);
    std::uint8_t blink = colour > 15 ? 0x80 : 0x00;
    platform::console_set_text_attr(static_cast<std::uint8_t>((attribute & 0x70) | foreground | blink));
}

void text_background(int colour)
{
    const std::uint8_t attribute = platform::console_text_attr();
    platform::console_set_text_attr(static_cast<std::uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4)));
}

void normal_colours()
{
    text_colour(15);
    text_background(0);
}

void reverse_colours()
{
    text_colour(0);
    text_background(15);
}

void blink_reverse_colours()
{
    text_colour(128);
    text_background(15);
}

void save_attr() { saved_attribute = platform::console_text_attr(); }

void restore_attr() { platform::console_set_text_attr(saved_attribute); }

bool local_key_pressed() { return platform::console_key_pressed(); }

std::uint8_t local_read_key() { return platform::console_read_key(); }

int local_row_limit() { return window_bottom + 2 - 1; }

void init_local_screen()
{
    window_bottom = 23;
    const std::string pcb = platform::env_value("PCB").value_or("");
    direct_video = pcb.find("/BIO") == std::string::npos && platform::env_value("OVCRT").value_or("").empty();
    platform::console_set_direct_video(direct_video);
    const std::uint8_t attribute = platform::console_text_attr();
    ansi_fg = attribute & 0x07;
    ansi_bg = (attribute >> 4) & 0x07;
    ansi_state = AnsiState{};
    saved_cursor = CursorPosition{};
    cursor_moved = false;
    saved_attribute = 0;
    echoing_caller = false;
    if (direct_video && (platform::bios_ega_info() & 0x08) == 0) {
        const std::uint8_t last_row = platform::bios_font_info(static_cast<std::uint8_t>(window_bottom + 1));
        window_bottom = static_cast<std::uint8_t>(last_row - 1);
    }
    full_window();
    std_output.buffer_position = 0;
    std_output.open_function = local_open;
    local_open(std_output);
    std_output.mode = TextMode::output;
}

}  // namespace dorvex
