#include "platform/testing/far_side.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace platform::testing {

namespace {

int saved_stdin = -1;
int saved_stdout = -1;

}  // namespace

std::optional<PtyPair> open_pty_pair()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return std::nullopt;
    }
    std::array<char, 128> name{};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name.data(), name.size()) != 0) {
        ::close(master);
        return std::nullopt;
    }
    const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return std::nullopt;
    }
    termios raw{};
    if (::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        (void)::tcsetattr(slave, TCSANOW, &raw);
    }
    return PtyPair{master, slave, name.data()};
}

std::optional<DescriptorPair> open_socket_pair()
{
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return std::nullopt;
    }
    return DescriptorPair{ends[0], ends[1]};
}

std::optional<Listener> listen_on_loopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return Listener{fd, ntohs(address.sin_port)};
}

int accept_connection(const Listener& listener, int timeout_ms)
{
    pollfd ready{listener.fd, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0) {
        return -1;
    }
    return ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
}

int connect_to_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

std::optional<DescriptorPair> open_pipe()
{
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    return DescriptorPair{ends[0], ends[1]};
}

std::string read_with_timeout(int fd, std::size_t count, int timeout_ms)
{
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string got;
    std::array<char, 4096> buffer{};
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd ready{fd, POLLIN, 0};
        const int result = ::poll(&ready, 1, static_cast<int>(left));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        const std::size_t wanted = std::min(buffer.size(), count - got.size());
        const ssize_t n = ::read(fd, buffer.data(), wanted);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
}

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool read_until(int fd, std::string& received, std::string_view text, int timeout_ms)
{
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::milliseconds(timeout_ms);
    std::array<char, 4096> buffer{};
    while (received.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int result = ::poll(&ready, 1, static_cast<int>(left));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // the far side closed
        }
        received.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::vector<std::size_t> wait_readable(const std::vector<int>& fds, int timeout_ms)
{
    std::vector<pollfd> polled;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] >= 0) {
            polled.push_back(pollfd{fds[i], POLLIN, 0});
            index.push_back(i);
        }
    }
    std::vector<std::size_t> ready;
    if (::poll(polled.data(), polled.size(), timeout_ms) > 0) {
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents != 0) {
                ready.push_back(index[i]);
            }
        }
    }
    return ready;
}

void read_some(int fd, std::string& buffer)
{
    buffer.resize(65536);
    ssize_t got = -1;
    do {
        got = ::read(fd, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
}

void close_descriptor(int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
}

bool is_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

std::optional<bool> tcp_nodelay_on(int fd)
{
    int on = 0;
    socklen_t size = sizeof on;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0) {
        return std::nullopt;
    }
    return on != 0;
}

bool terminal_is_raw(int fd)
{
    termios state{};
    return ::tcgetattr(fd, &state) == 0 && (state.c_lflag & (ICANON | ECHO)) == 0;
}

bool make_cooked(int fd)
{
    termios state{};
    if (::tcgetattr(fd, &state) != 0) {
        return false;
    }
    state.c_lflag |= ICANON | ECHO | ISIG;
    state.c_iflag |= ICRNL;
    state.c_oflag |= OPOST;
    return ::tcsetattr(fd, TCSANOW, &state) == 0;
}

bool redirect_stdio(int in_fd, int out_fd)
{
    restore_stdio();
    saved_stdin = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
    saved_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    if (saved_stdin < 0 || saved_stdout < 0) {
        restore_stdio();
        return false;
    }
    return ::dup2(in_fd, STDIN_FILENO) >= 0 && ::dup2(out_fd, STDOUT_FILENO) >= 0;
}

void restore_stdio()
{
    if (saved_stdin >= 0) {
        (void)::dup2(saved_stdin, STDIN_FILENO);
        ::close(saved_stdin);
        saved_stdin = -1;
    }
    if (saved_stdout >= 0) {
        (void)::dup2(saved_stdout, STDOUT_FILENO);
        ::close(saved_stdout);
        saved_stdout = -1;
    }
}

}  // namespace platform::testing
