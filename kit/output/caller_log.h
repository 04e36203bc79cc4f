// The caller log: PCBoard's log of the visit (one per node on a networked
// board), lines of exactly 62 characters and CR LF. Messages are shown to
// the caller and logged, indented, in one call. Log lines also go to the
// printer while the sysop has it on.
#pragma once

#include <string_view>

#include "kit/output/printing.h"
#include "kit/support/text_file.h"

namespace dorvex {

inline constexpr std::size_t log_line_width = 62;

extern TextFile caller_log;

// Expands the text's macros, prints it when the printer switch is on, and
// appends it to the caller log, padded or cut to 62 characters. An
// unavailable log loses the line silently.
void log_line(std::string_view text);
// log_line for a text that must be logged as given: no macros expanded.
void log_text(std::string_view text);
// Shows "$WHITE$" + text when show, and logs it indented by six blanks.
void log_message(std::string_view text, bool show);

// The unit's start values; installs the line reader's log hook (init_units
// runs it).
void init_caller_log();

}  // namespace dorvex
