// How the caller's screen is driven, as PCBoard's files set it: ANSI
// graphics or none (PCBOARD.SYS), and the colour table, whose first entry
// is the board's default colour (PCBOARD.DAT). The colour macros read both.
#pragma once

#include <array>

#include "kit/util/bounded_string.h"

namespace dorvex {

// The caller has ANSI graphics (PCBOARD.SYS graphics "Y").
extern bool graphics_mode;

// Parameter parts of the colour sequences: 0 the board's default colour,
// then red, green, yellow, blue, magenta, cyan, white and gray.
extern std::array<BoundedString<12>, 9> colour_table;

}  // namespace dorvex
