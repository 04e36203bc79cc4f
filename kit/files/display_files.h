// Display files: the sysop's text screens shown to the caller. The best
// variant of a name is picked for the caller (ANSI graphics "G", language
// extension, security level), the file is read in blocks, PCBoard's "@X"
// colour codes are converted as the bytes arrive, macros are expanded line
// by line, long files page at "More:", and a file may switch macros off
// ("$NOMACS$") or turn into an interactive help file ("$HELPFILE$").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

// How each line of a display file is handled.
inline constexpr int display_ordinary = 1;  // macros, "$NOMACS$", "$HELPFILE$"
inline constexpr int display_closing = 2;   // leading ";" blanked, macros always on
inline constexpr int display_help = 4;      // help topics and subtopics
inline constexpr int display_result = 5;    // word by word, paths shown as file names

// Largest read block; a quarter of the largest free DOS block when smaller.
inline constexpr std::uint32_t display_buffer_size = 4096;
// A line this long without a line feed is written in pieces.
inline constexpr std::size_t display_piece_length = 250;

// Shows the first variant of the name that exists (cut to 50 characters);
// nothing when none does or a listing is stopped.
void display_file(std::string_view name, int mode);
// Shows a display file (with its name variants for graphics, language and
// security) as it is.
void show_file(std::string_view name);
// A help file: stacked_commands, when not empty, names the topic first shown.
void show_help(std::string_view name);
// $DOOR.RES, when a program the door ran left one: a beep, the file, then
// the file is deleted.
void show_result_file();
// A display request from command translation: shown when the file exists
// and the file-security list allows it, else logged as rejected.
void disp_request(std::string_view name);

// The first variant of the name that exists: with graphics the name
// followed by "G" and the language extension, then by "G"; then by the
// language extension; then the name itself. Each is preceded by its
// security form (the first three characters of the file name replaced by
// the caller's level, 020COME for WELCOME) where the name allows one.
// Empty when none exists.
BoundedString<50> find_display_file(std::string_view name);

// Installs show_help as the "More:" question's help file.
void init_display_files();

}  // namespace dorvex
