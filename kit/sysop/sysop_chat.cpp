#include "kit/sysop/sysop_chat.h"

#include <cstdint>
#include <string_view>

#include "kit/board/caller_records.h"
#include "kit/board/time_limits.h"
#include "kit/files/display_files.h"
#include "kit/input/key_input.h"
#include "kit/input/visit_limits.h"
#include "kit/output/caller_log.h"
#include "kit/output/output_core.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_file.h"
#include "kit/util/control_chars.h"

namespace dorvex {


namespace {

constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t del = 0x7F;
// Chat time is charged at the rate of this entry; the status line shows it.
constexpr char chat_rate_code = '7';

// Where a word that has begun may no longer start, and where a line ends.
constexpr int word_wrap_column = 68;
constexpr int last_chat_column = 78;

void chat_key(std::uint8_t key, std::uint8_t last)
{
    const int column = local_where_x();
    switch (key) {
    case backspace:
    case del:
        if (column > 1) {
            put_text("\b \b");
        }
        break;
    case line_feed:
    case ctrl_z:
    case escape:
    case key_ask_again:
    case key_caller_gone:  // the caller is gone: nothing to show them
        break;
    case blank:
        if (column <= last_chat_column) {
            put_space();
        } else {
            new_line();
        }
        break;
    case carriage_return:
        new_line();
        break;
    default:
        if ((last == blank && column > word_wrap_column) || column > last_chat_column) {
            new_line();
        }
        output_char(static_cast<char>(key));
        break;
    }
}

}  // namespace

void sysop_chat()
{
    if (chat_active) {
        return;
    }
    chat_active = true;
    pcbsys.set_text(PcbSysRecord::display, "-1");  // the sysop must see the chat
    new_line();
    new_line();
    local_text("Press (ESC) to exit chat mode.  ");
    log_message("Sysop CHAT active at @SYSTIME@", true);
    show_file("VEXCHAT");
    std::uint8_t previous = '?';
    for (;;) {
        line_count = 1;  // no "More:" in the middle of a chat
        select_rate(chat_rate_code);
        const std::uint8_t last = previous;
        // Keys the sysop typed while output ran wait in the type-ahead,
        // and they are the sysop's whatever get_key last watched.
        const bool typed_ahead = !local_typeahead.empty();
        const std::uint8_t key = get_key();
        previous = key;
        const bool from_sysop = typed_ahead || key_from_caller == 0;
        show_text(from_sysop ? "$GREEN$" : "$WHITE$");
        chat_key(key, last);
        if ((key == escape && from_sysop) || key == key_caller_gone) {
            break;
        }
    }
    new_line();
    log_message("Sysop CHAT ended at @SYSTIME@", true);
    new_line();
    chat_active = false;
}

void init_sysop_chat() { chat_active = false; }

}  // namespace dorvex
