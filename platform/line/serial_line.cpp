#include "platform/line/serial_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/line/line_codec.h"
#include "platform/host/multitasker.h"
#include "platform/line/uart.h"

namespace platform {

namespace {

constexpr std::size_t max_lines = 4;
constexpr std::size_t max_terminals = max_lines + 2;  // the lines, the sysop's terminal, a spare
constexpr int modem_poll_ms = 100;       // where TIOCMIWAIT is missing: poll has no event for DCD
constexpr int close_patience_ms = 1000;  // at close, how long the far side may take nothing
constexpr int most_reopens = 3;
// The most one read or write moves: a gather.
constexpr std::size_t chunk = LineFifos::fast_gather_bytes;
// How long a few bytes left after a write wait for more, at most: a timer
// rather than the door's wake-up, which would cost the door a system call
// (and the host an interrupt to another processor) for every chunk.
constexpr long gather_us = 300;
// The line thread's blocking writes to a pty: each piece is at most what
// the far side takes in a few milliseconds, so that a cleared FIFO stops the
// output about as soon as with a write of what fits. A piece that went in
// blocking_fast_ms lets the next be twice as long (up to a chunk); one that
// took over blocking_slow_ms halves it.
constexpr std::size_t blocking_first_piece = 8192;
constexpr std::size_t blocking_least_piece = 2048;
constexpr std::int64_t blocking_fast_ms = 10;
constexpr std::int64_t blocking_slow_ms = 50;

std::int64_t coarse_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A terminal whose settings the platform changed, as it was found. Written
// before fd is published, read by restore_lines_from_signal.
struct SavedTerminal {
    std::atomic<int> fd{-1};
    termios state{};
};
std::array<SavedTerminal, max_terminals> saved_terminals{};

// Descriptors whose O_NONBLOCK the platform had to set itself.
struct SavedFlags {
    std::atomic<int> fd{-1};
    int flags = 0;
};
std::array<SavedFlags, 2 * max_lines> saved_flags{};

// serial_line_hangup writes these from a signal handler.
std::array<std::atomic<int>, max_lines> hangup_wake_fds{{{-1}, {-1}, {-1}, {-1}}};
std::atomic<bool> hangup_signalled{false};
// Line threads that write a pty in blocking writes, for SIGHUP to end the
// write it is in (0: none).
std::array<std::atomic<pthread_t>, max_lines> blocking_writers{};

void remember_terminal(int fd, const termios& state)
{
    for (SavedTerminal& slot : saved_terminals) {
        if (slot.fd.load() == fd) {
            return;  // keeps the state first found
        }
    }
    for (SavedTerminal& slot : saved_terminals) {
        if (slot.fd.load() < 0) {
            slot.state = state;
            slot.fd.store(fd);
            return;
        }
    }
}

void forget_terminal(int fd)
{
    for (SavedTerminal& slot : saved_terminals) {
        if (slot.fd.load() == fd) {
            slot.fd.store(-1);
        }
    }
}

void move_terminal(int from, int to)
{
    for (SavedTerminal& slot : saved_terminals) {
        if (slot.fd.load() == from) {
            slot.fd.store(to);
        }
    }
}

void restore_terminal(int fd)
{
    for (SavedTerminal& slot : saved_terminals) {
        if (slot.fd.load() == fd) {
            (void)::tcsetattr(fd, TCSANOW, &slot.state);
            slot.fd.store(-1);
        }
    }
}

// One direction of a line.
struct Endpoint {
    int fd = -1;
    bool owned = false;   // the platform opened it and closes it
    bool socket = false;  // recv/send with MSG_DONTWAIT
    bool nodelay_set = false;  // the line switched Nagle's delay off; back on at close
};

}  // namespace

struct HostLine {
    std::uint16_t base = 0;
    LineKind kind = LineKind::none;
    std::string name;                 // for messages, and a device's path to reopen it
    Endpoint in;
    Endpoint out;
    bool modem_lines = false;         // a real serial device: TIOCMGET, TIOCMBIS, TIOCMBIC
    int terminal_fd = -1;             // the terminal put in raw mode
    termios raw{};
    std::mutex device_lock;           // the descriptor as reopened, against the door's modem control
    bool dtr = true;                  // as MCR last set them (under device_lock)
    bool rts = true;
    int wake_fd = -1;                 // the door tells the line thread
    int report_fd = -1;               // the line thread tells the door
    LineFifos* fifos = nullptr;
    // Telnet or the caller's character set, when the line has either; the
    // line thread's own after the start. The FIFO's bytes leave it only
    // once their form on the wire has been written whole.
    std::unique_ptr<LineCodec> codec;
    // A socket or pipe line without telnet: a bare LF is the caller's Enter.
    bool lone_lf_is_enter = false;
    LoneLfAsEnter lone_lf;
    std::string wire;
    std::size_t wire_sent = 0;
    std::size_t wire_from = 0;        // the transmit tail the wire bytes started at
    std::size_t wire_source = 0;      // how many FIFO bytes they stand for
    // Without a codec: the FIFO bytes from transmit tail `plain_from` copied
    // to write_buffer, of which `plain_sent` are written. A far side that
    // takes a little at a time gets the rest without a copy of the chunk
    // again, as long as the tail is where that left it.
    std::size_t plain_from = 0;
    std::size_t plain_count = 0;
    std::size_t plain_sent = 0;
    std::thread thread;
    std::atomic<bool> quit{false};
    // A pty the door moves itself: a second, blocking open of it, which the
    // line thread writes to without polling first (as cat would), the
    // kernel waking it as the far side reads. Its write is ended at close
    // by modem_watch_signal. -1 on any other line.
    int blocking_out = -1;
    std::size_t blocking_piece = 0;
    std::atomic<bool> in_blocking_write{false};
    std::atomic<bool> thread_ended{false};
    std::atomic<bool> output_gone{false};
    // A device's modem lines are watched by a thread of their own, blocked in
    // TIOCMIWAIT; while it works, the line thread does not look at them
    // every modem_poll_ms.
    std::thread modem_watch;
    std::atomic<bool> modem_watched{false};
    std::atomic<bool> modem_watch_ended{false};
    // Whoever reads or writes the descriptor holds this: the line thread
    // whenever it is not asleep in poll, the door when it moves the bytes
    // of a door_moves line itself. Nobody blocks while holding it. It
    // guards the codec, the wire bytes and the three below.
    std::mutex io_lock;
    bool input_gone = false;
    bool hung_up = false;
    int reopens = 0;
    // The door's alone: it polls the caller's input itself when it waits
    // (door_moves), unless the receive FIFO is full or the input is gone.
    bool door_polls_input = false;
    bool door_made_room = false;      // it wrote bytes since its last wait for the line
    // Scratch for one read or write, under io_lock: kept here rather than
    // on a stack, where a chunk's worth would be cleared at every call.
    std::array<std::uint8_t, chunk> read_buffer;
    std::array<std::uint8_t, chunk> decoded_buffer;
    std::array<std::uint8_t, chunk> write_buffer;
};

namespace {

std::array<std::unique_ptr<HostLine>, max_lines> lines{};
std::uint16_t comdev_base = 0;  // the base COMDEV serves once the door has used one
bool exit_hook_installed = false;

HostLine* find_line(std::uint16_t base)
{
    for (const auto& line : lines) {
        if (line && line->base == base) {
            return line.get();
        }
    }
    return nullptr;
}

void signal_fd(int fd)
{
    if (fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
}

// Empties an eventfd: one read takes its whole count.
void drain_fd(int fd)
{
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
}

void close_fd(int fd)
{
    if (fd >= 0) {
        (void)::close(fd);
    }
}

void say_failure(const std::string& name, std::uint16_t base, const char* what)
{
    std::fprintf(stderr, "Serial line %s for the port at %Xh: %s\n", name.c_str(), static_cast<unsigned>(base), what);
}

bool is_pty_slave(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    const unsigned major_number = major(info.st_rdev);
    return (major_number >= 136 && major_number <= 143) || major_number == 3;
}

bool has_modem_lines(int fd)
{
    int bits = 0;
    return ::isatty(fd) == 1 && !is_pty_slave(fd) && ::ioctl(fd, TIOCMGET, &bits) == 0;
}

std::uint16_t divisor_for(speed_t speed)
{
    struct Rate {
        speed_t code;
        unsigned bps;
    };
    static constexpr std::array<Rate, 13> rates = {{{B50, 50},
                                                    {B300, 300},
                                                    {B600, 600},
                                                    {B1200, 1200},
                                                    {B2400, 2400},
                                                    {B4800, 4800},
                                                    {B9600, 9600},
                                                    {B19200, 19200},
                                                    {B38400, 38400},
                                                    {B57600, 57600},
                                                    {B115200, 115200},
                                                    {B230400, 230400},
                                                    {B460800, 460800}}};
    for (const Rate& rate : rates) {
        if (rate.code == speed) {
            return static_cast<std::uint16_t>(std::max(1U, 115200U / rate.bps));
        }
    }
    return 1;
}

// The framing a terminal was found with, as LCR bits.
std::uint8_t lcr_for(const termios& state)
{
    std::uint8_t lcr = 0;
    switch (state.c_cflag & CSIZE) {
    case CS5:
        lcr = 0;
        break;
    case CS6:
        lcr = 1;
        break;
    case CS7:
        lcr = 2;
        break;
    default:
        lcr = 3;
        break;
    }
    if ((state.c_cflag & CSTOPB) != 0) {
        lcr |= 0x04;
    }
    if ((state.c_cflag & PARENB) != 0) {
        lcr |= 0x08;
        if ((state.c_cflag & PARODD) == 0) {
            lcr |= 0x10;
        }
        if ((state.c_cflag & CMSPAR) != 0) {
            lcr |= 0x20;
        }
    }
    return lcr;
}

// Raw mode that keeps the speed and the framing: no echo, no line editing,
// no signals, no flow control characters, no output processing. A modem
// line also watches carrier (CLOCAL off).
termios raw_mode(const termios& found, bool watch_carrier)
{
    termios raw = found;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CREAD;
    if (watch_carrier) {
        raw.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    }
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Puts the terminal at fd in raw mode, keeping what it was for the restore.
void make_raw(HostLine& line, int fd, LineSettings& found)
{
    termios state{};
    if (::tcgetattr(fd, &state) != 0) {
        return;
    }
    found.lcr = lcr_for(state);
    found.divisor = divisor_for(::cfgetospeed(&state));
    remember_terminal(fd, state);
    line.terminal_fd = fd;
    line.raw = raw_mode(state, line.modem_lines);
    (void)::tcsetattr(fd, TCSANOW, &line.raw);
}

// A descriptor the platform did not open, made non-blocking for the line
// thread without changing the description the host shares with others:
// sockets take MSG_DONTWAIT, pipes and terminals are opened again through
// /proc, regular files never block. Only when that fails is O_NONBLOCK set
// on the descriptor itself, and put back at close.
Endpoint borrow(int fd, int access)
{
    Endpoint end;
    end.fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        end.fd = -1;
        return end;
    }
    if (S_ISSOCK(info.st_mode)) {
        end.socket = true;
        // The caller types a key and waits for its echo: without this, each
        // small write after the first waits up to 40 ms for the last one's
        // acknowledgement. Not a TCP socket (a Unix one): nothing to switch.
        int nodelay = 0;
        socklen_t size = sizeof nodelay;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size) == 0 && nodelay == 0) {
            const int on = 1;
            end.nodelay_set = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
        }
        return end;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        return end;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const int again = ::open(proc.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (again >= 0) {
        end.fd = again;
        end.owned = true;
        return end;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
        for (SavedFlags& slot : saved_flags) {
            if (slot.fd.load() < 0) {
                slot.flags = flags;
                slot.fd.store(fd);
                break;
            }
        }
        (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return end;
}

void restore_flags(int fd)
{
    for (SavedFlags& slot : saved_flags) {
        if (fd >= 0 && slot.fd.load() == fd) {
            (void)::fcntl(fd, F_SETFL, slot.flags);
            slot.fd.store(-1);
        }
    }
}

std::optional<int> descriptor_number(const std::string& text)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

int open_path(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

// The line named for the door's port: COMDEV, else the host's drop file;
// empty when neither names one.
std::string drop_file_line;
std::string named_line()
{
    std::string comdev = env_value("COMDEV").value_or("");
    return comdev.empty() ? drop_file_line : comdev;
}

// Where COMDEV, the drop file or the standard bases send base; empty when
// nowhere.
std::string line_name_for(std::uint16_t base)
{
    std::string named = named_line();
    if (!named.empty()) {
        if (comdev_base != 0 && comdev_base != base) {
            return {};
        }
        return named;
    }
    // In tests only a line named on purpose is used, never the machine's own ports.
    if (test_clock_in_use()) {
        return {};
    }
    switch (base) {
    case 0x3F8:
        return "/dev/ttyS0";
    case 0x2F8:
        return "/dev/ttyS1";
    case 0x3E8:
        return "/dev/ttyS2";
    case 0x2E8:
        return "/dev/ttyS3";
    default:
        return {};
    }
}

// inetd hands the door the caller's connection as standard error too. What
// the platform writes there (the local screen's copies, its own messages)
// would reach a telnet caller raw, past the protocol: it goes nowhere instead.
void keep_stderr_off_the_line()
{
    struct stat line_info {};
    struct stat error_info {};
    if (::fstat(STDIN_FILENO, &line_info) != 0 || ::fstat(STDERR_FILENO, &error_info) != 0 ||
        line_info.st_dev != error_info.st_dev || line_info.st_ino != error_info.st_ino) {
        return;
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        (void)::dup2(null, STDERR_FILENO);
        close_fd(null);
    }
}

// Opens the descriptors of the line; false (with the reason) when it cannot.
bool open_descriptors(HostLine& line, LineSettings& found, std::string& reason)
{
    const std::string& name = line.name;
    if (name == "-") {
        line.kind = LineKind::stdio;
        line.in = borrow(STDIN_FILENO, O_RDONLY);
        line.out = borrow(STDOUT_FILENO, O_WRONLY);
        if (line.in.fd < 0 || line.out.fd < 0) {
            reason = "standard input or output is closed";
            return false;
        }
        line.modem_lines = has_modem_lines(STDIN_FILENO);
        if (::isatty(STDIN_FILENO) == 1) {
            make_raw(line, STDIN_FILENO, found);
        }
        if (line.codec && line.codec->telnet) {
            keep_stderr_off_the_line();
        }
        return true;
    }
    if (name.rfind("fd:", 0) == 0) {
        const std::optional<int> fd = descriptor_number(name.substr(3));
        if (!fd || ::fcntl(*fd, F_GETFD) < 0) {
            reason = "no such open descriptor";
            return false;
        }
        line.kind = LineKind::descriptor;
        line.in = borrow(*fd, O_RDWR);
        line.out = line.in;
        line.out.owned = false;  // one descriptor, closed once
        if (line.in.fd < 0) {
            reason = "the descriptor cannot be used";
            return false;
        }
        line.modem_lines = has_modem_lines(*fd);
        if (::isatty(*fd) == 1) {
            make_raw(line, *fd, found);
        }
        return true;
    }
    const int fd = open_path(name);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    line.in = Endpoint{fd, true, false};
    line.out = Endpoint{fd, false, false};
    if (::isatty(fd) != 1) {
        line.kind = LineKind::descriptor;  // a named pipe or the like
        return true;
    }
    line.modem_lines = has_modem_lines(fd);
    line.kind = line.modem_lines ? LineKind::device : LineKind::pty;
    make_raw(line, fd, found);
    if (line.modem_lines) {
        int bits = 0;
        if (::ioctl(fd, TIOCMGET, &bits) == 0) {
            found.dtr = (bits & TIOCM_DTR) != 0;
            found.rts = (bits & TIOCM_RTS) != 0;
        }
    }
    return true;
}

// The line thread's view of the modem inputs, into MSR; true when it changed.
bool update_modem_status(HostLine& line)
{
    bool dcd = !line.input_gone;
    bool cts = true;
    bool dsr = !line.input_gone;
    bool ri = false;
    if (line.modem_lines) {
        int bits = 0;
        if (::ioctl(line.in.fd, TIOCMGET, &bits) != 0) {
            return false;  // a hung-up device: the next read says so
        }
        dcd = (bits & TIOCM_CAR) != 0;
        cts = (bits & TIOCM_CTS) != 0;
        dsr = (bits & TIOCM_DSR) != 0;
        ri = (bits & TIOCM_RNG) != 0;
    }
    if (line.hung_up) {
        dcd = false;
    }
    const auto inputs = static_cast<std::uint8_t>((dcd ? msr_dcd : 0) | (cts ? msr_cts : 0) | (dsr ? msr_dsr : 0) |
                                                  (ri ? msr_ri : 0));
    return set_modem_inputs(*line.fifos, msr_inputs, inputs);
}

// A device that lost carrier with CLOCAL off is hung up by Linux: its
// descriptor is dead. It is opened again so that the door can still talk
// to the modem (to hang up, to take it off hook).
bool reopen_device(HostLine& line)
{
    if (line.kind != LineKind::device || line.reopens >= most_reopens) {
        return false;
    }
    ++line.reopens;
    const int fd = open_path(line.name);
    if (fd < 0) {
        return false;
    }
    (void)::tcsetattr(fd, TCSANOW, &line.raw);
    bool dtr = true;
    bool rts = true;
    {
        const std::lock_guard<std::mutex> guard(line.device_lock);
        if (line.terminal_fd >= 0) {
            move_terminal(line.terminal_fd, fd);
            line.terminal_fd = fd;
        }
        close_fd(line.in.fd);
        line.in.fd = fd;
        line.out.fd = fd;
        dtr = line.dtr;
        rts = line.rts;
    }
    const int dtr_bit = TIOCM_DTR;
    const int rts_bit = TIOCM_RTS;
    (void)::ioctl(fd, dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
    (void)::ioctl(fd, rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
    return true;
}

void lose_input(HostLine& line)
{
    if (reopen_device(line)) {
        return;
    }
    line.input_gone = true;
}

void lose_output(HostLine& line)
{
    if (line.in.fd == line.out.fd && reopen_device(line)) {
        return;
    }
    line.output_gone.store(true);
}

bool connection_lost(int error)
{
    return error == EIO || error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == EBADF ||
           error == ENXIO || error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETDOWN;
}

// Reads what the line has, as far as the receive FIFO has room.
bool receive_some(HostLine& line)
{
    auto& ring = line.fifos->received;
    auto& buffer = line.read_buffer;
    const std::size_t room = LineFifos::receive_capacity - std::min(LineFifos::receive_capacity, fifo_count(ring));
    const std::size_t wanted = std::min(room, buffer.size());
    if (wanted == 0) {
        return false;
    }
    ssize_t got = -1;
    do {
        got = line.in.socket ? ::recv(line.in.fd, buffer.data(), wanted, MSG_DONTWAIT)
                             : ::read(line.in.fd, buffer.data(), wanted);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        lose_input(line);  // end of input: the caller is gone
        return true;
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return false;
        }
        lose_input(line);
        return true;
    }
    auto& decoded = line.decoded_buffer;
    const std::uint8_t* data = buffer.data();
    auto count = static_cast<std::size_t>(got);
    if (line.lone_lf_is_enter) {
        count = lone_lf_as_enter(line.lone_lf, buffer.data(), count);
    }
    if (line.codec) {
        count = codec_from_wire(*line.codec, buffer.data(), count, decoded.data());
        data = decoded.data();
    }
    const std::size_t head = ring.head.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        ring.slots[(head + i) & (LineFifos::receive_capacity - 1)] = data[i];
    }
    ring.head.store(head + count, std::memory_order_release);
    return count != 0;
}

// After the transmit tail moved: true when the door should hear of it, because
// the FIFO is empty now or the door found it full and may be waiting for room.
// On a line the door moves itself that room is reported once the FIFO is
// down to its resume mark: a pty takes a few KB at each read of the far
// side, and a wake-up of the door for each would cost more than the bytes
// (a door that waits in steps still finds smaller room at each step's end).
bool room_to_report(LineFifos& fifos, bool emptied)
{
    fifos.taken.notify_all();
    if (!emptied && fifo_count(fifos.to_send) > fifos.resume_limit) {
        return false;  // the request stands until then
    }
    // Against the door's exchange in serial_line_room_wanted: whichever comes
    // second sees the other's side, the room or the request.
    const bool wanted = fifos.room_wanted.exchange(false, std::memory_order_acq_rel);
    return emptied || wanted;
}

// Writes a chunk of what waits, as much as the far side takes; the rest stays
// in the transmit FIFO. `moved` tells whether any left it.
bool send_some(HostLine& line, bool hangup_seen, bool& moved, std::unique_lock<std::mutex>* blocking = nullptr)
{
    LineFifos& fifos = *line.fifos;
    auto& ring = fifos.to_send;
    auto& buffer = line.write_buffer;
    std::size_t from = 0;
    std::size_t count = 0;
    bool refill = !line.codec || line.wire_sent == line.wire.size();
    if (refill) {
        const std::lock_guard<std::mutex> guard(fifos.take_lock);
        from = ring.tail.load(std::memory_order_relaxed);
        if (!line.codec && line.plain_sent < line.plain_count && from == line.plain_from + line.plain_sent) {
            refill = false;  // the rest of the last copy is still what waits first
        } else {
            count = std::min(ring.head.load(std::memory_order_acquire) - from, buffer.size());
            const std::size_t at = from & (LineFifos::transmit_storage - 1);
            const std::size_t first = std::min(count, LineFifos::transmit_storage - at);
            std::copy_n(ring.slots.begin() + static_cast<std::ptrdiff_t>(at), first, buffer.begin());
            std::copy_n(ring.slots.begin(), count - first, buffer.begin() + static_cast<std::ptrdiff_t>(first));
            line.plain_from = from;
            line.plain_count = count;
            line.plain_sent = 0;
        }
    }
    if (refill && line.codec) {
        line.wire.clear();
        line.wire_sent = 0;
        codec_to_wire(*line.codec, buffer.data(), count, line.wire);
        line.wire_from = from;
        line.wire_source = count;
    }
    const std::uint8_t* out = buffer.data() + line.plain_sent;
    std::size_t out_count = line.plain_count - line.plain_sent;
    if (line.codec) {
        out = reinterpret_cast<const std::uint8_t*>(line.wire.data()) + line.wire_sent;
        out_count = line.wire.size() - line.wire_sent;
        from = line.wire_from;
    }
    if (out_count == 0) {
        return false;
    }
    ssize_t put = -1;
    if (blocking != nullptr) {
        // The line thread's blocking write, without the line: nobody else
        // writes it while the thread is busy, and the door may read it.
        const std::size_t piece = std::min(out_count, line.blocking_piece);
        const std::int64_t started = coarse_ms();
        blocking->unlock();
        line.in_blocking_write.store(true);
        do {
            put = ::write(line.blocking_out, out, piece);
        } while (put < 0 && errno == EINTR && !line.quit.load() && !(hangup_signalled.load() && !line.hung_up));
        line.in_blocking_write.store(false);
        blocking->lock();
        if (put < 0 && errno == EINTR) {
            return false;  // closing, or a SIGHUP to report
        }
        const std::int64_t took_ms = coarse_ms() - started;
        if (put == static_cast<ssize_t>(line.blocking_piece) && took_ms <= blocking_fast_ms) {
            line.blocking_piece = std::min(line.blocking_piece * 2, chunk);
        } else if (took_ms > blocking_slow_ms) {
            line.blocking_piece = std::max(line.blocking_piece / 2, blocking_least_piece);
        }
    } else {
        do {
            put = line.out.socket ? ::send(line.out.fd, out, out_count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : ::write(line.out.fd, out, out_count);
        } while (put < 0 && errno == EINTR);
    }
    if (put < 0) {
        const bool would_block = errno == EAGAIN || errno == EWOULDBLOCK;
        if (!would_block || hangup_seen || connection_lost(errno)) {
            lose_output(line);
            return true;
        }
        return false;
    }
    auto taken = static_cast<std::size_t>(put);
    if (line.codec) {
        line.wire_sent += taken;
        moved = true;
        if (line.wire_sent < line.wire.size()) {
            return false;
        }
        taken = line.wire_source;
    } else {
        line.plain_sent += taken;
    }
    bool emptied = false;
    {
        const std::lock_guard<std::mutex> guard(fifos.take_lock);
        // Unless the door cleared the FIFO meanwhile (then tail is past these).
        if (ring.tail.load(std::memory_order_relaxed) == from) {
            ring.tail.store(from + taken, std::memory_order_release);
        }
        emptied = fifo_count(ring) == 0;
    }
    moved = true;
    return room_to_report(fifos, emptied);
}

// Bytes for the far side beyond what the transmit FIFO holds: negotiation
// the protocol owes, and the wire form of bytes not yet written whole.
std::size_t wire_owed(const HostLine& line)
{
    return line.codec ? line.wire.size() - line.wire_sent + codec_owed(*line.codec) : 0;
}

// With nobody on the line, queued bytes go nowhere; true when there were some.
bool discard_output(HostLine& line)
{
    LineFifos& fifos = *line.fifos;
    auto& ring = fifos.to_send;
    line.wire.clear();
    line.wire_sent = 0;
    {
        const std::lock_guard<std::mutex> guard(fifos.take_lock);
        const std::size_t head = ring.head.load(std::memory_order_acquire);
        if (ring.tail.load(std::memory_order_relaxed) == head) {
            return false;
        }
        ring.tail.store(head, std::memory_order_release);
    }
    (void)room_to_report(fifos, true);
    return true;
}

// Sets an atomic, without taking the cache line from the door when it holds
// the value already.
template <class T>
void set_shared(std::atomic<T>& shared, T value)
{
    if (shared.load(std::memory_order_relaxed) != value) {
        shared.store(value);
    }
}

// The door's bytes are in: either the line thread's last look before it
// slept saw them, or this exchange sees it sleeping. On a line the door
// moves itself, they are handed over first.
void wake_line(LineFifos& fifos)
{
    if (fifos.door_moves) {
        fifos.hand_over.store(true);
    }
    if (fifos.line_sleep.exchange(line_busy) != line_busy) {
        signal_fd(fifos.wake_fd);
    }
}

bool receive_room(const LineFifos& fifos) { return fifo_count(fifos.received) < LineFifos::receive_capacity; }

// The door's own reading of a door_moves line, when poll found it readable
// or the door writes a gather: what the line has goes into the receive
// FIFO, as the line thread would put it there. With the input gone, or the
// FIFO full (until the door takes a byte), the door stops polling it.
void door_receive(HostLine& line)
{
    LineFifos& fifos = *line.fifos;
    if (!receive_room(fifos)) {
        line.door_polls_input = false;
        remove_wake_source(line.in.fd);
        fifos.receive_stalled.store(true);
        return;
    }
    if (receive_some(line)) {
        (void)update_modem_status(line);
    }
    if (line.input_gone && line.door_polls_input) {
        line.door_polls_input = false;
        remove_wake_source(line.in.fd);
    }
}

// The door's write of what waits on a door_moves line: as much as the far
// side takes now, in writes of up to a chunk; what is left goes to the line
// thread, which waits for room. Nothing while the thread moves the output.
// The thread holds the line only for non-blocking steps, so the door waits
// for it when it must. True when bytes went.
bool door_flush(HostLine& line, bool look_at_input)
{
    LineFifos& fifos = *line.fifos;
    if (fifos.line_sleep.load(std::memory_order_relaxed) == line_busy) {
        return false;
    }
    std::unique_lock<std::mutex> io(line.io_lock);
    if (fifos.line_sleep.load() == line_busy) {
        return false;
    }
    bool moved_any = false;
    fifos.held_since_ms = -1;  // written now, or the line thread's
    for (;;) {
        if (line.output_gone.load()) {
            (void)discard_output(line);
            break;
        }
        if (fifo_count(fifos.to_send) + wire_owed(line) == 0) {
            break;
        }
        bool moved = false;
        (void)send_some(line, false, moved);
        if (!moved) {
            break;  // the far side takes no more now
        }
        moved_any = true;
    }
    if (look_at_input && line.door_polls_input) {
        door_receive(line);
    }
    const bool left = !line.output_gone.load() && fifo_count(fifos.to_send) + wire_owed(line) != 0;
    io.unlock();
    if (left) {
        wake_line(fifos);
    }
    line.door_made_room = line.door_made_room || moved_any;
    return moved_any;
}

void door_reads_line(int fd)
{
    for (const auto& line : lines) {
        if (line && line->door_polls_input && line->in.fd == fd) {
            const std::lock_guard<std::mutex> io(line->io_lock);
            door_receive(*line);
            return;
        }
    }
}

// The one signal the modem-line watcher and a line thread in a blocking
// write take: it only ends the TIOCMIWAIT or the write (EINTR) at close.
int modem_watch_signal() { return SIGRTMIN + 3; }

extern "C" void on_modem_watch_signal(int /*signal*/) {}

// The line thread: moves bytes between the descriptor and the FIFOs and
// sleeps in poll when there is nothing to move. It wakes for the line, for
// the door's eventfd (signalled only when the thread said it sleeps, see
// LineFifos::line_sleep, and by the modem-line watcher at every change),
// on a device without TIOCMIWAIT every 100 ms for DCD, and after the short
// gathering wait below. It writes all that is queued, a chunk at a time;
// while the door streams, a remainder smaller than gather_limit waits a
// moment for more, so that the far side gets few large writes. On a line
// the door moves itself, the thread sends only what the door handed it
// (the door woke it: the far side took no more), and reads the line only
// while it has output to move.
void run_line(HostLine& line)
{
    LineFifos& fifos = *line.fifos;
    if (line.blocking_out >= 0) {
        sigset_t wake{};
        sigemptyset(&wake);
        sigaddset(&wake, modem_watch_signal());
        (void)::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    }
    std::unique_lock<std::mutex> io(line.io_lock);
    (void)update_modem_status(line);
    signal_fd(line.report_fd);
    bool took_bytes = false;  // the last pass wrote bytes: the door may be streaming
    bool gathered = false;    // the last pass waited for more: what is there goes now
    bool moving = false;      // door_moves: the door handed the output over, and some is left
    for (;;) {
        if (line.output_gone.load() && discard_output(line)) {
            signal_fd(line.report_fd);
            took_bytes = true;
        }
        const bool output_gone = line.output_gone.load();
        moving = !fifos.door_moves || moving || fifos.hand_over.exchange(false);
        const std::size_t waiting = output_gone || !moving ? 0 : fifo_count(fifos.to_send) + wire_owed(line);
        const bool after_gathering = gathered;
        gathered = false;
        const bool want_out = waiting >= fifos.gather_limit || (waiting > 0 && (!took_bytes || after_gathering));
        const bool gathering = waiting > 0 && !want_out;
        if (want_out) {
            set_shared(fifos.line_sleep, line_busy);
            if (line.blocking_out >= 0 && !output_gone) {
                bool moved = false;
                bool report = send_some(line, false, moved, &io);
                if (line.quit.load()) {
                    break;
                }
                if (hangup_signalled.load() && !line.hung_up) {
                    line.hung_up = true;
                    report = true;
                }
                report = update_modem_status(line) || report;
                if (report) {
                    signal_fd(line.report_fd);
                }
                took_bytes = moved;
                continue;
            }
            if (after_gathering) {
                // The gathering wait has just looked at the line: write at once.
                bool moved = false;
                if (send_some(line, false, moved)) {
                    signal_fd(line.report_fd);
                }
                if (moved || line.output_gone.load()) {
                    took_bytes = moved;
                    continue;
                }
                // The far side takes nothing now: wait for it below.
            }
        } else if (fifos.door_moves && !gathering) {
            // The door sends what it queues next itself, or hands it over:
            // it says so before its exchange in wake_line, and this looks
            // after saying it sleeps, so that one side sees the other.
            moving = false;
            (void)fifos.line_sleep.exchange(line_idle);
            if (fifos.hand_over.load()) {
                continue;
            }
        } else {
            // Said before the last look, with a fence against the door's in
            // wakes_line: a byte the door puts in before its fence is seen by
            // that look; after it, the door sees what was said and wakes the
            // thread (for any byte when idle, at gather_limit when gathering,
            // and before it waits).
            (void)fifos.line_sleep.exchange(gathering ? line_gathering : line_idle);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            const std::size_t now_waiting = fifo_count(fifos.to_send);
            if (gathering ? now_waiting >= fifos.gather_limit : now_waiting != 0) {
                set_shared(fifos.line_sleep, line_busy);
                continue;
            }
        }
        const bool reads = !fifos.door_moves || want_out || gathering;
        bool want_in = reads && !line.input_gone && fifo_count(fifos.received) < LineFifos::receive_capacity;
        if (reads && !want_in && !line.input_gone) {
            (void)fifos.receive_stalled.exchange(true, std::memory_order_acq_rel);
            if (fifo_count(fifos.received) < LineFifos::receive_capacity) {
                set_shared(fifos.receive_stalled, false);
                want_in = true;
            }
        }
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        fds[count++] = pollfd{line.wake_fd, POLLIN, 0};
        int in_index = -1;
        int out_index = -1;
        if (line.in.fd == line.out.fd) {
            if (want_in || want_out) {
                const auto events = static_cast<short>((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0));
                fds[count] = pollfd{line.in.fd, events, 0};
                in_index = out_index = static_cast<int>(count++);
            }
        } else {
            if (want_in) {
                fds[count] = pollfd{line.in.fd, POLLIN, 0};
                in_index = static_cast<int>(count++);
            }
            if (want_out) {
                fds[count] = pollfd{line.out.fd, POLLOUT, 0};
                out_index = static_cast<int>(count++);
            }
        }
        const bool poll_modem_lines = line.modem_lines && !line.input_gone && !line.modem_watched.load();
        long timeout_us = poll_modem_lines ? modem_poll_ms * 1000L : -1;
        if (gathering) {
            timeout_us = gather_us;
        }
        took_bytes = false;
        const timespec timeout{timeout_us / 1000000, (timeout_us % 1000000) * 1000};
        int ready = 0;
        io.unlock();
        do {
            ready = ::ppoll(fds.data(), count, timeout_us < 0 ? nullptr : &timeout, nullptr);
        } while (ready < 0 && errno == EINTR);
        io.lock();
        gathered = gathering;
        if ((fds[0].revents & POLLIN) != 0) {
            drain_fd(line.wake_fd);
        }
        if (line.quit.load()) {
            return;
        }
        bool report = false;
        if (hangup_signalled.load() && !line.hung_up) {
            line.hung_up = true;
            report = true;
        }
        const auto broken = static_cast<short>(POLLHUP | POLLERR | POLLNVAL);
        if (in_index >= 0 && want_in && (fds[static_cast<std::size_t>(in_index)].revents & (POLLIN | broken)) != 0) {
            if ((fds[static_cast<std::size_t>(in_index)].revents & POLLNVAL) != 0) {
                line.input_gone = true;
            }
            report = receive_some(line) || report;
        }
        if (out_index >= 0 && want_out && (fds[static_cast<std::size_t>(out_index)].revents & (POLLOUT | broken)) != 0) {
            const bool hangup_seen = (fds[static_cast<std::size_t>(out_index)].revents & broken) != 0;
            report = send_some(line, hangup_seen, took_bytes) || report;
        }
        report = update_modem_status(line) || report;
        if (report) {
            signal_fd(line.report_fd);
        }
    }
}


// Wakes the line thread at every change of DCD, CTS, DSR or RI, so that it
// reads them at once rather than every modem_poll_ms. A driver without
// TIOCMIWAIT (or a descriptor gone for good) ends the watch, and the line
// thread looks every modem_poll_ms again.
void watch_modem_lines(HostLine& line)
{
    sigset_t wake{};
    sigemptyset(&wake);
    sigaddset(&wake, modem_watch_signal());
    (void)::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    while (!line.quit.load()) {
        int fd = -1;
        {
            const std::lock_guard<std::mutex> guard(line.device_lock);
            fd = line.in.fd;
        }
        if (::ioctl(fd, TIOCMIWAIT, TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG) == 0) {
            signal_fd(line.wake_fd);
            continue;
        }
        const int error = errno;
        bool reopened = false;
        {
            const std::lock_guard<std::mutex> guard(line.device_lock);
            reopened = line.in.fd != fd;
        }
        if (error != EINTR && !reopened) {
            break;
        }
        signal_fd(line.wake_fd);  // a reopened device is looked at again
    }
    line.modem_watched.store(false);
    signal_fd(line.wake_fd);
    line.modem_watch_ended.store(true);
}

void start_thread(HostLine& line)
{
    // The line threads take no signals: they belong to the door's thread.
    sigset_t all{};
    sigset_t previous{};
    sigfillset(&all);
    (void)::pthread_sigmask(SIG_SETMASK, &all, &previous);
    if (line.modem_lines || line.blocking_out >= 0) {
        struct sigaction action {};
        action.sa_handler = on_modem_watch_signal;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(modem_watch_signal(), &action, nullptr);
    }
    if (line.modem_lines) {
        line.modem_watched.store(true);
        line.modem_watch = std::thread(watch_modem_lines, std::ref(line));
    }
    line.thread = std::thread([&line] {
        run_line(line);
        line.thread_ended.store(true);
    });
    if (line.blocking_out >= 0) {
        for (std::atomic<pthread_t>& writer : blocking_writers) {
            pthread_t none{};
            if (writer.compare_exchange_strong(none, line.thread.native_handle())) {
                break;
            }
        }
    }
    (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Ends the watcher's TIOCMIWAIT; a signal that comes just before it enters
// the call is sent again. False when the driver holds it still.
bool stop_modem_watch(HostLine& line)
{
    if (!line.modem_watch.joinable()) {
        return true;
    }
    for (int tries = 0; !line.modem_watch_ended.load() && tries < 1000; ++tries) {
        (void)::pthread_kill(line.modem_watch.native_handle(), modem_watch_signal());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (line.modem_watch_ended.load()) {
        line.modem_watch.join();
        return true;
    }
    line.modem_watch.detach();
    return false;
}

// Lets the far side take what is still queued, while it takes something.
void let_output_drain(HostLine& line)
{
    LineFifos& fifos = *line.fifos;
    const auto& tail = fifos.to_send.tail;
    std::unique_lock<std::mutex> guard(fifos.take_lock);
    while (fifo_count(fifos.to_send) != 0 && !line.output_gone.load()) {
        const std::size_t before = tail.load();
        const auto moved_on = [&] { return tail.load() != before || line.output_gone.load(); };
        bool moved = fifos.taken.wait_for(guard, std::chrono::milliseconds(close_patience_ms), moved_on);
        if (!moved && line.in_blocking_write.load()) {
            // A blocking write tells nothing until it ends: ended now, what
            // the far side took of it by then moves the tail.
            (void)::pthread_kill(line.thread.native_handle(), modem_watch_signal());
            moved = fifos.taken.wait_for(guard, std::chrono::milliseconds(100), moved_on);
        }
        if (!moved) {
            break;
        }
    }
}

void close_line(std::unique_ptr<HostLine>& slot)
{
    HostLine& line = *slot;
    if (line.door_polls_input) {
        line.door_polls_input = false;
        remove_wake_source(line.in.fd);
    }
    if (line.thread.joinable()) {
        wake_line(*line.fifos);  // bytes queued since the thread was last told
        let_output_drain(line);
        line.quit.store(true);
        signal_fd(line.wake_fd);
        // A blocking write to a far side that takes nothing ends only by
        // the signal; one sent just before the write begins is sent again.
        while (line.blocking_out >= 0 && !line.thread_ended.load()) {
            (void)::pthread_kill(line.thread.native_handle(), modem_watch_signal());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (std::atomic<pthread_t>& writer : blocking_writers) {
            pthread_t mine = line.thread.native_handle();
            (void)writer.compare_exchange_strong(mine, pthread_t{});
        }
        line.thread.join();
    }
    close_fd(line.blocking_out);
    line.blocking_out = -1;
    const bool watch_stopped = stop_modem_watch(line);
    for (std::atomic<int>& fd : hangup_wake_fds) {
        if (fd.load() == line.wake_fd) {
            fd.store(-1);
        }
    }
    if (line.terminal_fd >= 0) {
        restore_terminal(line.terminal_fd);
    }
    restore_flags(line.in.fd);
    restore_flags(line.out.fd);
    const int off = 0;  // Nagle's delay as the host had it
    if (line.in.nodelay_set) {
        (void)::setsockopt(line.in.fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    }
    if (line.out.nodelay_set && line.out.fd != line.in.fd) {
        (void)::setsockopt(line.out.fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    }
    if (line.in.owned) {
        close_fd(line.in.fd);
    }
    if (line.out.owned && line.out.fd != line.in.fd) {
        close_fd(line.out.fd);
    }
    if (line.report_fd >= 0) {
        remove_wake_source(line.report_fd);
    }
    close_fd(line.report_fd);
    close_fd(line.wake_fd);
    if (line.fifos != nullptr) {
        LineFifos& fifos = *line.fifos;
        fifos.line_closed = true;
        fifos.wake_fd = -1;
        fifos.host = nullptr;
        {
            const std::lock_guard<std::mutex> guard(fifos.take_lock);
            fifos.to_send.tail.store(fifos.to_send.head.load());
        }
        fifos.taken.notify_all();
        (void)set_modem_inputs(fifos, msr_dcd | msr_dsr | msr_ri, 0);
    }
    if (!watch_stopped) {
        (void)slot.release();  // a watcher stuck in the driver still holds it: the process's end frees it
        return;
    }
    slot.reset();
}

void close_lines_at_exit() { close_serial_lines(); }

// "telnet:" before the line's name: the line carries raw telnet. With
// CALLER_CHARSET=utf-8 the caller's side is UTF-8. False for a setting
// nobody knows (the reason went to standard error).
bool attach_codec(HostLine& line)
{
    constexpr std::string_view telnet_prefix = "telnet:";
    const bool telnet = line.name.starts_with(telnet_prefix);
    if (telnet) {
        line.name.erase(0, telnet_prefix.size());
    }
    const std::string setting = env_value("CALLER_CHARSET").value_or("");
    const std::optional<CallerCharset> charset = caller_charset_named(setting);
    if (!charset) {
        say_failure(line.name, line.base, ("CALLER_CHARSET=" + setting + " is neither cp437 nor utf-8").c_str());
        return false;
    }
    line.codec = make_line_codec(telnet, *charset);
    if (telnet && line.codec->telnet->protocol == nullptr) {
        say_failure(line.name, line.base, "no memory for the telnet protocol");
        return false;
    }
    return true;
}


}  // namespace

LineOpen open_serial_line(std::uint16_t base, LineFifos& fifos, LineSettings& found)
{
    const std::string name = line_name_for(base);
    if (name.empty() || find_line(base) != nullptr) {
        return LineOpen::not_mapped;
    }
    const auto free_slot = std::find_if(lines.begin(), lines.end(), [](const auto& line) { return !line; });
    if (free_slot == lines.end()) {
        return LineOpen::not_mapped;
    }
    if (!named_line().empty()) {
        comdev_base = base;
    }
    auto line = std::make_unique<HostLine>();
    line->base = base;
    line->name = name;
    line->fifos = &fifos;
    if (!attach_codec(*line)) {
        return LineOpen::failed;
    }
    std::string reason;
    bool usable = open_descriptors(*line, found, reason);
    line->lone_lf_is_enter = (line->kind == LineKind::stdio || line->kind == LineKind::descriptor) &&
                             !line->modem_lines && !(line->codec && line->codec->telnet);
    if (usable) {
        line->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        line->report_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        usable = line->wake_fd >= 0 && line->report_fd >= 0;
        if (!usable) {
            reason = std::strerror(errno);
        }
    }
    if (!usable) {
        say_failure(name, base, reason.c_str());
        *free_slot = std::move(line);
        close_line(*free_slot);  // puts back whatever was changed already
        return LineOpen::failed;
    }
    line->dtr = found.dtr;
    line->rts = found.rts;
    fifos.line_closed = false;
    fifos.wake_fd = line->wake_fd;
    fifos.host = line.get();
    // A pty, a socket or pipes: the door moves the bytes itself, with deep
    // FIFOs. Not on the test clock, whose time slices never poll the line.
    fifos.door_moves = !line->modem_lines && !test_clock_in_use();
    if (fifos.door_moves && !line->codec && !line->out.socket && is_pty_slave(line->out.fd)) {
        const std::string again = "/proc/self/fd/" + std::to_string(line->out.fd);
        line->blocking_out = ::open(again.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);  // -1: the polling path
        line->blocking_piece = blocking_first_piece;
    }
    fifos.transmit_limit = fifos.door_moves ? LineFifos::fast_transmit_capacity : LineFifos::transmit_capacity;
    fifos.gather_limit = fifos.door_moves ? LineFifos::fast_gather_bytes : LineFifos::gather_bytes;
    fifos.resume_limit = fifos.door_moves ? LineFifos::fast_transmit_capacity / 2 : fifos.transmit_limit;
    fifos.line_sleep.store(fifos.door_moves ? line_idle : line_busy);
    fifos.hand_over.store(false);
    // The modem lines as found are where MSR starts, with no change to report.
    (void)update_modem_status(*line);
    fifos.msr.fetch_and(msr_inputs);
    for (std::atomic<int>& fd : hangup_wake_fds) {
        if (fd.load() < 0) {
            fd.store(line->wake_fd);
            break;
        }
    }
    add_wake_source(line->report_fd, drain_fd);  // the door's wake handler only empties the eventfd
    if (fifos.door_moves) {
        line->door_polls_input = true;
        add_wake_source(line->in.fd, door_reads_line);
    }
    if (!exit_hook_installed) {
        exit_hook_installed = true;
        (void)std::atexit(close_lines_at_exit);
    }
    *free_slot = std::move(line);
    start_thread(**free_slot);
    return LineOpen::opened;
}

bool set_modem_inputs(LineFifos& fifos, std::uint8_t which, std::uint8_t inputs)
{
    std::uint8_t old = fifos.msr.load();
    for (;;) {
        const auto state = static_cast<std::uint8_t>(((old & ~which) | (inputs & which)) & msr_inputs);
        const auto changed = static_cast<std::uint8_t>((old ^ state) & msr_inputs);
        if (changed == 0) {
            return false;
        }
        std::uint8_t deltas = old & msr_deltas;
        deltas |= (changed & msr_cts) != 0 ? msr_delta_cts : 0;
        deltas |= (changed & msr_dsr) != 0 ? msr_delta_dsr : 0;
        deltas |= (old & msr_ri) != 0 && (state & msr_ri) == 0 ? msr_trailing_ri : 0;
        deltas |= (changed & msr_dcd) != 0 ? msr_delta_dcd : 0;
        if (fifos.msr.compare_exchange_weak(old, static_cast<std::uint8_t>(state | deltas))) {
            return true;
        }
    }
}

void serial_line_byte_taken(LineFifos& fifos)
{
    // Against the line thread's exchange when it found the FIFO full: it
    // sees this room, or this sees it stalled.
    if (fifos.receive_stalled.exchange(false, std::memory_order_acq_rel)) {
        signal_fd(fifos.wake_fd);
        HostLine* line = fifos.host;
        if (fifos.door_moves && line != nullptr && !line->door_polls_input) {
            const std::lock_guard<std::mutex> io(line->io_lock);
            if (!line->input_gone) {
                line->door_polls_input = true;
                add_wake_source(line->in.fd, door_reads_line);
            }
        }
    }
}

void serial_line_bytes_queued(LineFifos& fifos) { wake_line(fifos); }

namespace {

// A clock for how long bytes were held: the coarse one costs a few
// instructions, and its resolution (the kernel's tick) is plenty for it.
std::int64_t held_clock_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void serial_line_held(LineFifos& fifos)
{
    if (fifos.held_since_ms < 0) {
        fifos.held_since_ms = held_clock_ms();
    }
}

void serial_lines_overdue()
{
    for (const auto& line : lines) {
        if (line && line->fifos != nullptr && line->fifos->door_moves && line->fifos->held_since_ms >= 0 &&
            held_clock_ms() - line->fifos->held_since_ms >= held_patience_ms) {
            (void)door_flush(*line, false);
        }
    }
}

bool serial_line_flush(LineFifos& fifos, bool look_at_input)
{
    return fifos.door_moves && fifos.host != nullptr && door_flush(*fifos.host, look_at_input);
}

bool serial_line_room_wanted(LineFifos& fifos)
{
    // While a request is still standing the line thread has yet to take it
    // (only that thread clears it, when it has made room), so asking again
    // and waking it again would change nothing: a driver looks at LSR and
    // IIR many times while the FIFO stays full, and each would cost two
    // locked exchanges.
    if (!fifos.room_wanted.load(std::memory_order_relaxed)) {
        (void)fifos.room_wanted.exchange(true, std::memory_order_acq_rel);
        wake_line(fifos);  // a gathering thread sends at once
    }
    return fifo_count(fifos.to_send) < fifos.transmit_limit;
}

void serial_lines_before_wait()
{
    for (const auto& line : lines) {
        if (!line || line->fifos == nullptr) {
            continue;
        }
        LineFifos& fifos = *line->fifos;
        if (fifos.door_moves) {
            // Negotiation owed to a telnet client goes too.
            if (fifo_count(fifos.to_send) != 0 || line->codec) {
                (void)door_flush(*line, false);
            }
        } else if (fifo_count(fifos.to_send) != 0) {
            serial_line_bytes_queued(fifos);
        }
    }
}

void serial_line_modem_control(std::uint16_t base, bool dtr, bool rts)
{
    HostLine* line = find_line(base);
    if (line == nullptr) {
        return;
    }
    // Without modem lines (a pty, a socket, standard input) DTR and RTS are
    // recorded only: the door's DTR drop never closes the caller's line.
    const std::lock_guard<std::mutex> guard(line->device_lock);
    line->dtr = dtr;
    line->rts = rts;
    if (line->modem_lines) {
        const int dtr_bit = TIOCM_DTR;
        const int rts_bit = TIOCM_RTS;
        (void)::ioctl(line->in.fd, dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
        (void)::ioctl(line->in.fd, rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
    }
}

bool serial_line_wait(std::uint16_t base, int timeout_ms)
{
    HostLine* line = find_line(base);
    if (line == nullptr) {
        return false;
    }
    if (line->fifos != nullptr && line->fifos->door_moves) {
        // What waits goes before the door sleeps; when the door itself made
        // room (here or at the before-wait point), there is nothing to wait for.
        (void)door_flush(*line, false);
        if (line->door_made_room) {
            line->door_made_room = false;
            return true;
        }
    } else if (line->fifos != nullptr && fifo_count(line->fifos->to_send) != 0) {
        serial_line_bytes_queued(*line->fifos);  // what waits goes before the door sleeps
    }
    if (hangup_signalled.load() && line->in_blocking_write.load()) {
        // A SIGHUP that came just before the line thread's blocking write
        // began did not end it; the door's next wait ends it, so that the
        // hang-up is heard within one wait however long the far side stalls.
        (void)::pthread_kill(line->thread.native_handle(), modem_watch_signal());
    }
    std::array<pollfd, 2> fds{{{line->report_fd, POLLIN, 0}, {line->door_polls_input ? line->in.fd : -1, POLLIN, 0}}};
    int ready = 0;
    do {
        ready = ::poll(fds.data(), fds.size(), timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return false;
    }
    if (fds[0].revents != 0) {
        drain_fd(line->report_fd);
    }
    if (fds[1].revents != 0) {
        door_reads_line(line->in.fd);
    }
    return true;
}

void set_drop_file_line(std::string name) { drop_file_line = std::move(name); }

bool descriptor_is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

CallerTerminal serial_line_terminal(std::uint16_t base)
{
    const HostLine* line = find_line(base);
    if (line == nullptr || !line->codec || !line->codec->telnet) {
        return {};
    }
    return telnet_terminal(*line->codec->telnet);
}

LineKind serial_line_kind(std::uint16_t base)
{
    (void)uart_present(base);
    const HostLine* line = find_line(base);
    return line != nullptr ? line->kind : LineKind::none;
}

std::string standard_line_in_use(std::uint16_t base)
{
    const HostLine* line = find_line(base);
    if (line == nullptr || !named_line().empty()) {
        return {};
    }
    return line->name;
}

void close_serial_lines()
{
    for (auto& line : lines) {
        if (line) {
            close_line(line);
        }
    }
    comdev_base = 0;
    hangup_signalled.store(false);
}

void serial_line_hangup()
{
    hangup_signalled.store(true);
    for (const std::atomic<int>& fd : hangup_wake_fds) {
        const int wake = fd.load();
        if (wake >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(wake, &one, sizeof one);
        }
    }
    // A line thread in a blocking write hears of it at once, too.
    for (const std::atomic<pthread_t>& writer : blocking_writers) {
        const pthread_t thread = writer.load();
        if (thread != pthread_t{}) {
            (void)::pthread_kill(thread, modem_watch_signal());
        }
    }
}

void restore_lines_from_signal()
{
    for (SavedTerminal& slot : saved_terminals) {
        const int fd = slot.fd.load();
        if (fd >= 0) {
            (void)::tcsetattr(fd, TCSANOW, &slot.state);
        }
    }
    for (SavedFlags& slot : saved_flags) {
        const int fd = slot.fd.load();
        if (fd >= 0) {
            (void)::fcntl(fd, F_SETFL, slot.flags);
        }
    }
}

void remember_terminal_state(int fd)
{
    termios state{};
    if (::tcgetattr(fd, &state) == 0) {
        remember_terminal(fd, state);
    }
}

void forget_terminal_state(int fd) { forget_terminal(fd); }

}  // namespace platform
