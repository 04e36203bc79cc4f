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

constexpr std::string_view line_end = "\r\n";

// Whether texts of `bytes` bytes in all may go to every output in one pass
// rather than one by one, because nothing could come between them: no
// Ctrl-K to acknowledge, no debug file or printer (they keep each text's
// own flush and errors), a port that takes them all at once with nothing
// received to act on, and no key at the local keyboard (looked at last: a
// key there is then read by the first text's own poll).
bool in_one_pass(std::size_t bytes)
{
    return line_count < lines_ctrl_k_received && !debug_file_open && !print_all &&
           (local_login || com_sends_at_once(bytes)) && !platform::console_key_pressed();
}

// Texts that in_one_pass let go together: to the port, the local screen
// and current_line as one text, which leaves each as the texts one by one
// would, the line end last.
void output_in_one_pass(std::string_view text)
{
    if (!local_login) {
        com_send(text);
    }
    current_line = line_end.substr(1);
    if (flag_on(pcbsys.text(PcbSysRecord::display))) {
        show_caller_output(text);
    }
}

// The line end's CR and LF, each a text of its own for every output, or
// both in one pass.
void output_line_end()
{
    if (!in_one_pass(line_end.size())) {
        output_text("\r");
        output_text("\n");
        return;
    }
    output_in_one_pass(line_end);
}

void count_line()
{
    // Counting stays in the band line_count is in: only the stops, a cancel
    // and the questions move it, so with paging off a listing runs to its
    // end rather than stopping at lines_stopped.
    const int next = line_count + 1;
    if (next != 0 && next != lines_stopped && next != lines_cancelled && next != lines_ctrl_k_received) {
        line_count = static_cast<std::int16_t>(next);
    }
}

}  // namespace

void output_line(std::string_view text)
{
    // A text and its line end in one pass as well, when the text is short
    // enough to go with it, holds no bell that the local screen might not
    // ring, and new_line's throttle and carrier check between them would
    // do nothing: its throttle then finds the ring empty, and the carrier
    // check, made here, reads the port as it would.
    text = text.substr(0, 255);
    if (text.size() + line_end.size() > 255 || (!text.empty() && text[0] == bel) ||
        !in_one_pass(text.size() + line_end.size()) || !carrier_check_quiet()) {
        output_text(text);
        new_line();
        return;
    }
    std::array<char, 255> line;
    std::copy_n(text.data(), text.size(), line.data());
    std::copy_n(line_end.data(), line_end.size(), line.data() + text.size());
    output_in_one_pass(std::string_view(line.data(), text.size() + line_end.size()));
    count_line();
}

void new_line()
{
    com_throttle();
    check_carrier();
    output_line_end();
    count_line();
}

void put_text(std::string_view text) { output_text(text.substr(0, 255)); }

void put_line(std::string_view text) { output_line(text); }

void show_text(std::string_view text)
{
    BoundedString<255> work = text;
    expand_macros(work);
    output_text(work);
}

void show_line(std::string_view text)
{
    BoundedString<255> work = text;
    expand_macros(work);
    output_line(work);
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
