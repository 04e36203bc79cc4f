#include "platform/testing/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/far_side.h"

namespace platform::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

DoorProcess::DoorProcess(const DoorOptions& options)
{
    std::optional<PtyPair> caller;
    int pipe_in[2] = {-1, -1};
    int pipe_out[2] = {-1, -1};
    const bool on_socket = options.caller_socket >= 0;
    if (on_socket) {
        // The test talks to the door through its own client on the socket.
    } else if (options.caller_on_pipes) {
        if (::pipe(pipe_in) != 0 || ::pipe(pipe_out) != 0) {
            return;
        }
    } else {
        caller = open_pty_pair();
        if (!caller) {
            return;
        }
    }
    std::optional<PtyPair> sysop;
    if (options.sysop_terminal) {
        sysop = open_pty_pair();
        if (!sysop) {
            return;
        }
        make_cooked(sysop->slave);
    }

    std::vector<std::string> argv = options.wrapper;
    argv.push_back(options.program);
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::map<std::string, std::string> env_map = {
        {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"TERM", "xterm-256color"}, {"HOME", options.directory}};
    if (on_socket) {
        env_map["COMDEV"] = std::string(options.socket_telnet ? "telnet:" : "") + (options.socket_on_stdio ? "-" : "fd:3");
    } else if (options.caller_on_stdio || options.caller_on_pipes) {
        env_map["COMDEV"] = "-";
    }
    if (sysop) {
        env_map["SYSOP_TTY"] = sysop->slave_path;
    }
    for (const auto& [name, value] : options.environment) {
        env_map[name] = value;
    }
    std::vector<std::string> env;
    env.reserve(env_map.size());
    for (const auto& [name, value] : env_map) {
        env.push_back(name);
        env.back().append("=").append(value);
    }
    std::vector<char*> argv_c = c_strings(argv);
    std::vector<char*> env_c = c_strings(env);

    const pid_t child = ::fork();
    if (child < 0) {
        return;
    }
    if (child == 0) {
        ::setsid();
        int in = -1;
        int out = -1;
        int first_closed = 3;
        const int null = ::open("/dev/null", O_RDWR);
        if (on_socket) {
            in = options.socket_on_stdio ? options.caller_socket : null;
            out = options.socket_on_stdio ? options.caller_socket : null;
        } else if (options.caller_on_pipes) {
            in = pipe_in[0];
            out = pipe_out[1];
        } else {
            in = caller->slave;
            out = caller->slave;
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        if (on_socket && options.socket_on_stdio) {
            ::dup2(options.caller_socket, 2);
        } else if (null >= 0) {
            ::dup2(null, 2);
        }
        if (on_socket && !options.socket_on_stdio) {
            if (options.caller_socket == 3) {
                ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
            } else {
                ::dup2(options.caller_socket, 3);
            }
            first_closed = 4;
        }
        for (int fd = first_closed; fd < 256; ++fd) {
            ::close(fd);
        }
        if (::chdir(options.directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv_c[0], argv_c.data(), env_c.data());
        // A wrapper is found on PATH.
        ::execvpe(argv_c[0], argv_c.data(), env_c.data());
        ::_exit(127);
    }
    pid_ = child;
    if (on_socket) {
        // Nothing of the caller's side is the test's here.
    } else if (options.caller_on_pipes) {
        ::close(pipe_in[0]);
        ::close(pipe_out[1]);
        caller_fd_ = pipe_in[1];
        caller_out_fd_ = pipe_out[0];
    } else {
        ::close(caller->slave);
        caller_fd_ = caller->master;
        caller_out_fd_ = caller->master;
    }
    if (sysop) {
        ::close(sysop->slave);
        sysop_fd_ = sysop->master;
    }
}

DoorProcess::~DoorProcess()
{
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    hang_up();
    if (sysop_fd_ >= 0) {
        ::close(sysop_fd_);
    }
}

bool DoorProcess::type(std::string_view keys) { return caller_fd_ >= 0 && write_all(caller_fd_, keys); }

bool DoorProcess::sysop_type(std::string_view keys) { return sysop_fd_ >= 0 && write_all(sysop_fd_, keys); }

void DoorProcess::drain(int fd, std::string& into, int timeout_ms)
{
    if (fd < 0) {
        return;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) {
        return;
    }
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

bool DoorProcess::wait_on(int fd, std::string& into, int other_fd, std::string& other, std::string_view text,
                          int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Only what came since the last look is searched, so a long stream costs
    // one pass over it.
    std::size_t from = 0;
    while (into.find(text, from) == std::string::npos) {
        from = into.size() >= text.size() ? into.size() - text.size() + 1 : 0;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        drain(fd, into, static_cast<int>(std::min<long long>(left, 100)));
        drain(other_fd, other, 0);  // the other side keeps flowing too
    }
    return true;
}

bool DoorProcess::wait_for_count(std::size_t seen, int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (received_.size() <= seen) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        drain(caller_out_fd_, received_, static_cast<int>(std::min<long long>(left, 100)));
        if (received_.size() <= seen) {
            drain(sysop_fd_, sysop_received_, 0);
        }
    }
    return true;
}

bool DoorProcess::wait_for(std::string_view text, int timeout_ms)
{
    return wait_on(caller_out_fd_, received_, sysop_fd_, sysop_received_, text, timeout_ms);
}

bool DoorProcess::wait_for_sysop(std::string_view text, int timeout_ms)
{
    return wait_on(sysop_fd_, sysop_received_, caller_out_fd_, received_, text, timeout_ms);
}

void DoorProcess::hang_up()
{
    if (caller_fd_ >= 0) {
        ::close(caller_fd_);
        if (caller_out_fd_ != caller_fd_ && caller_out_fd_ >= 0) {
            ::close(caller_out_fd_);
        }
        caller_fd_ = -1;
        caller_out_fd_ = -1;
    }
}

void DoorProcess::signal(int number)
{
    if (pid_ > 0 && !status_) {
        ::kill(pid_, number);
    }
}

std::optional<int> DoorProcess::exit_status()
{
    if (!status_ && pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return status_;
}

std::optional<int> DoorProcess::wait_exit(int timeout_ms)
{
    if (status_) {
        return status_;
    }
    // One poll sleeps until the door ends (its pidfd turns readable) or
    // writes something: the output is read on the way so that the door never
    // blocks on a full pty, and a side that hung up leaves the set, so that
    // nothing spins once the caller is gone.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) {
        return std::nullopt;
    }
    struct Side {
        int fd;
        std::string* into;
    };
    std::vector<Side> sides;
    for (const Side side : {Side{caller_out_fd_, &received_}, Side{sysop_fd_, &sysop_received_}}) {
        if (side.fd >= 0) {
            sides.push_back(side);
        }
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (exit_status()) {
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        std::vector<pollfd> polled{{pidfd, POLLIN, 0}};
        for (const Side& side : sides) {
            polled.push_back({side.fd, POLLIN, 0});
        }
        if (::poll(polled.data(), polled.size(), static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = sides.size(); i-- > 0;) {
            const short events = polled[i + 1].revents;
            if (events == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = (events & POLLIN) != 0 ? ::read(sides[i].fd, buffer, sizeof buffer) : 0;
            if (got > 0) {
                sides[i].into->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                sides.erase(sides.begin() + static_cast<std::ptrdiff_t>(i));  // hung up or failed
            }
        }
    }
    ::close(pidfd);
    if (!status_) {
        return std::nullopt;
    }
    // Everything it wrote before it ended, however many reads that takes.
    for (std::size_t before = received_.size() + 1; before != received_.size();) {
        before = received_.size();
        drain(caller_out_fd_, received_, 0);
    }
    return status_;
}

std::optional<std::int64_t> process_cpu_microseconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return std::nullopt;
    }
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::atoll(field.c_str());
        } else if (i == 15) {
            stime = std::atoll(field.c_str());
        }
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return (utime + stime) * 1000000LL / (ticks > 0 ? ticks : 100);
}

std::optional<ContextSwitches> process_context_switches(int pid)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) {
        return std::nullopt;
    }
    ContextSwitches total;
    for (const auto& task : tasks) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total.voluntary += std::atoll(line.c_str() + 24);
            } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total.involuntary += std::atoll(line.c_str() + 27);
            }
        }
    }
    return total;
}

std::optional<std::int64_t> process_cpu_nanoseconds(int pid)
{
    // The process's CPU clock counts every thread, those that have ended
    // too, up to this instant. A thread's schedstat is brought up to date
    // only when the scheduler next looks at it, so one that has run since
    // its last switch would show little or nothing of that run.
    clockid_t clock{};
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &used) == 0) {
        return static_cast<std::int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
    }
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (const auto& task : tasks) {
        // schedstat: time on the processor (ns), time waiting to run, slices.
        std::ifstream schedstat(task.path() / "schedstat");
        long long on_cpu = 0;
        if (!(schedstat >> on_cpu)) {
            return std::nullopt;
        }
        total += on_cpu;
    }
    return total;
}

int run_to_null(const std::vector<std::string>& argv)
{
    std::vector<std::string> strings = argv;
    std::vector<char*> argv_c = c_strings(strings);
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
        }
        ::execvp(argv_c[0], argv_c.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::int64_t> process_peak_kilobytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atoll(line.c_str() + 6);
        }
    }
    return std::nullopt;
}

}  // namespace platform::testing
