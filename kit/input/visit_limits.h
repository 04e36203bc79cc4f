// The limits of the caller's visit as the caller meets them: input errors
// counted to a disconnect, the warning of an automatic disconnect, the end
// of the visit when the time is up, the time shown at a prompt, and the
// time rate chosen for what the caller does (the rate's arithmetic is
// kit/board/time_limits).
#pragma once

#include <cstdint>

namespace dorvex {

extern std::uint16_t input_error_count;
extern std::int16_t last_warned_minutes;

// Counts an input error; at the limit "Excessive Input Errors!" ends the
// visit. A limit below 1 starts the count again.
void count_input_error(std::uint16_t limit);
// "Warning: Automatic disconnect in (N) minutes!" in red.
void disconnect_warning(std::int16_t minutes);
// Shows the disconnect warning once for each of the last minutes of the visit.
void check_disconnect_warning();
// Ends the visit when its time is up ("Time Limit Exceeded!"), in the modes
// that check it.
void check_time_exceeded();
// The time part of a prompt: "(N used, M left) " in the long form, "(M left) "
// otherwise.
void show_time_prompt(bool long_form);
// Settles the time at the old rate, then charges at the rate of code ('0'
// to '['), and refreshes the status line.
void select_rate(char code);

// The counters' start values; installs time_notice_hook.
void init_visit_limits();

}  // namespace dorvex
