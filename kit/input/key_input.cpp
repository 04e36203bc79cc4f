#include "kit/input/key_input.h"

#include "kit/board/caller_records.h"
#include "kit/board/carrier_check.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/input/visit_limits.h"
#include "kit/output/caller_log.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/local_screen.h"
#include "kit/util/dates.h"
#include "kit/util/multitasking.h"
#include "platform/host/signals.h"

namespace dorvex {

bool keys_from_file = false;
TextFile key_file;
std::uint8_t key_from_caller = 0;
bool chat_active = false;
void (*status_line_refresh)() = nullptr;

namespace {

bool warning_second(std::int32_t elapsed)
{
    const std::int32_t second = elapsed % 60;
    return second == 2 || second == 30 || second == 55 || second == 58;
}

std::uint8_t wait_for_key()
{
    com_flush();
    com_port.pause_char = 0xFF;  // a Ctrl-S is an ordinary key while the door waits
    std::int32_t start = seconds_of_day();
    const std::int32_t limit = static_cast<std::int32_t>(keyboard_timeout) * 60;
    std::int32_t last = 0;
    for (;;) {
        check_time_exceeded();
        if (local_login && platform::hangup_requested()) {
            check_carrier();  // SIGTERM at the console ends the visit too
        }
        if (disconnect_caller) {
            return key_caller_gone;
        }
        if (local_key_pressed()) {
            key_from_caller = 0;
            const std::uint8_t key = local_read_key();
            if (key == 0) {
                if (extended_key_handler != nullptr) {
                    extended_key_handler();
                }
                return key_ask_again;
            }
            return key == key_caller_gone ? key_ask_again : key;
        }
        if (line_count >= lines_cancelled) {
            return key_ctrl_k;
        }
        if (!local_login) {
            key_from_caller = 1;
            if (!com_carrier()) {
                check_carrier();
                if (!com_carrier()) {
                    return key_caller_gone;
                }
            }
            if (com_char_ready()) {
                const std::uint8_t key = com_receive();
                if (key != key_caller_gone) {
                    return key;
                }
            }
        }
        // One reading of the clock gives both the second and how far off
        // the next one is: nothing here is due before it.
        const std::int32_t now_ms = milliseconds_of_day();
        const std::int32_t now = now_ms / 1000;
        std::int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > 9999) {
            start = now;  // midnight passed: the count starts again
            elapsed = 0;
        }
        if (elapsed == last) {
            give_up_time_slice_for(1000 - now_ms % 1000);
            continue;
        }
        if (limit > 0 && elapsed >= limit) {
            keyboard_time_expired();
            return key_caller_gone;
        }
        if (warning_second(elapsed)) {
            refresh_status_line();
            if (elapsed >= 55 && chat_active) {
                start = now;  // a chat never runs into the time limit
            }
            if (limit > 0 && limit - elapsed < 90) {
                beep();
            }
        }
        last = elapsed;
    }
}

}  // namespace

std::uint8_t get_key()
{
    const char code = activity_code;
    std::uint8_t key = 0;
    if (!local_typeahead.empty()) {
        key = local_typeahead.byte(0);
        local_typeahead.erase(0);
    } else {
        if (keys_from_file && eof_text(key_file)) {
            close_text(key_file);
            check_io();
            keys_from_file = false;
        }
        if (keys_from_file) {
            key = static_cast<std::uint8_t>(read_char_text(key_file));
            check_io();
            key_from_caller = 0;
        } else {
            key = wait_for_key();
        }
    }
    select_rate(code);
    return key;
}

void refresh_status_line()
{
    if (status_line_refresh != nullptr) {
        status_line_refresh();
    }
}

void keyboard_time_expired()
{
    new_line();
    log_message("Keyboard Time Expired!", true);
    disconnect_caller = true;
}

void cancel_listing()
{
    local_typeahead.clear();
    line_count = lines_cancelled;
}

void init_key_input()
{
    keys_from_file = false;
    key_file.mode = TextMode::closed;
    key_file.handle = -1;
    key_from_caller = 0;
}

}  // namespace dorvex
