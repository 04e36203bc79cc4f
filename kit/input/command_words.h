// Commands a word at a time: what the caller typed at a prompt waits in
// stacked_commands, and read_input takes the next word into input_line, so
// a caller who knows the next questions can answer them all at once.
#pragma once

#include <cstdint>

#include "kit/util/bounded_string.h"

namespace dorvex {

// Words not yet used, separated by blanks, ";" or ",".
extern BoundedString<255> stacked_commands;
// The word taken last (a NUL follows it), and its digits as a number.
extern BoundedString<255> input_line;
extern std::int16_t input_value;

// Takes the next word of stacked_commands into input_line (and its number into
// input_value).
void read_input();
// Puts input_line back in front of stacked_commands, for the next read_input.
void unread_input();
// The source's first word (up to 128 characters); the word and one
// separator are removed from the source.
BoundedString<128> next_command_word(BoundedString<255>& source);
// $DOOR.CMD's first line (PCBoard's, in the system directory) becomes the
// typed-ahead commands; the file goes.
void read_door_cmd();

// The unit's start values, and its part of a Ctrl-K (init_units runs it).
void init_command_words();

}  // namespace dorvex
