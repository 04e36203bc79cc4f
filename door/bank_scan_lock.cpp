/*
 * Polls for the bank's scan lock and words the message for when it stays held; both use
 * scan_lock_wait_seconds, so the text names the wait really made.
 */
#include "door/bank_scan_lock.h"

#include <string>

#include "door/bank_file.h"
#include "platform/host/clock.h"

namespace kaystash {

namespace {

constexpr std::uint32_t scan_lock_poll_ms = 100;

}  // namespace

platform::DosResult take_tool_scan_lock(std::uint16_t handle, std::string_view name, std::ostream& err)
{
    platform::DosResult locked = platform::dos_lock_region(handle, bank_scan_lock_offset, bank_scan_lock_length, true);
    // Only a lock violation is worth waiting out; success or another error returns at once, so
    // callers must test carry as well as ax.
    if (!locked.carry || locked.ax != platform::dos_error_lock_violation) {
        return locked;
    }
    // endl flushes, so the notice shows before the first sleep.
    err << "kaystash-bank: " << name << " is in use by a door; waiting up to " << scan_lock_wait_seconds
        << " seconds" << std::endl;
    // Counts sleep time alone: 30 * 1000 / 100 gives up to 300 more tries.
    for (std::uint32_t waited = 0; waited < scan_lock_wait_seconds * 1000; waited += scan_lock_poll_ms) {
        platform::wait_ms(scan_lock_poll_ms);
        locked = platform::dos_lock_region(handle, bank_scan_lock_offset, bank_scan_lock_length, true);
        if (!locked.carry || locked.ax != platform::dos_error_lock_violation) {
            break;
        }
    }
    return locked;
}

std::string scan_lock_held_text(std::string_view name)
{
    // "nothing done" holds only if the caller locks before it changes anything, as open_and_lock
    // does.
    return std::string(name) + " is still in use after " + std::to_string(scan_lock_wait_seconds) +
           " seconds (a door holds its lock); nothing done, try again";
}

}  // namespace kaystash
