#include "kit/board/display_settings.h"

namespace dorvex {

// Set to their start values by init_colours.
bool graphics_mode = false;
std::array<BoundedString<12>, 9> colour_table;

}  // namespace dorvex
