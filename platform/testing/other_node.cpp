/*
 * Forks a child that takes an exclusive fcntl lock on a byte range of a file, so that the caller
 * meets a lock owned by another process. One pipe carries the child's one-byte answer back; the
 * other keeps the child alive until its write end closes. The child's pid, that write end and the
 * inode text are shared state, so there is one node at a time. Releasing closes the pipe and reaps
 * the child.
 */
#include "platform/testing/other_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform::testing {

namespace {

pid_t node = -1;
int command_pipe = -1;        // the node ends when this closes
std::string lock_field;       // ":<inode>" as the file appears in /proc/locks

// The child: open, lock, say so, then hold until the command pipe closes.
// Only async-signal-safe calls, as after any fork.
[[noreturn]] void run_node(const char* path, std::uint32_t offset, std::uint32_t length, int ready, int command)
{
    const int fd = ::open(path, O_RDWR);
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    // F_SETLK does not wait: a region already locked elsewhere gives 'n' at once, as does a failed
    // open.
    const char answer = (fd >= 0 && ::fcntl(fd, F_SETLK, &region) == 0) ? 'y' : 'n';
    (void)::write(ready, &answer, 1);
    char ignored = 0;
    // The read returns 0 once the parent's write end closes; the lock lasts until the exit below.
    while (::read(command, &ignored, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

// True when /proc/locks shows a blocked request ("->") on the file.
bool someone_waits()
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            // Compares the end of the field: with inode 1234, "08:01:1234" matches, and the colon
            // keeps 51234 from matching.
            if (field.size() > lock_field.size() &&
                field.compare(field.size() - lock_field.size(), lock_field.size(), lock_field) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool other_node_lock(const std::string& host_file, std::uint32_t offset, std::uint32_t length)
{
    other_node_release();
    struct stat info {};
    if (::stat(host_file.c_str(), &info) != 0) {
        return false;
    }
    lock_field = ":" + std::to_string(info.st_ino);
    int ready[2] = {-1, -1};
    int command[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(command, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    const pid_t child = ::fork();
    // The child drops its own copy of the command pipe's write end, or its read would never see
    // the end of the pipe.
    if (child == 0) {
        ::close(command[1]);
        run_node(host_file.c_str(), offset, length, ready[1], command[0]);
    }
    ::close(ready[1]);
    ::close(command[0]);
    if (child < 0) {
        ::close(ready[0]);
        ::close(command[1]);
        return false;
    }
    node = child;
    command_pipe = command[1];
    char answer = 'n';
    ssize_t got = -1;
    do {
        // Returns 0 if the child dies unheard, since the parent has closed its copy of the write
        // end.
        got = ::read(ready[0], &answer, 1);
    } while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    if (got != 1 || answer != 'y') {
        other_node_release();
        return false;
    }
    return true;
}

bool other_node_release_when_waited_on()
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool waited = false;
    while (!(waited = someone_waits()) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    other_node_release();
    return waited;
}

void other_node_release()
{
    if (command_pipe >= 0) {
        ::close(command_pipe);
        command_pipe = -1;
    }
    if (node > 0) {
        int status = 0;
        // Waiting for the exit means the lock is gone when this returns.
        while (::waitpid(node, &status, 0) < 0 && errno == EINTR) {
        }
        node = -1;
    }
}

}  // namespace platform::testing
