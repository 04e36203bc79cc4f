// A second process standing in for another node of the board, so that tests
// can see what one node meets of another's region locks.
#pragma once

#include <cstdint>
#include <string>

namespace platform::testing {

// Starts the other node with its own open of the host file and an exclusive
// lock on `length` bytes from `offset`; true once the lock is held.
bool other_node_lock(const std::string& host_file, std::uint32_t offset, std::uint32_t length);

// Waits until a process is blocked on a lock of that file, then lets the
// other node go. False when nobody waited within about ten seconds (the
// node goes all the same).
bool other_node_release_when_waited_on();

// Lets the other node go at once; its lock goes with it.
void other_node_release();

}  // namespace platform::testing
