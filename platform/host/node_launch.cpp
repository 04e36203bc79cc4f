#include "platform/host/node_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform {

NodeLock lock_node(const std::string& host_file)
{
    NodeLock result;
    // No O_CLOEXEC: the descriptor, and with it the lock, goes on into the door.
    int fd = -1;
    do {
        fd = ::open(host_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY, 0660);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.error = "not a regular file";
        return result;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;  // to the end of the file and beyond
    int locked = 0;
    do {
        locked = ::fcntl(fd, F_OFD_SETLK, &whole);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES) {
            result.state = NodeLockState::busy;
        } else {
            result.error = std::strerror(error);
        }
        return result;
    }
    result.state = NodeLockState::taken;
    result.descriptor = fd;
    return result;
}

void release_node(int descriptor)
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

std::string exec_in_place(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    return std::strerror(errno);
}

std::string own_program_directory()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

void turn_away(int descriptor, std::string_view text, int timeout_ms)
{
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // the caller has gone already
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::shutdown(descriptor, SHUT_WR) != 0 && errno == ENOTSOCK) {
        return;  // a pipe or a terminal keeps what was written
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::array<char, 512> discarded{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd ready{descriptor, POLLIN, 0};
        const int events = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (events < 0 && errno == EINTR) {
            continue;
        }
        if (events <= 0) {
            return;
        }
        const ssize_t got = ::read(descriptor, discarded.data(), discarded.size());
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return;  // they hung up
        }
    }
}

bool same_open_file(int first, int second)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void log_to_stderr(std::string_view line)
{
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
