#include "kit/input/line_editor.h"

#include <string>

#include "kit/board/carrier_check.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/key_input.h"
#include "kit/input/visit_limits.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/local_screen.h"

namespace dorvex {

void (*line_input_hook)() = nullptr;

namespace {

constexpr std::string_view rubout = "\b \b";
constexpr std::string_view line_full = "\a\x18\b \b";
constexpr std::string_view refused_key = "\x18\x18\x18\b\b\b   \b\b\b";

struct Editor {
    // The answer being typed, kept apart from the caller's buffer until the
    // input ends: a prompt reads into stacked_commands, which a Ctrl-K
    // (cancel_output) empties, and the redraw must still show what was typed.
    BoundedString<255> buffer;
    std::size_t max;
    bool echo;
    bool editor_line;
    BoundedString<255> prompt;
};

std::string echoed(const Editor& e) { return e.echo ? e.buffer.str() : std::string(e.buffer.size(), '.'); }

void redraw(const Editor& e)
{
    local_typeahead.clear();
    output_char('\r');
    output_text(e.prompt);
    line_count = 1;
}

void show_buffer(const Editor& e)
{
    default_colour();
    output_text(echoed(e));
}

// True when the key ends the input (a full editor line).
bool add_char(Editor& e, std::uint8_t key)
{
    key = char_allowed(key);
    if (key == 0) {
        return false;
    }
    if (e.buffer.size() >= e.max) {
        output_text(line_full);
        return false;
    }
    if (local_where_x() == 80) {
        new_line();  // the echo wraps with the local screen
    }
    e.buffer.push_back(static_cast<char>(key));
    output_char(e.echo ? static_cast<char>(key) : '.');
    return e.editor_line && e.buffer.size() == e.max;
}

void remove_all(Editor& e)
{
    while (!e.buffer.empty()) {
        e.buffer.pop_back();
        output_text(rubout);
    }
}

}  // namespace

std::uint8_t char_allowed(std::uint8_t key)
{
    if (char_filter_off) {
        return key;
    }
    const bool refused = key <= 7 || (key >= 10 && key <= 12) || (key >= 14 && key <= 26) || key == 30 ||
                         (key >= 128 && key <= 168) || (key >= 224 && key <= 246) || key >= 251;
    return refused ? std::uint8_t{0} : key;
}

void edit_line(BoundedString<255>& buffer, std::size_t max, bool echo, bool editor_line)
{
    Editor e{buffer, std::min<std::size_t>(max, 255), echo, editor_line, current_line};
    cursor_moved = false;
    if (line_count >= lines_ctrl_k_unshown) {
        redraw(e);  // a Ctrl-K came and nothing was written since
    }
    line_count = 1;
    show_buffer(e);
    if (line_input_hook != nullptr) {
        line_input_hook();
    }
    bool done = false;
    while (!done) {
        check_disconnect_warning();
        if (line_count >= lines_cancelled) {
            redraw(e);
            show_buffer(e);
        }
        const std::uint8_t key = get_key();
        default_colour();
        switch (key) {
        case '\r':
            done = true;
            break;
        case '\n':
        case key_ask_again:
            break;
        case '\b':
        case 127:
            if (!e.buffer.empty()) {
                e.buffer.pop_back();
                output_text(rubout);
            }
            break;
        case '\t':
            do {
                done = add_char(e, ' ');
            } while (!done && e.buffer.size() % 4 != 0 && e.buffer.size() < e.max);
            break;
        case 27:
            if (allow_escape_codes && e.editor_line) {
                done = add_char(e, key);
            } else {
                remove_all(e);
            }
            break;
        case key_ctrl_k:
            // A Ctrl-K already acted on (by the serial driver on receipt, or
            // by the local keyboard poll) comes back with line_count at
            // lines_cancelled or more, and the colour just written has shown
            // its "^K"; cancelling again would show a second one and drop
            // what the caller typed after it.
            if (line_count < lines_cancelled) {
                cancel_output();
            }
            break;  // the next pass redraws
        case key_caller_gone:
            check_carrier();
            buffer = caller_gone_marker;
            return;
        default:
            if (key >= 32) {
                done = add_char(e, key);
            } else {
                output_text(refused_key);
            }
            break;
        }
        if (disconnect_caller) {
            done = true;
        }
    }
    buffer = e.buffer;
    current_line = concat(e.prompt, echoed(e));
    cursor_moved = false;
}

void input_text(BoundedString<255>& buffer, std::size_t max)
{
    buffer.clear();
    edit_line(buffer, max, true, false);
}

}  // namespace dorvex
