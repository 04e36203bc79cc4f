#include "kit/output/output_core.h"

#include <algorithm>
#include <array>
#include <string>

#include "kit/board/caller_records.h"
#include "kit/board/carrier_check.h"
#include "kit/board/debug_file.h"
#include "kit/output/colours.h"
#include "kit/output/macros.h"
#include "kit/output/printing.h"
#include "kit/serial/com_port.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_file.h"
#include "kit/util/control_chars.h"
#include "platform/screen/console.h"
#include "platform/line/interrupts.h"

namespace dorvex {

std::int16_t line_count = 0;
BoundedString<255> current_line;
BoundedString<255> local_typeahead;
void (*extended_key_handler)() = nullptr;

namespace {

constexpr char bel = '\a';

}  // namespace

void poll_local_keyboard()
{
    if (!platform::console_key_pressed()) {
        return;
    }
    const std::uint8_t key = platform::console_read_key();
    if (key == 0) {
        if (extended_key_handler != nullptr) {
            extended_key_handler();
        }
    } else if (key == ctrl_k) {
        platform::interrupts_off();
        cancel_output();
        platform::interrupts_on();
    } else if (key != key_caller_gone) {
        // A key typed while 255 are already waiting is dropped.
        local_typeahead.push_back(static_cast<char>(key));
    }
}

void output_text(std::string_view text)
{
    // At most 255 bytes, copied first: what the caller's text holds may
    // change under the keyboard's handlers below. Not zeroed beforehand: a
    // display writes three texts a line, and clearing 255 bytes each time
    // cost more than the copy.
    std::array<char, 255> copy;
    const std::size_t length = std::min(text.size(), copy.size());
    std::copy_n(text.data(), length, copy.data());
    std::string_view out(copy.data(), length);
    if (line_count >= lines_ctrl_k_received) {
        line_count = lines_cancelled;
        show_line("^K");
    }
    poll_local_keyboard();
    if (out.empty()) {
        return;
    }
    if (!local_login) {
        com_send(out);
    }
    if (debug_file_open) {
        write_text(debug_file, out);
        flush_text(debug_file);
        check_io();
    }
    if (print_all) {
        print_text(out);
    }
    // The caller, the debug file and the printer have the bell; the local
    // screen rings only while the caller alarm is on.
    if (out[0] == bel && pcbsys.text(PcbSysRecord::caller_alarm)[0] == ' ') {
        out.remove_prefix(1);
    }
    if (out.empty()) {
        return;
    }
    if (out[0] == '\r') {
        current_line.clear();
    } else {
        current_line.append(out);
    }
    if (flag_on(pcbsys.text(PcbSysRecord::display))) {
        show_caller_output(out);
    }
}

void output_char(char c) { output_text(std::string_view(&c, 1)); }

namespace {

// The line end's CR and LF, each a text of its own for every output. When
// nothing can come between them (no Ctrl-K to acknowledge, no key at the
// local keyboard, a port that takes both at once with nothing received to
// act on, no debug file or printer, which keep the two texts' own flushes
// and errors), both go in one pass, which leaves every output as the two
// calls would: the same bytes, current_line holding the LF alone.
void output_line_end()
{
    if (line_count >= lines_ctrl_k_received || debug_file_open || print_all ||
        !(local_login || com_sends_at_once(2)) || platform::console_key_pressed()) {
        output_text("\r");
        output_text("\n");
        return;
    }
    constexpr std::string_view line_end = "\r\n";
    if (!local_login) {
        com_send(line_end);
    }
    current_line = line_end.substr(1);
    if (flag_on(pcbsys.text(PcbSysRecord::display))) {
        show_caller_output(line_end);
    }
}

}  // namespace

void new_line()
{
    com_throttle();
    check_carrier();
    output_line_end();
    // Counting stays in the band line_count is in: only the stops, a cancel
    // and the questions move it, so with paging off a listing runs to its
    // end rather than stopping at lines_stopped.
    const int next = line_count + 1;
    if (next != 0 && next != lines_stopped && next != lines_cancelled && next != lines_ctrl_k_received) {
        line_count = static_cast<std::int16_t>(next);
    }
}

void put_text(std::string_view text) { output_text(text.substr(0, 255)); }

void put_line(std::string_view text)
{
    put_text(text);
    new_line();
}

void show_text(std::string_view text)
{
    BoundedString<255> work = text;
    expand_macros(work);
    output_text(work);
}

void show_line(std::string_view text)
{
    show_text(text);
    new_line();
}

void beep() { output_char(bel); }

void put_spaces(int count)
{
    if (count <= 0) {
        return;
    }
    static constexpr std::array<char, 255> blanks = [] {
        std::array<char, 255> row{};
        row.fill(' ');
        return row;
    }();
    output_text(std::string_view(blanks.data(), static_cast<std::size_t>(std::min(count, 255))));
}

void put_space() { put_spaces(1); }

void erase_line(int extra)
{
    if (print_all) {
        print_text("\n");
    }
    const auto length = static_cast<int>(current_line.size());
    if (graphics_mode) {
        put_text("\r\x1b[K");
    } else {
        output_char('\r');
        put_spaces(std::min(extra + length, 255));  // at most 255 blanks
        output_char('\r');
    }
    output_text(colour_of(0));
}

void output_cancelled()
{
    line_count = lines_ctrl_k;
    local_typeahead.clear();
}

void init_output_core()
{
    add_cancel_handler(output_cancelled);
    line_count = 0;
    current_line.clear();
    local_typeahead.clear();
}

}  // namespace dorvex
