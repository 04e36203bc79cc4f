// The bank's scan lock as the sysop's tool takes it (kaystash-bank's
// commands, backup and restore): a door holds it only while it searches or
// appends, so the tool waits for it, says so, and gives up after a while
// rather than hang behind a door that hangs.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace kaystash {

inline constexpr std::uint32_t scan_lock_wait_seconds = 30;

// The scan lock on the bank's open handle (shared or exclusive by the
// handle's access), at once or after waiting up to scan_lock_wait_seconds,
// the wait said on err under the bank's name. The last try's result: a lock
// violation then means a door held it all that time.
platform::DosResult take_tool_scan_lock(std::uint16_t handle, std::string_view name, std::ostream& err);

// What the tool says when a door held the scan lock for the whole wait.
std::string scan_lock_held_text(std::string_view name);

}  // namespace kaystash
