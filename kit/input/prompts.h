// The kit's conversation patterns: a prompt with a hint of what Enter
// means, the caller's answer line (which may carry several answers), the
// "Press (Enter) to continue:" stop, and the "More:" question that pages
// long output by the caller's page length.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/output/macros.h"  // force_page_stop
#include "kit/util/bounded_string.h"

namespace dorvex {

// Shows the prompt in yellow and the hint in green, macros expanded, without a
// line end.
void prompt_line(std::string_view prompt, std::string_view hint);
// The caller's line, upper-cased, into stacked_commands; then the prompt is
// erased when erase > 0, else a line end is written, and cut_nonstop.
void read_answer(int erase);
// A " NS" or ";NS" (in either case) that ends the words is cut off and
// switches paging off. Only the first " NS" is looked at, and ";NS" only
// where there is none.
void cut_nonstop(BoundedString<255>& words);
// prompt_line, then read_answer(0): the caller's line into stacked_commands.
void prompt_for(std::string_view prompt, std::string_view hint);
// prompt_for with the hint "(Enter)=none? ".
void prompt_none(std::string_view prompt);
// Asks a paging question and erases it after the answer, which the translation
// table VEXXMORE may change; the page count starts again.
void more_prompt(std::string_view question, std::string_view hint);
// "Press (Enter) to continue:", whatever was typed ahead.
void wait_for_enter();
// wait_for_enter when lines were shown since the last question, unless the
// caller is an expert or paging is off.
void wait_if_lines();
// True when the running listing must stop; asks "More:" when a page is full.
bool page_check();

// What the "More:" question's "?" shows (the display files install
// show_help) and what translates its answer (the sysop's translation
// installs xlat); unset, nothing is shown or translated.
extern void (*help_file_hook)(std::string_view name);
extern void (*answer_translation_hook)(std::string_view table_name);

// The answers being carried out one inside another: a file that a request
// shows, a DOS command's macros or its result file can stop at "More:" or
// @WAIT@, whose answer may be a request again. Past the limit a request is
// refused, so that no answers typed ahead can nest them without end.
extern std::int16_t answer_depth;
inline constexpr std::int16_t answer_depth_limit = 8;
// True while requests may still nest; past the limit, "Refused nested
// request: " and the request are shown and logged, and false.
bool nested_request_allowed(std::string_view request);

// Installs wait_for_enter as the @WAIT@ macro's prompt.
void init_prompts();

}  // namespace dorvex
