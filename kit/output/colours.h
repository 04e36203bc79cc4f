// ANSI colour for the caller: the colour table behind the colour macros,
// PCBoard's "@X" attribute codes translated into select-graphic-rendition
// sequences, and nothing at all for a caller without ANSI graphics.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

// The caller has ANSI graphics (PCBOARD.SYS graphics "Y").
extern bool graphics_mode;

// Parameter parts of the colour sequences: 0 the board's default colour,
// then red, green, yellow, blue, magenta, cyan, white and gray.
extern std::array<BoundedString<12>, 9> colour_table;

// Foreground and background of a PC text attribute in ANSI's terms: PC
// colours run black, blue, green, cyan, red, magenta, brown, white; the
// bright half adds ";1", the blinking half of the background ";5".
inline constexpr std::array<std::string_view, 16> foreground_codes = {
    ";30", ";34", ";32", ";36", ";31", ";35", ";33", "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1"};
inline constexpr std::array<std::string_view, 16> background_codes = {
    "", ";44", ";42", ";46", ";41", ";45", ";43", ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47"};

// The sequence built last, empty when colour is off; the "More:" prompt
// sends it again so a listing goes on in its colour.
extern BoundedString<30> last_colour;

inline constexpr std::string_view clear_screen_sequence = "\x1b[2J\f\r \r";
inline constexpr std::string_view clear_eol_sequence = "\x1b[K";

// ESC "[" parameters "m" with graphics, else the empty text; kept in last_colour.
BoundedString<30> colour_sequence(std::string_view parameters);
BoundedString<20> colour_of(std::size_t entry);
void default_colour();
// The sequence for an "@X" code (four characters, @X then background and
// foreground as upper-case hex digits). @X00 keeps the local screen's
// attribute and gives nothing; @XFF selects the attribute kept.
BoundedString<30> attribute_colour(std::string_view code);
void clear_eol();

void init_colours();

}  // namespace dorvex
