// The colour map shared by the local screen, the sysop's terminal and the
// kit's @X codes. A plain table with no host behind it, so the kit's public
// headers may include it.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The PC's colour numbers (black, blue, green, cyan, red, magenta, brown,
// white) and ANSI's (black, red, green, yellow, blue, magenta, cyan, white)
// swap blue and red, so this one table turns a number of either order into
// the other.
inline constexpr std::array<std::uint8_t, 8> pc_ansi_colour = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace platform
