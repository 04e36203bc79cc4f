// Command translation: the sysop's table of caller words to other commands.
// Each line of the table (a text file in the current directory, or its
// variant with the caller's language extension) reads
//     level  from  to...
// and translates the word from, for callers of at least that security
// level, into the rest of the line. The rest may be a request: "DISP-name"
// shows a display file, "EXEC-command" runs a DOS command with the caller's
// further words as its arguments. ";" starts a comment.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorvex {

// Table lines longer than this come back in pieces.
inline constexpr std::size_t table_line_length = 128;
// The translated text and the caller's words, as DOS would take them.
inline constexpr std::size_t exec_command_length = 128;

// Translates the first word of stacked_commands by the table named (at
// most 50 characters) and carries out a DISP- or EXEC- request; the word
// or its translation goes back in front of stacked_commands.
void xlat(std::string_view table_name);

// Installs xlat as the translation of the "More:" question's answer.
void init_translation();

}  // namespace dorvex
