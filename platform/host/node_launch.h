// What the node launcher (kaystash-node) asks of the host: a node folder's
// lock that lasts exactly as long as the door started on the node, the door
// started in the launcher's own place, and a caller turned away with a line
// they get to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class NodeLockState : std::uint8_t { taken, busy, failed };

struct NodeLock {
    NodeLockState state = NodeLockState::failed;
    int descriptor = -1;  // while taken
    std::string error;    // when failed: the host's reason
};

// Opens the lock file (created with mode 0660 when it is missing, never
// through a symbolic link) and takes an open-file-description write lock on
// all of it, without waiting. The descriptor stays open across
// exec_in_place, so the lock is the door's until its process ends, however
// it ends; nothing is left to clean up after a crash.
NodeLock lock_node(const std::string& host_file);
// Lets a lock go (the tests; a launcher that fails before the door starts).
void release_node(int descriptor);

// Runs the program with the arguments (without argv[0], which is the
// program) in this process's place: same process, descriptors, working
// directory and environment. Returns only when it could not, with the
// host's reason.
std::string exec_in_place(const std::string& program, const std::vector<std::string>& arguments);

// The folder of this program's own executable; empty when unknown.
std::string own_program_directory();

// Writes the text on the descriptor (the caller's socket, pipe or
// terminal), ends this side's sending and reads what the caller still sends
// until they hang up or timeout_ms pass: a socket closed with unread input
// is reset, and a reset can cost the caller the text.
void turn_away(int descriptor, std::string_view text, int timeout_ms);

// Whether two descriptors are the same open file (inetd passes the caller's
// socket as standard error too).
bool same_open_file(int first, int second);

// A line on standard error, for the host's log.
void log_to_stderr(std::string_view line);

}  // namespace platform
