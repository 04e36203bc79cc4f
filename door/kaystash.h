// Kaystash's main routine: the kit's start-up, the title, the bank dialogue
// and the kit's closing.
#pragma once

#include <string_view>

namespace kaystash {

inline constexpr std::string_view door_title = "Kaystash Door 1.0 (04-07-92)";
inline constexpr std::string_view door_version = "1.0";

void main_routine();

}  // namespace kaystash
