// The one output routine and its family. Everything the caller is sent
// goes through output_text, which copies it at once to every active
// output: the serial port, the debug file, the printer and the local
// screen. new_line is the one place where lines are counted for paging.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"
#include "kit/util/kit_states.h"

namespace dorvex {

// Lines written since the last page stop, and the paging state it carries
// (the bands are named in kit/util/kit_states.h).
extern std::int16_t line_count;

// What was written since the last text that began with a carriage return.
extern BoundedString<255> current_line;
// Keys the sysop typed while output ran, oldest first; input takes them
// before it looks at the keyboard or the port.
extern BoundedString<255> local_typeahead;
// What an extended key at the local keyboard (0, then its scan code) runs
// while output is polling: the sysop's keys install theirs at start-up.
extern void (*extended_key_handler)();

// Sends up to 255 bytes to the caller, the debug file, the printer and the
// local screen, polling the local keyboard first.
void output_text(std::string_view text);
// output_text of one character.
void output_char(char c);
// CR LF, counted for paging; the carrier is checked and a full transmit ring
// waited on first.
void new_line();
// output_text of the text (up to 255 bytes), then new_line; where nothing
// could come between any of their steps, in one pass that leaves every
// output as the two would.
void output_line(std::string_view text);
// The text as given (up to 255 bytes), no macros.
void put_text(std::string_view text);
// put_text, then new_line.
void put_line(std::string_view text);
// The text with its display macros expanded (up to 255 characters).
void show_text(std::string_view text);
// show_text, then new_line.
void show_line(std::string_view text);
// Rings the caller's bell (the local one while the caller alarm is on).
void beep();
// Sends count blanks (at most 255; none for 0 or less).
void put_spaces(int count);
// Sends one blank.
void put_space();
// Blanks the line being written and puts the cursor at its start.
void erase_line(int extra);
// Polls the local keyboard once: extended keys go to extended_key_handler,
// Ctrl-K cancels output, other keys join local_typeahead.
void poll_local_keyboard();
// Output's part of a Ctrl-K: line_count marks it, local_typeahead empties.
void output_cancelled();

// The unit's start values, and its part of a Ctrl-K (init_units runs it).
void init_output_core();

}  // namespace dorvex
