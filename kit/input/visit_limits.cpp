#include "kit/input/visit_limits.h"

#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/message_slots.h"
#include "kit/board/time_limits.h"
#include "kit/input/key_input.h"
#include "kit/output/caller_log.h"
#include "kit/output/output_core.h"

namespace dorvex {

std::uint16_t input_error_count = 0;
std::int16_t last_warned_minutes = 99;

namespace {

bool time_check_busy = false;

}  // namespace

void count_input_error(std::uint16_t limit)
{
    if (limit < 1) {
        input_error_count = 0;
        return;
    }
    ++input_error_count;
    if (input_error_count >= limit) {
        new_line();
        log_message("Excessive Input Errors!", true);
        disconnect_caller = true;
    }
}

void disconnect_warning(std::int16_t minutes)
{
    macro_param5 = static_cast<std::uint16_t>(minutes < 0 ? 0 : minutes);
    show_text("$RED$Warning: Automatic disconnect in ($5W$) minute");
    put_line(minutes == 1 ? "! " : "s! ");
}

void check_disconnect_warning()
{
    const std::int16_t left = time_left();
    if (left == last_warned_minutes || door_mode != '-') {
        return;
    }
    last_warned_minutes = left;
    if (left >= 5) {
        return;
    }
    erase_line(0);
    disconnect_warning(left);
    beep();
    cancel_listing();
}

void check_time_exceeded()
{
    if (time_check_busy) {
        return;
    }
    time_check_busy = true;
    if (door_mode_checked() && !chat_active && known_time_left() <= 0 && !disconnect_caller) {
        disconnect_caller = true;
        new_line();
        log_message("Time Limit Exceeded!", true);
    }
    time_check_busy = false;
}

void show_time_prompt(bool long_form)
{
    show_text(long_form ? "$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) "
                        : "$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void select_rate(char code)
{
    if (code == activity_code || code < first_rate_code || code > last_rate_code) {
        return;
    }
    rate_step();
    activity_code = code;
    current_rate = rate_table[static_cast<std::size_t>(code - first_rate_code)];
    refresh_status_line();
}

void init_visit_limits()
{
    input_error_count = 0;
    last_warned_minutes = 99;
    time_check_busy = false;
    time_notice_hook = [](std::string_view line) { show_line(line); };
}

}  // namespace dorvex
