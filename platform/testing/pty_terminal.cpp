/*
 * Keeps one pty with both sides open and drains its master side on a thread into a shared buffer.
 * Typing writes to the master; what is drawn on the slave travels through the reader thread into
 * the buffer, where pty_output waits for it. The mutex guards that buffer, and the condition
 * variable tells of new bytes. The descriptors are changed only while no reader runs, so closing
 * stops the thread first.
 */
#include "platform/testing/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/testing/far_side.h"

namespace platform::testing {

namespace {

int master = -1;
int slave = -1;           // the test's own open of the slave side
// A byte written here wakes the reader out of its endless poll.
std::array<int, 2> stop_pipe{-1, -1};
std::thread reader;
std::mutex lock;
std::condition_variable arrived;
std::string output;       // what the master side read, not yet taken
unsigned mark_count = 0;

// Moves everything the slave side writes into output, so that a draw never
// blocks on a full pty.
void read_master(int fd, int stop)
{
    std::array<char, 4096> buffer{};
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A stop request wins over data that is ready in the same round.
        if (ready < 0 || fds[1].revents != 0) {
            return;
        }
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return;  // EIO once no slave is open
        }
        // Held only for the append, never across poll or read, so a caller can take output while
        // the reader waits.
        const std::lock_guard<std::mutex> hold(lock);
        output.append(buffer.data(), static_cast<std::size_t>(count));
        arrived.notify_all();
    }
}

void stop_reader()
{
    if (reader.joinable()) {
        const char stop = 's';
        if (::write(stop_pipe[1], &stop, 1) < 0) {
            // the reader ends with the pipe all the same
        }
        // After the join nothing else uses the pipe or the master, so both can be closed.
        reader.join();
    }
    for (int& fd : stop_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void set_size(int fd, int rows, int columns)
{
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(fd, TIOCSWINSZ, &size);
}

}  // namespace

std::string pty_open(int rows, int columns)
{
    pty_close();
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> name{};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name.data(), name.size()) != 0) {
        pty_close();
        return "";
    }
    set_size(master, rows, columns);
    // This open also keeps the reader going when the console closes its side: the master gives EIO
    // only once no slave is open.
    slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || ::pipe2(stop_pipe.data(), O_CLOEXEC) != 0) {
        pty_close();
        return "";
    }
    // No lock is needed, as the reader has not started yet.
    output.clear();
    reader = std::thread(read_master, master, stop_pipe[0]);
    return name.data();
}

void pty_hang_up()
{
    // The reader must end before its descriptor is closed under it.
    stop_reader();
    if (master >= 0) {
        ::close(master);
        master = -1;
    }
}

void pty_close()
{
    pty_hang_up();
    if (slave >= 0) {
        ::close(slave);
        slave = -1;
    }
    const std::lock_guard<std::mutex> hold(lock);
    output.clear();
}

void pty_resize(int rows, int columns) { set_size(master, rows, columns); }

bool pty_type(std::string_view bytes) { return write_all(master, bytes); }

bool pty_wait_typed(int timeout_ms)
{
    pollfd ready{slave, POLLIN, 0};
    int found = 0;
    do {
        found = ::poll(&ready, 1, timeout_ms);
    } while (found < 0 && errno == EINTR);
    // In canonical mode typed bytes count as readable only once a line is complete.
    return found > 0 && (ready.revents & POLLIN) != 0;
}

bool pty_typed_pending() { return pty_wait_typed(0); }

std::string pty_output(int timeout_ms)
{
    // A mark written after everything else comes through after it; it is
    // an APC string, which terminals ignore, and it is cut out here.
    const std::string mark = "\x1b_mark" + std::to_string(++mark_count) + "\x1b\\";
    if (::write(slave, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) {
        return "";
    }
    // The number in the mark keeps one that arrives after its call timed out from ending a later
    // call's wait.
    std::unique_lock<std::mutex> hold(lock);
    arrived.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                     [&] { return output.find(mark) != std::string::npos; });
    const auto at = output.find(mark);
    // On a time-out the caller gets whatever has come so far.
    if (at == std::string::npos) {
        std::string all;
        all.swap(output);
        return all;
    }
    // With "abc", the mark and "def" in the buffer, "abc" is returned and "def" stays for the next
    // call.
    std::string before = output.substr(0, at);
    output.erase(0, at + mark.size());
    return before;
}

PtyModes pty_modes()
{
    termios modes{};
    PtyModes result;
    // When the modes cannot be read, all three flags stay false.
    if (::tcgetattr(slave, &modes) == 0) {
        result.echo = (modes.c_lflag & ECHO) != 0;
        result.canonical = (modes.c_lflag & ICANON) != 0;
        result.signals = (modes.c_lflag & ISIG) != 0;
    }
    return result;
}

}  // namespace platform::testing
