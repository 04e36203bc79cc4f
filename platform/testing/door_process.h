// The real door binary in a child process, for whole-program tests and
// benchmarks: its caller on a pty (or on pipes), the sysop's terminal on
// another pty, a board directory as its current directory, and the test
// typing as a caller would and reading what the caller received.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

struct DoorOptions {
    std::string program;                    // the door binary
    std::vector<std::string> arguments;     // its command line, without the program
    std::string directory;                  // its current directory
    std::map<std::string, std::string> environment;  // on top of PATH and TERM
    bool caller_on_stdio = true;            // COMDEV=- with a pty on standard input and output
    bool caller_on_pipes = false;           // plain pipes on standard input and output instead
    bool sysop_terminal = false;            // SYSOP_TTY on a second pty
    // A connected socket handed to the door instead: as its standard input,
    // output and error (COMDEV=telnet:-, as inetd does) or as descriptor 3
    // (COMDEV=telnet:fd:3, as a BBS host does). The caller owns it.
    int caller_socket = -1;
    bool socket_on_stdio = false;
    bool socket_telnet = true;              // false: the socket carries bytes only (COMDEV=fd:3 or -)
    std::vector<std::string> wrapper;       // run under this program (faketime ...)
};

class DoorProcess {
public:
    explicit DoorProcess(const DoorOptions& options);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    // The caller's side: what the door sent so far, and typing.
    bool type(std::string_view keys);
    // Reads until text appears in what the caller received (true), or
    // timeout_ms of real time pass (false).
    bool wait_for(std::string_view text, int timeout_ms = 10000);
    [[nodiscard]] const std::string& received() const { return received_; }
    // Reads until the caller has received more than `seen` bytes in all
    // (true), or timeout_ms of real time pass (false). For timing: it
    // returns as soon as the first new byte is read.
    bool wait_for_count(std::size_t seen, int timeout_ms = 10000);
    // The sysop's side.
    bool sysop_type(std::string_view keys);
    bool wait_for_sysop(std::string_view text, int timeout_ms = 10000);
    [[nodiscard]] const std::string& sysop_received() const { return sysop_received_; }
    // Reads the sysop's side for up to timeout_ms, leaving the caller's
    // unread (a caller who takes no output).
    void read_sysop_only(int timeout_ms) { drain(sysop_fd_, sysop_received_, timeout_ms); }
    // Drops the caller: the pty's far side (or the pipes) close.
    void hang_up();
    void signal(int number);
    // The exit status, or nullopt when the door still runs after timeout_ms.
    std::optional<int> wait_exit(int timeout_ms = 20000);
    // The exit status if the door has ended, without reading its output.
    std::optional<int> exit_status();
    [[nodiscard]] int pid() const { return pid_; }
    // For a test or benchmark that polls many doors at once: where the
    // caller's output is read (-1 on a socket, which the test holds) and
    // the sysop's terminal.
    [[nodiscard]] int caller_output_fd() const { return caller_out_fd_; }
    [[nodiscard]] int sysop_output_fd() const { return sysop_fd_; }

private:
    void drain(int fd, std::string& into, int timeout_ms);
    bool wait_on(int fd, std::string& into, int other_fd, std::string& other, std::string_view text, int timeout_ms);

    int pid_ = -1;
    int caller_fd_ = -1;   // pty master, or the write end of the door's input pipe
    int caller_out_fd_ = -1;  // where the door's output is read (pty master or pipe)
    int sysop_fd_ = -1;
    std::string received_;
    std::string sysop_received_;
    std::optional<int> status_;
};

// Sends a signal by number (SIGTERM 15, SIGHUP 1, SIGINT 2).
inline constexpr int signal_hangup = 1;
inline constexpr int signal_interrupt = 2;
inline constexpr int signal_terminate = 15;

// CPU time (user + system, in microseconds) a running child has used, read
// from /proc; nullopt when it cannot be read.
std::optional<std::int64_t> process_cpu_microseconds(int pid);
// Context switches of every thread of a running child, summed from
// /proc/PID/task/*/status: how often its threads went to sleep (voluntary)
// and were put aside (involuntary).
struct ContextSwitches {
    std::int64_t voluntary = 0;
    std::int64_t involuntary = 0;
};
std::optional<ContextSwitches> process_context_switches(int pid);
// Processor time of every thread of a child that has not been reaped, in
// nanoseconds, from its CPU clock (the scheduler's own count up to now, not
// the 10 ms ticks of /proc/PID/stat), else from /proc/PID/task/*/schedstat;
// nullopt when neither can be read.
std::optional<std::int64_t> process_cpu_nanoseconds(int pid);
// Runs a program with its standard output on /dev/null and waits for it;
// its exit status, or -1 when it could not be started.
int run_to_null(const std::vector<std::string>& argv);
// The peak resident memory of a finished child, in kilobytes, or of a
// running one from /proc.
std::optional<std::int64_t> process_peak_kilobytes(int pid);

}  // namespace platform::testing
