// The far side of a host serial line, for tests: a pty pair, a socket
// pair, a pipe, reading with a time-out and writing, and standing in for
// the door's standard input and output, so that tests need no POSIX header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

struct PtyPair {
    int master = -1;         // the far side
    int slave = -1;          // held open so the pair lives until the test closes it
    std::string slave_path;  // what COMDEV names
};
// The slave starts in raw mode, so bytes pass unchanged both ways.
std::optional<PtyPair> open_pty_pair();

struct DescriptorPair {
    int near_end = -1;       // the door's end (COMDEV=fd:N), or a pipe's read end
    int far_end = -1;        // the test's end, or a pipe's write end
};
std::optional<DescriptorPair> open_socket_pair();

// A TCP listener on 127.0.0.1 at a port the system picks.
struct Listener {
    int fd = -1;
    int port = 0;
};
std::optional<Listener> listen_on_loopback();
// The next connection, or -1 when none came within timeout_ms.
int accept_connection(const Listener& listener, int timeout_ms);
// A TCP connection to 127.0.0.1:port, or -1.
int connect_to_loopback(int port);
std::optional<DescriptorPair> open_pipe();
// A named pipe (FIFO) at path, where a board file is expected.
bool make_fifo(const std::string& path);

// Reads until `count` bytes came, the far side closed or timeout_ms of real
// time passed; what came.
std::string read_with_timeout(int fd, std::size_t count, int timeout_ms);
// Reads onto `received` until it holds `text` (true), or the far side closed
// or timeout_ms of real time passed (false).
bool read_until(int fd, std::string& received, std::string_view text, int timeout_ms = 10000);
bool write_all(int fd, std::string_view bytes);
// For a benchmark that reads many lines at once: waits up to timeout_ms for
// any of fds (those >= 0) to be readable and gives their indexes; then one
// read of what a line has (up to 64 KiB) into `buffer`, whose size becomes
// what came (0 at its end or on an error).
std::vector<std::size_t> wait_readable(const std::vector<int>& fds, int timeout_ms);
void read_some(int fd, std::string& buffer);
void close_descriptor(int fd);
// Whether O_NONBLOCK is set on the descriptor's open file description.
bool is_nonblocking(int fd);
// Whether a TCP socket sends at once (TCP_NODELAY); nullopt for anything else.
std::optional<bool> tcp_nodelay_on(int fd);

// Whether a terminal is in raw mode (no echo, no line editing).
bool terminal_is_raw(int fd);
// Puts a terminal in the usual cooked mode (echo, line editing).
bool make_cooked(int fd);

// Standard input and output replaced by the given descriptors, and put back.
bool redirect_stdio(int in_fd, int out_fd);
void restore_stdio();

}  // namespace platform::testing
