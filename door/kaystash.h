// Kaystash's main routine: the kit's start-up, the title, the bank dialogue
// and the kit's closing.
#pragma once

#include <string_view>

namespace kaystash {

inline constexpr std::string_view door_title = "Kaystash Door 1.0 (04-07-92)";
inline constexpr std::string_view door_version = "1.0";

void main_routine();
// The fatal path's release (fatal_release_hook): a fatal end waits 15 s for
// the sysop, so the caller's bank record and the transfer's journal slot
// are let go first, unwritten, for other nodes to take.
void release_shared_files();

}  // namespace kaystash
