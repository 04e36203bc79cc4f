// Whole-process figures of the real door, each beside a baseline measured in
// the same run on the same kind of line, as a ratio (door over baseline, for
// throughput and for time alike; the line says which way is better):
// - start-up to the first "Command? " prompt, local and remote on a pty, in
//   wall time and in processor time, against cat of the same prompt; and on
//   a socket line against a static C program writing the same first screen;
// - an idle door at "Command? " against `cat` blocked on a pty: CPU and
//   wake-ups (voluntary context switches of every thread, from /proc);
// - key to echo: from the write of a key to the arrival of its whole echo,
//   on a pty and over telnet on a loopback TCP socket, against a C echo
//   loop on the same kind of line, timed alike;
// - a 2.4 MB display file streamed to the caller nonstop (the sysop's F8
//   shows VEXDUMP) by each serial driver, and 16 MB without a line end,
//   against `cat` of the same file, the line drained at full speed: on a
//   pty and to a telnet caller on a loopback socket;
// - fifty visits on fifty ptys displaying at once, against fifty cats: the
//   bytes a second in all, and the processor time per MB;
// - the first screen of a first-time caller (no bank record yet) over
//   telnet against the same on a raw socket, and the answers of that
//   caller's visit (a command typed to the whole next prompt, the median
//   and the slowest of seven) against cat echoing a line on the same kind
//   of socket;
// - the peak memory of a visit;
// - what the commits of a transfer cost a visit (against the same visit
//   under eatmydata, where fsync does nothing), and what settling a
//   leftover transfer adds to the next visit's start.
// Every figure is the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/scratch_folder.h"
#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::ratio;
using platform::testing::DoorOptions;
using platform::testing::DoorProcess;

constexpr int startup_runs = 9;
constexpr int answer_runs = 5;
constexpr int idle_runs = 3;
constexpr int idle_seconds = 5;
constexpr int echo_rounds = 3;
constexpr int echoes_per_round = 20;
constexpr int display_runs = 5;
constexpr std::size_t display_bytes = 2400000;
constexpr std::size_t unbroken_bytes = 16000000;
constexpr const char* display_end = "END OF THE DISPLAY";
constexpr const char* sysop_f8 = "\x1b[19~";

// The sample board, with the sample caller logged on this minute and
// paging off (page length 0), so that a display runs nonstop.
void copy_sample(const std::filesystem::path& to)
{
    std::filesystem::create_directories(to);
    std::filesystem::copy(KAYSTASH_SAMPLE, to, std::filesystem::copy_options::recursive |
                                                   std::filesystem::copy_options::overwrite_existing);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int minute = local.tm_hour * 60 + local.tm_min;
    std::fstream pcbsys(to / "PCB" / "PCBOARD.SYS", std::ios::binary | std::ios::in | std::ios::out);
    pcbsys.seekp(52);  // logon_minute, a little-endian word
    pcbsys.put(static_cast<char>(minute & 0xFF));
    pcbsys.put(static_cast<char>(minute >> 8));
    std::fstream users(to / "PCB" / "MAIN" / "USERS", std::ios::binary | std::ios::in | std::ios::out);
    users.seekp(400 + 110);  // the sample caller's record (the second), page length
    users.put('\0');
}

// Display text: short lines of words, some in colour, no macros, as an
// ordinary display file has them.
std::string display_text()
{
    std::string text;
    text.reserve(display_bytes + 64);
    const std::string words = "The quick brown fox jumps over the lazy dog; 0123456789 (PCBoard bulletin)";
    for (int line = 0; text.size() < display_bytes; ++line) {
        text += line % 4 == 0 ? "\x1b[1;33m" : line % 4 == 1 ? "\x1b[0;37m" : "";
        text += words;
        text += "\r\n";
    }
    text += display_end;
    text += "\r\n";
    return text;
}

// 16 MB of words with no line end at all, then the end mark on a line.
std::string unbroken_text()
{
    std::string text;
    text.reserve(unbroken_bytes + 64);
    const std::string words = "The quick brown fox jumps over the lazy dog; 0123456789 (PCBoard bulletin) ";
    while (text.size() < unbroken_bytes) {
        text += words;
    }
    text += display_end;
    text += "\r\n";
    return text;
}

// The door measured: this build's, or the one KAYSTASH_BENCH_DOOR names (an
// older build, to set before and after side by side).
const char* door_program()
{
    const char* named = std::getenv("KAYSTASH_BENCH_DOOR");
    return named != nullptr && *named != '\0' ? named : KAYSTASH_DOOR;
}

DoorOptions options_for(const std::filesystem::path& board, bool local)
{
    DoorOptions o;
    o.program = door_program();
    o.arguments = {"KAYSTASH.CNF", "C:\\PCB"};
    if (local) {
        o.arguments.emplace_back("LOCAL");
        o.caller_on_stdio = false;
    }
    o.sysop_terminal = true;
    o.directory = board.string();
    o.environment = {{"DOSDRIVE_C", board.string()}};
    // For profiling: the door under a tool, e.g. KAYSTASH_BENCH_WRAPPER="perf record -g".
    if (const char* wrapper = std::getenv("KAYSTASH_BENCH_WRAPPER")) {
        std::istringstream words(wrapper);
        for (std::string word; words >> word;) {
            o.wrapper.push_back(word);
        }
    }
    return o;
}

DoorOptions program_on_pty(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory)
{
    DoorOptions o;
    o.program = program;
    o.arguments = arguments;
    o.directory = directory.string();
    return o;
}

struct Idle {
    double cpu_percent = 0;
    double wakeups_per_second = 0;
};

// CPU and voluntary context switches of every thread over idle_seconds.
struct IdleProbe {
    explicit IdleProbe(int process)
        : pid(process), cpu(platform::testing::process_cpu_microseconds(process).value_or(0)),
          switches(platform::testing::process_context_switches(process).value_or(platform::testing::ContextSwitches{}).voluntary)
    {
    }
    [[nodiscard]] Idle result(double seconds) const
    {
        const auto cpu_after = platform::testing::process_cpu_microseconds(pid).value_or(0);
        const auto switches_after = platform::testing::process_context_switches(pid).value_or(platform::testing::ContextSwitches{}).voluntary;
        return Idle{static_cast<double>(cpu_after - cpu) / (seconds * 1e6) * 100,
                    static_cast<double>(switches_after - switches) / seconds};
    }
    int pid;
    std::int64_t cpu;
    std::int64_t switches;
};

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The sample caller, JOHN DOE of USERS record 2, with a balance.
std::string bank_with_balance(std::int32_t balance)
{
    kaystash::BankRecord record;
    record.set_text(kaystash::BankRecord::name, "JOHN DOE");
    record.set_balance(balance);
    return {record.bytes.begin(), record.bytes.end()};
}

// One remote visit typed ahead, from start to exit, in ms.
double timed_visit(const std::filesystem::path& board, const char* typed, bool without_fsync)
{
    DoorOptions o = options_for(board, false);
    o.environment["PCBDOOR"] = typed;
    if (without_fsync) {
        o.environment["LD_PRELOAD"] = "libeatmydata.so";  // as eatmydata does, without its shell
    }
    const auto start = Clock::now();
    DoorProcess door(o);
    door.wait_exit(20000);
    return ms_since(start);
}

// The deposit visit with its commits against the same visit without them.
void commit_cost(const std::filesystem::path& board)
{
    if (std::system("ldconfig -p | grep -q libeatmydata.so") != 0) {
        std::printf("a visit with its commits: eatmydata is not installed, no baseline\n");
        return;
    }
    std::vector<double> with_commits;
    std::vector<double> without;
    for (int i = 0; i < 21; ++i) {
        for (const bool no_fsync : {false, true}) {
            write_file(board / "KAYSTASH.DAT", bank_with_balance(0));
            copy_sample(board);  // credit 250 again, PCBOARD.SYS as PCBoard left it
            (no_fsync ? without : with_commits).push_back(timed_visit(board, "D 1 Q", no_fsync));
        }
    }
    const double a = median(with_commits);
    const double b = median(without);
    std::printf("deposit visit with its commits (median of 21)    %7.1f ms  (%.2f x without fsync: %.1f ms; +%.1f ms)\n",
                a, a / b, b, a - b);
}

// A visit that finds the sample caller's transfer pending (bank written,
// USERS not) and settles it, against the same visit with nothing pending.
void recovery_cost(const std::filesystem::path& board)
{
    const std::string name = "JOHN DOE                 ";
    const kaystash::IntentRecord intent = kaystash::intent_image(kaystash::Transfer{0, 2, 250, 150, 0, 100, name});
    std::vector<double> pending;
    std::vector<double> none;
    for (int i = 0; i < 21; ++i) {
        for (const bool with_intent : {true, false}) {
            copy_sample(board);
            write_file(board / "KAYSTASH.DAT", bank_with_balance(with_intent ? 100 : 0));
            std::filesystem::remove(board / "KAYSTASH.JNL");
            if (with_intent) {
                write_file(board / "KAYSTASH.JNL", std::string(intent.bytes.begin(), intent.bytes.end()));
            }
            (with_intent ? pending : none).push_back(timed_visit(board, "Q", false));
        }
    }
    const double a = median(pending);
    const double b = median(none);
    std::printf("visit settling a pending transfer (median of 21) %7.1f ms  (%.2f x with none pending: %.1f ms; +%.1f ms)\n",
                a, a / b, b, a - b);
}

namespace far = platform::testing;

// A connected pair of loopback TCP sockets: the serving end, the caller's.
bool tcp_pair(int& serving, int& caller)
{
    const std::optional<far::Listener> listener = far::listen_on_loopback();
    if (!listener) {
        return false;
    }
    caller = far::connect_to_loopback(listener->port);
    serving = far::accept_connection(*listener, 5000);
    far::close_descriptor(listener->fd);
    return caller >= 0 && serving >= 0;
}

// Reads the caller's socket until `text` has come, in large reads, keeping
// the door's sysop terminal (when it has one) drained on the way; only what
// came last is searched. The bytes read, or 0 after timeout_ms. With `kept`,
// every byte read is kept there too.
std::size_t read_socket_until(int fd, const DoorProcess* door, std::string_view text, int timeout_ms,
                              std::string* kept = nullptr)
{
    const auto start = Clock::now();
    const int sysop = door != nullptr ? door->sysop_output_fd() : -1;
    std::string tail;
    std::string buffer;
    std::size_t total = 0;
    while (tail.find(text) == std::string::npos) {
        const double left = timeout_ms - ms_since(start);
        if (left <= 0) {
            return 0;
        }
        for (const std::size_t ready : far::wait_readable({fd, sysop}, static_cast<int>(left) + 1)) {
            far::read_some(ready == 0 ? fd : sysop, buffer);
            if (ready != 0) {
                continue;
            }
            if (buffer.empty()) {
                return 0;  // the door closed the line
            }
            total += buffer.size();
            if (kept != nullptr) {
                *kept += buffer;
            }
            tail.erase(0, tail.size() > text.size() ? tail.size() - text.size() : 0);
            tail += buffer;
        }
    }
    return total;
}

// Keys typed one at a time, each timed from its write to the arrival of its
// whole echo: everything up to the letter X itself (the door puts the line
// editor's colour before it; an echo loop sends the letter alone). Between
// two timed letters an untimed backspace takes the letter off the door's
// line again, and its whole answer ("\b \b" from the door, "\b" from the
// loop) is read before the next key.
template <class Type, class Read>
void time_echoes(std::vector<double>& into, Type type, Read read_through, std::string_view backspace_answer)
{
    for (int i = 0; i < echoes_per_round; ++i) {
        const auto start = Clock::now();
        if (!type("X") || !read_through("X")) {
            return;
        }
        into.push_back(ms_since(start));
        if (!type("\b") || !read_through(backspace_answer)) {
            return;
        }
    }
}

// The same on a pty.
void pty_echoes(DoorProcess& process, std::vector<double>& into, std::string_view backspace_answer)
{
    const auto type = [&](std::string_view key) { return process.type(key); };
    const auto read = [&](std::string_view answer) {
        const std::size_t from = process.received().size();
        while (process.received().find(answer, from) == std::string::npos) {
            if (!process.wait_for_count(process.received().size(), 2000)) {
                return false;
            }
        }
        return true;
    };
    time_echoes(into, type, read, backspace_answer);
}

void socket_echoes(int fd, std::vector<double>& into, std::string_view backspace_answer)
{
    const auto type = [&](std::string_view key) { return far::write_all(fd, key); };
    const auto read = [&](std::string_view answer) { return read_socket_until(fd, nullptr, answer, 2000) != 0; };
    time_echoes(into, type, read, backspace_answer);
}

void print_echo(const char* what, std::vector<double>& door, std::vector<double>& loop)
{
    const double d = median(door);
    const double l = median(loop);
    std::printf("key to whole echo, %-22s door / echo loop (median of %zu)  %6.3f / %.3f ms  (%.2f x the loop's time)\n",
                what, door.size(), d, l, ratio(d, l));
}

// Key to echo on a pty: the door at "Command? " and the C echo loop, their
// rounds taken in turn.
void bench_pty_echo(DoorProcess& door, const std::filesystem::path& board)
{
    DoorProcess echo(program_on_pty(KAYSTASH_ECHO_LOOP, {}, board));
    std::vector<double> door_echo;
    std::vector<double> loop_echo;
    for (int round = 0; round < echo_rounds; ++round) {
        pty_echoes(door, door_echo, "\b \b");
        pty_echoes(echo, loop_echo, "\b");
    }
    print_echo("pty", door_echo, loop_echo);
}

// Key to echo over telnet on a loopback TCP socket, against the echo loop on
// the same kind of socket.
void bench_telnet_echo(const std::filesystem::path& board)
{
    std::vector<double> door_echo;
    std::vector<double> loop_echo;
    for (int round = 0; round < echo_rounds; ++round) {
        int serving = -1;
        int caller = -1;
        if (!tcp_pair(serving, caller)) {
            std::printf("no loopback TCP socket\n");
            return;
        }
        DoorOptions o = options_for(board, false);
        o.caller_on_stdio = false;
        o.caller_socket = serving;
        DoorProcess door(o);
        far::close_descriptor(serving);
        if (read_socket_until(caller, &door, "Command? ", 10000) == 0) {
            std::printf("the telnet door did not reach its prompt\n");
            far::close_descriptor(caller);
            return;
        }
        socket_echoes(caller, door_echo, "\b \b");
        (void)far::write_all(caller, std::string_view("\r\0Q\r\0", 5));
        (void)door.wait_exit(10000);
        far::close_descriptor(caller);

        if (!tcp_pair(serving, caller)) {
            return;
        }
        DoorOptions loop;
        loop.program = KAYSTASH_ECHO_LOOP;
        loop.directory = board.string();
        loop.caller_socket = serving;
        loop.socket_on_stdio = true;
        DoorProcess echo(loop);
        far::close_descriptor(serving);
        socket_echoes(caller, loop_echo, "\b");
        far::close_descriptor(caller);
        (void)echo.wait_exit(10000);
    }
    print_echo("telnet, TCP loopback", door_echo, loop_echo);
}

// Waits (1 s at most) until a baseline program has exited and is not yet
// reaped: its processor time is counted in full only then, its exit's own
// share included (a cat that has written its bytes may still be running).
void wait_until_exited(int pid)
{
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        const std::size_t end = line.rfind(')');
        if (end == std::string::npos || (end + 2 < line.size() && line[end + 2] == 'Z')) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Start-up to the first "Command? ", local and remote on a pty, against cat
// writing the same prompt from a file to the same kind of pty (a process
// started and its first bytes read: what any program's start-up costs).
void bench_startup(const std::filesystem::path& board)
{
    const std::filesystem::path prompt_file = board / "PROMPT.TXT";
    write_file(prompt_file, "Command? ");
    std::vector<double> local_times;
    std::vector<double> remote_times;
    std::vector<double> cat_times;
    // Processor time up to the prompt, every thread, from the scheduler's
    // count: steadier than the wall clock on a busy machine.
    std::vector<double> local_cpu;
    std::vector<double> remote_cpu;
    std::vector<double> cat_cpu;
    const auto cpu_ms = [](const DoorProcess& process, std::vector<double>& into) {
        if (const auto ns = platform::testing::process_cpu_nanoseconds(process.pid())) {
            into.push_back(static_cast<double>(*ns) / 1e6);
        }
    };
    for (int i = 0; i < startup_runs; ++i) {
        auto start = Clock::now();
        DoorProcess local(options_for(board, true));
        local.wait_for_sysop("Command?", 10000);
        local_times.push_back(ms_since(start));
        cpu_ms(local, local_cpu);
        local.sysop_type("Q\r");
        local.wait_exit(10000);
        start = Clock::now();
        DoorProcess remote(options_for(board, false));
        remote.wait_for("Command? ", 10000);
        remote_times.push_back(ms_since(start));
        cpu_ms(remote, remote_cpu);
        remote.type("Q\r");
        remote.wait_exit(10000);
        start = Clock::now();
        DoorProcess catted(program_on_pty("/bin/cat", {prompt_file.string()}, board));
        catted.wait_for("Command? ", 10000);
        cat_times.push_back(ms_since(start));
        wait_until_exited(catted.pid());  // not yet reaped, it still shows what it used
        cpu_ms(catted, cat_cpu);
        catted.wait_exit(10000);
    }
    std::filesystem::remove(prompt_file);
    const double cat_ms = median(cat_times);
    const double cat_cpu_ms = median(cat_cpu);
    std::printf("start-up to Command?, local mode (median of %d)        %8.2f ms  (%.1f x cat: %.2f ms)\n",
                startup_runs, median(local_times), ratio(median(local_times), cat_ms), cat_ms);
    std::printf("start-up to Command?, caller on a pty (median of %d)   %8.2f ms  (%.1f x cat)\n", startup_runs,
                median(remote_times), ratio(median(remote_times), cat_ms));
    std::printf("  CPU to Command?, local / caller on a pty              %8.2f / %.2f ms  (%.1f / %.1f x cat: %.2f ms)\n",
                median(local_cpu), median(remote_cpu), ratio(median(local_cpu), cat_cpu_ms),
                ratio(median(remote_cpu), cat_cpu_ms), cat_cpu_ms);
}

// A telnet client's side of a visit's start, as inetutils telnet answers
// the door: to the door's opening (WILL ECHO, WILL SGA, DO NAWS, DO TTYPE)
// it agrees and sends its window size, and to the door's TTYPE SEND its
// terminal type; meanwhile it reads until `text` has come. True when it did.
bool telnet_client_until(int fd, const DoorProcess* door, std::string_view text, int timeout_ms, std::string* kept)
{
    using namespace std::string_view_literals;
    const auto do_ttype = "\xff\xfd\x18"sv;
    const auto ttype_send = "\xff\xfa\x18\x01\xff\xf0"sv;
    const auto agreed = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfb\x18"sv;
    const auto terminal = "\xff\xfa\x18\x00XTERM\xff\xf0"sv;
    const auto start = Clock::now();
    const int sysop = door != nullptr ? door->sysop_output_fd() : -1;
    std::string got;
    std::string buffer;
    bool answered_opening = false;
    bool answered_type = false;
    while (got.find(text) == std::string::npos) {
        const double left = timeout_ms - ms_since(start);
        if (left <= 0) {
            return false;
        }
        for (const std::size_t ready : far::wait_readable({fd, sysop}, static_cast<int>(left) + 1)) {
            far::read_some(ready == 0 ? fd : sysop, buffer);
            if (ready == 0) {
                if (buffer.empty()) {
                    return false;
                }
                got += buffer;
            }
        }
        if (!answered_opening && got.find(do_ttype) != std::string::npos) {
            answered_opening = far::write_all(fd, agreed);
        }
        if (!answered_type && got.find(ttype_send) != std::string::npos) {
            answered_type = far::write_all(fd, terminal);
        }
    }
    if (kept != nullptr) {
        *kept = got;
    }
    return true;
}

// One program started with the caller on a loopback socket as descriptor 3
// (the door, as a BBS host hands it over) or as standard output (the
// baselines); the time until `text` has reached the caller, and what came.
double socket_start(DoorOptions o, bool on_stdio, std::string_view text, std::string* screen = nullptr)
{
    int serving = -1;
    int caller = -1;
    if (!tcp_pair(serving, caller)) {
        return 0;
    }
    o.caller_on_stdio = false;
    o.caller_socket = serving;
    o.socket_on_stdio = on_stdio;
    const auto start = Clock::now();
    DoorProcess process(o);
    far::close_descriptor(serving);
    const bool came = o.socket_telnet && !on_stdio ? telnet_client_until(caller, &process, text, 10000, screen)
                                                   : read_socket_until(caller, &process, text, 10000, screen) != 0;
    const double ms = ms_since(start);
    far::close_descriptor(caller);  // the caller hangs up: the visit is logged off
    (void)process.wait_exit(10000);
    return came ? ms : 0;
}

DoorOptions raw_socket_door(const std::filesystem::path& board)
{
    DoorOptions o = options_for(board, false);
    o.sysop_terminal = false;  // as a host starts it for a caller on the network
    o.socket_telnet = false;
    return o;
}

// Start-up on a socket line (no sysop terminal, no telnet: the host has
// taken it off), against a static C program writing the same first screen
// to the same kind of socket in one write, and cat of it.
void bench_socket_startup(const std::filesystem::path& board)
{
    std::string screen;
    copy_sample(board);
    if (socket_start(raw_socket_door(board), false, "Command? ", &screen) == 0) {
        std::printf("the door on a socket did not reach its prompt\n");
        return;
    }
    const std::filesystem::path screen_file = board / "SCREEN.TXT";
    write_file(screen_file, screen);
    DoorOptions fixed;
    fixed.program = KAYSTASH_STATIC_SCREEN;
    fixed.arguments = {screen_file.string()};
    fixed.directory = board.string();
    DoorOptions cat = fixed;
    cat.program = "/bin/cat";
    std::vector<double> door_ms;
    std::vector<double> static_ms;
    std::vector<double> cat_ms;
    for (int i = 0; i < startup_runs; ++i) {
        copy_sample(board);  // the caller as PCBoard sent them, before the last visit's log-off
        door_ms.push_back(socket_start(raw_socket_door(board), false, "Command? "));
        static_ms.push_back(socket_start(fixed, true, "Command? "));
        cat_ms.push_back(socket_start(cat, true, "Command? "));
    }
    std::filesystem::remove(screen_file);
    copy_sample(board);
    const double d = median(door_ms);
    const double s = median(static_ms);
    std::printf("start-up to Command?, socket line (median of %d)       %8.2f ms  (%.1f x static C writing the same "
                "screen: %.2f ms; %.1f x cat: %.2f ms)\n",
                startup_runs, d, ratio(d, s), s, ratio(d, median(cat_ms)), median(cat_ms));
}

// The first screen of a first-time caller (no bank record yet: the door
// makes one) over telnet, against the same door's on a raw socket.
void bench_first_screen(const std::filesystem::path& board)
{
    std::vector<double> telnet_ms;
    std::vector<double> raw_ms;
    for (int i = 0; i < startup_runs; ++i) {
        for (const bool telnet : {true, false}) {
            copy_sample(board);
            std::filesystem::remove(board / "KAYSTASH.DAT");
            DoorOptions o = raw_socket_door(board);
            o.socket_telnet = telnet;
            (telnet ? telnet_ms : raw_ms).push_back(socket_start(o, false, "Command? "));
        }
    }
    copy_sample(board);
    const double t = median(telnet_ms);
    const double r = median(raw_ms);
    std::printf("first screen of a first-time caller, telnet / raw socket (median of %d)  %6.2f / %.2f ms  (%.2f x "
                "the raw socket's time)\n",
                startup_runs, t, r, ratio(t, r));
}

// The seven answers of a first-time caller's visit, each a command and the
// telnet client's Enter.
const std::vector<std::string> visit_answers = {"D 1", "W 1", "D 2", "W 2", "?", "D 1", "W 1"};

// One first-time caller's visit over telnet: each answer's time, from the
// write of the command to the whole next prompt; empty when the visit did
// not get through them all.
std::vector<double> telnet_answers(const std::filesystem::path& board)
{
    copy_sample(board);
    std::filesystem::remove(board / "KAYSTASH.DAT");
    int serving = -1;
    int caller = -1;
    if (!tcp_pair(serving, caller)) {
        return {};
    }
    DoorOptions o = raw_socket_door(board);
    o.socket_telnet = true;
    o.caller_on_stdio = false;
    o.caller_socket = serving;
    DoorProcess door(o);
    far::close_descriptor(serving);
    std::vector<double> times;
    if (telnet_client_until(caller, &door, "Command? ", 10000, nullptr)) {
        for (const std::string& answer : visit_answers) {
            const auto typed = Clock::now();
            if (!far::write_all(caller, answer + std::string("\r\0", 2)) ||
                read_socket_until(caller, &door, "Command? ", 5000) == 0) {
                std::printf("no prompt after the answer %s\n", answer.c_str());
                times.clear();
                break;
            }
            times.push_back(ms_since(typed));
        }
    }
    (void)far::write_all(caller, std::string_view("Q\r\0", 3));
    (void)door.wait_exit(10000);
    far::close_descriptor(caller);
    return times;
}

// cat echoing a line of each answer on a loopback socket: each line's time
// from its write to its whole echo. A first line, untimed, waits for cat to
// run, as the door's answers wait for its first screen.
std::vector<double> cat_line_echoes(const std::filesystem::path& board)
{
    int serving = -1;
    int caller = -1;
    if (!tcp_pair(serving, caller)) {
        return {};
    }
    DoorOptions cat = program_on_pty("/bin/cat", {}, board);
    cat.caller_socket = serving;
    cat.socket_on_stdio = true;
    DoorProcess echo(cat);
    far::close_descriptor(serving);
    std::vector<double> times;
    if (!far::write_all(caller, "ready\n") || read_socket_until(caller, nullptr, "ready\n", 5000) == 0) {
        far::close_descriptor(caller);
        (void)echo.wait_exit(10000);
        return times;
    }
    for (std::size_t i = 0; i < visit_answers.size(); ++i) {
        const std::string line = visit_answers[i] + " #" + std::to_string(i) + "\n";
        const auto typed = Clock::now();
        if (!far::write_all(caller, line) || read_socket_until(caller, nullptr, line, 5000) == 0) {
            times.clear();
            break;
        }
        times.push_back(ms_since(typed));
    }
    far::close_descriptor(caller);
    (void)echo.wait_exit(10000);
    return times;
}

// The answers of first-time callers' visits over telnet, the median and
// the slowest of each visit's seven, against cat's echoes of the same lines.
void bench_first_answers(const std::filesystem::path& board)
{
    std::vector<double> door_medians;
    std::vector<double> door_slowest;
    std::vector<double> cat_medians;
    std::vector<double> cat_slowest;
    for (int i = 0; i < answer_runs; ++i) {
        const std::vector<double> door = telnet_answers(board);
        if (door.size() == visit_answers.size()) {
            door_medians.push_back(median(door));
            door_slowest.push_back(*std::max_element(door.begin(), door.end()));
        }
        const std::vector<double> cat = cat_line_echoes(board);
        if (cat.size() == visit_answers.size()) {
            cat_medians.push_back(median(cat));
            cat_slowest.push_back(*std::max_element(cat.begin(), cat.end()));
        }
    }
    copy_sample(board);
    std::printf("an answer of a first-time caller over telnet, command to next prompt (median of %zu visits of 7)\n",
                door_medians.size());
    std::printf("  median of the seven  %7.2f ms  (%.1f x cat echoing a line: %.3f ms)\n", median(door_medians),
                ratio(median(door_medians), median(cat_medians)), median(cat_medians));
    std::printf("  slowest of the seven %7.2f ms  (%.1f x cat's slowest: %.3f ms)\n", median(door_slowest),
                ratio(median(door_slowest), median(cat_slowest)), median(cat_slowest));
}

// The first line of KAYSTASH.CNF chooses the serial driver.
void choose_driver(const std::filesystem::path& board, const char* driver)
{
    std::ostringstream read;
    read << std::ifstream(board / "KAYSTASH.CNF", std::ios::binary).rdbuf();
    std::string rest = read.str();
    rest.erase(0, rest.find('\n'));
    write_file(board / "KAYSTASH.CNF", driver + rest);
}

// One display by the door, from the sysop's F8 to its end at the caller, in
// MB/s; 0 when it did not come. On a pty, or to a telnet caller on a
// loopback socket.
double door_display(const std::filesystem::path& board, std::size_t size, bool on_socket)
{
    int serving = -1;
    int caller = -1;
    DoorOptions o = options_for(board, false);
    if (on_socket) {
        if (!tcp_pair(serving, caller)) {
            return 0;
        }
        o.caller_on_stdio = false;
        o.caller_socket = serving;
    }
    DoorProcess shown(o);
    far::close_descriptor(serving);
    double rate = 0;
    const bool at_prompt = on_socket ? read_socket_until(caller, &shown, "Command? ", 10000) != 0
                                     : shown.wait_for("Command? ", 10000);
    if (!at_prompt) {
        std::printf("the door did not reach its prompt:\n%s\n", shown.received().c_str());
    } else {
        const auto start = Clock::now();
        shown.sysop_type(sysop_f8);
        const bool came = on_socket ? read_socket_until(caller, &shown, display_end, 60000) != 0
                                    : shown.wait_for(display_end, 60000);
        if (came) {
            rate = static_cast<double>(size) / ms_since(start) / 1000;
        } else {
            std::printf("the display did not reach the caller\n");
        }
    }
    // The figure is taken: the door is ended rather than waited on through
    // its log-off, unless a profiler around it must finish its record
    // (then the caller hangs up and the door ends itself).
    if (std::getenv("KAYSTASH_BENCH_WRAPPER") != nullptr) {
        if (on_socket) {
            far::close_descriptor(caller);
            caller = -1;
        }
        shown.hang_up();
        shown.wait_exit(20000);
    }
    far::close_descriptor(caller);
    return rate;
}

// cat of the same file to the same kind of line, in MB/s.
double cat_display(const std::filesystem::path& board, const std::filesystem::path& file, std::size_t size,
                   bool on_socket)
{
    if (!on_socket) {
        const auto start = Clock::now();
        DoorProcess catted(program_on_pty("/bin/cat", {file.string()}, board));
        const bool came = catted.wait_for(display_end, 60000);
        const double rate = came ? static_cast<double>(size) / ms_since(start) / 1000 : 0;
        catted.wait_exit(10000);
        return rate;
    }
    int serving = -1;
    int caller = -1;
    if (!tcp_pair(serving, caller)) {
        return 0;
    }
    DoorOptions cat = program_on_pty("/bin/cat", {file.string()}, board);
    cat.caller_on_stdio = false;
    cat.caller_socket = serving;
    cat.socket_on_stdio = true;
    const auto start = Clock::now();
    DoorProcess catted(cat);
    far::close_descriptor(serving);
    const bool came = read_socket_until(caller, nullptr, display_end, 60000) != 0;
    const double rate = came ? static_cast<double>(size) / ms_since(start) / 1000 : 0;
    far::close_descriptor(caller);
    catted.wait_exit(10000);
    return rate;
}

// A display streamed to the caller by the named driver, against cat of the
// same bytes to the same kind of line.
void bench_display(const std::filesystem::path& board, std::size_t size, const std::filesystem::path& display_file,
                   const char* driver, const char* what, bool on_socket)
{
    std::filesystem::copy_file(display_file, board / "VEXDUMP", std::filesystem::copy_options::overwrite_existing);
    std::vector<double> door_rates;
    std::vector<double> cat_rates;
    for (int i = 0; i < display_runs; ++i) {
        copy_sample(board);  // the last visit was disconnected and logged off
        choose_driver(board, driver);
        door_rates.push_back(door_display(board, size, on_socket));
        cat_rates.push_back(cat_display(board, display_file, size, on_socket));
    }
    copy_sample(board);  // the sample's own driver again
    const double door_rate = median(door_rates);
    const double cat_rate = median(cat_rates);
    std::printf("%4.1f MB %s, %-6s, %-9s door / cat (median of %zu)  %7.1f / %.1f MB/s  (%.2f x cat's rate)\n",
                static_cast<double>(size) / 1e6, what, on_socket ? "telnet" : "pty", driver, door_rates.size(),
                door_rate, cat_rate, ratio(door_rate, cat_rate));
}

// The display figures: lines of text by both drivers, then one long run of
// words without a line end (the door cuts it into pieces), on a pty and to
// a telnet caller. `only` names one of them (e.g. "BIOS lines", "INTERRUPT
// unbroken telnet"), for profiling.
void bench_displays(const std::filesystem::path& board, const std::string& display,
                    const std::filesystem::path& display_file, std::string_view only)
{
    const auto wanted = [only](const char* driver, const char* kind, bool on_socket) {
        const std::string name = std::string(driver) + " " + kind;
        return only.empty() || only == name + (on_socket ? " telnet" : "") || (only == name && !on_socket);
    };
    const std::string unbroken = unbroken_text();
    const std::filesystem::path unbroken_file = board / "UNBROKEN.TXT";
    write_file(unbroken_file, unbroken);
    for (const bool on_socket : {false, true}) {
        for (const char* driver : {"BIOS", "INTERRUPT"}) {
            if (wanted(driver, "lines", on_socket)) {
                bench_display(board, display.size(), display_file, driver, "display in lines", on_socket);
            }
        }
        for (const char* driver : {"BIOS", "INTERRUPT"}) {
            if (wanted(driver, "unbroken", on_socket)) {
                bench_display(board, unbroken.size(), unbroken_file, driver, "no line ends    ", on_socket);
            }
        }
    }
    std::filesystem::remove(unbroken_file);
}

constexpr int fifty = 50;

// Fifty visits, each on a board of its own and a pty, shown the display at
// once (every sysop's F8 typed in a row), against fifty cats of the same
// file started at once: the bytes a second in all, from the first key (or
// start) until the last caller has it all, and the processor time of all of
// them per MB (the doors' from their F8, the cats' whole lives).
void bench_fifty(const std::filesystem::path& board, const std::filesystem::path& display_file, std::size_t size)
{
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int i = 0; i < fifty; ++i) {
        const std::filesystem::path own = board / ("NODE" + std::to_string(i));
        copy_sample(own);
        std::filesystem::copy_file(display_file, own / "VEXDUMP", std::filesystem::copy_options::overwrite_existing);
        doors.push_back(std::make_unique<DoorProcess>(options_for(own, false)));
    }
    for (auto& door : doors) {
        if (!door->wait_for("Command? ", 20000)) {
            std::printf("fifty visits: a door did not reach its prompt\n");
            return;
        }
    }
    // Reads every caller's and sysop's line until each caller has the end
    // mark, in reader threads of a few lines each (one thread reading a
    // hundred lines would be the limit of the figure); the wall time in ms
    // until the last caller had it all, 0 on a time-out.
    const auto stream_all = [](const std::vector<int>& callers, const std::vector<int>& sysops, Clock::time_point start) {
        constexpr std::size_t per_reader = 5;
        std::atomic<bool> failed{false};
        std::vector<std::thread> readers;
        for (std::size_t first = 0; first < callers.size(); first += per_reader) {
            readers.emplace_back([&, first] {
                const std::size_t last = std::min(first + per_reader, callers.size());
                std::vector<int> fds(callers.begin() + static_cast<std::ptrdiff_t>(first),
                                     callers.begin() + static_cast<std::ptrdiff_t>(last));
                const std::size_t own = fds.size();
                for (std::size_t i = first; i < last && i < sysops.size(); ++i) {
                    fds.push_back(sysops[i]);
                }
                std::vector<std::string> tails(own);
                std::size_t done = 0;
                std::string buffer;
                while (done < own) {
                    if (ms_since(start) > 60000) {
                        failed = true;
                        return;
                    }
                    for (const std::size_t i : far::wait_readable(fds, 1000)) {
                        far::read_some(fds[i], buffer);
                        if (i >= own) {
                            continue;
                        }
                        std::string& tail = tails[i];
                        tail.erase(0, tail.size() > 64 ? tail.size() - 64 : 0);
                        tail += buffer;
                        if (tail.find(display_end) != std::string::npos) {
                            fds[i] = -1;
                            ++done;
                        }
                    }
                }
            });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        return failed ? 0.0 : ms_since(start);
    };
    std::vector<int> callers;
    std::vector<int> sysops;
    std::int64_t cpu_before = 0;
    for (auto& door : doors) {
        callers.push_back(door->caller_output_fd());
        sysops.push_back(door->sysop_output_fd());
        cpu_before += far::process_cpu_nanoseconds(door->pid()).value_or(0);
    }
    auto start = Clock::now();
    for (auto& door : doors) {
        door->sysop_type(sysop_f8);
    }
    const double door_ms = stream_all(callers, sysops, start);
    std::int64_t door_cpu = -cpu_before;
    for (auto& door : doors) {
        door_cpu += far::process_cpu_nanoseconds(door->pid()).value_or(0);
    }
    doors.clear();

    std::vector<std::unique_ptr<DoorProcess>> cats;
    callers.clear();
    start = Clock::now();
    for (int i = 0; i < fifty; ++i) {
        cats.push_back(std::make_unique<DoorProcess>(program_on_pty("/bin/cat", {display_file.string()}, board)));
        callers.push_back(cats.back()->caller_output_fd());
    }
    const double cat_ms = stream_all(callers, {}, start);
    std::int64_t cat_cpu = 0;
    for (auto& cat : cats) {
        wait_until_exited(cat->pid());
        cat_cpu += far::process_cpu_nanoseconds(cat->pid()).value_or(0);  // not yet reaped
    }
    cats.clear();
    for (int i = 0; i < fifty; ++i) {
        std::filesystem::remove_all(board / ("NODE" + std::to_string(i)));
    }
    const double megabytes = fifty * static_cast<double>(size) / 1e6;
    const double door_rate = door_ms > 0 ? megabytes / door_ms * 1000 : 0;
    const double cat_rate = cat_ms > 0 ? megabytes / cat_ms * 1000 : 0;
    const double door_cpu_per_mb = static_cast<double>(door_cpu) / 1e6 / megabytes;
    const double cat_cpu_per_mb = static_cast<double>(cat_cpu) / 1e6 / megabytes;
    std::printf("%d visits displaying %.1f MB each at once, door / cat   %7.1f / %.1f MB/s in all  (%.2f x cat's rate)\n",
                fifty, static_cast<double>(size) / 1e6, door_rate, cat_rate, ratio(door_rate, cat_rate));
    std::printf("  processor time per MB, door / cat                        %7.3f / %.3f ms  (%.2f x cat's)\n",
                door_cpu_per_mb, cat_cpu_per_mb, ratio(door_cpu_per_mb, cat_cpu_per_mb));
}

}  // namespace

// With an argument only one group of figures runs, for profiling:
// "display" (a further argument picks one: "BIOS lines", "INTERRUPT unbroken
// telnet", ...), "startup", "echo", "fifty" or "first" (the first-time
// caller's screen and answers).
int main(int argc, char** argv)
{
    const std::string_view only = argc > 1 ? argv[1] : "";
    const bench::ScratchFolder scratch("kaystash-bench-door-");
    const std::filesystem::path& board = scratch.path();
    if (board.empty()) {
        return 1;
    }
    copy_sample(board);
    const std::string display = display_text();
    const std::filesystem::path display_file = board / "BULLETIN.TXT";
    std::ofstream(display_file, std::ios::binary) << display;
    if (only == "display") {
        bench_displays(board, display, display_file, argc > 2 ? argv[2] : "");
        return 0;
    }
    if (only == "startup") {
        bench_startup(board);
        bench_socket_startup(board);
        return 0;
    }
    if (only == "fifty") {
        bench_fifty(board, display_file, display.size());
        return 0;
    }
    if (only == "first") {
        bench_first_screen(board);
        bench_first_answers(board);
        return 0;
    }

    if (only.empty()) {
        bench_startup(board);
        bench_socket_startup(board);
    }

    DoorProcess door(options_for(board, false));
    if (!door.wait_for("Command? ", 10000)) {
        std::printf("the remote door did not reach its prompt:\n%s\n", door.received().c_str());
        return 1;
    }
    if (only.empty()) {
        // Idle at the prompt, beside cat blocked on its pty.
        DoorProcess local(options_for(board, true));
        if (!local.wait_for_sysop("Command?", 10000)) {
            std::printf("the local door did not reach its prompt\n");
            return 1;
        }
        DoorProcess cat(program_on_pty("/bin/cat", {}, board));
        std::vector<double> door_cpu;
        std::vector<double> door_wakeups;
        std::vector<double> local_cpu;
        std::vector<double> local_wakeups;
        std::vector<double> cat_cpu;
        std::vector<double> cat_wakeups;
        for (int i = 0; i < idle_runs; ++i) {
            const IdleProbe door_probe(door.pid());
            const IdleProbe local_probe(local.pid());
            const IdleProbe cat_probe(cat.pid());
            std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
            const Idle d = door_probe.result(idle_seconds);
            const Idle l = local_probe.result(idle_seconds);
            const Idle c = cat_probe.result(idle_seconds);
            door_cpu.push_back(d.cpu_percent);
            door_wakeups.push_back(d.wakeups_per_second);
            local_cpu.push_back(l.cpu_percent);
            local_wakeups.push_back(l.wakeups_per_second);
            cat_cpu.push_back(c.cpu_percent);
            cat_wakeups.push_back(c.wakeups_per_second);
        }
        local.sysop_type("Q\r");
        local.wait_exit(10000);
        std::printf("idle at Command? for %d s (median of %d; CPU read in 10 ms ticks):\n", idle_seconds, idle_runs);
        std::printf("  CPU, caller on a pty / local at the sysop's pty / cat   %6.3f / %.3f / %.3f %% of one core\n",
                    median(door_cpu), median(local_cpu), median(cat_cpu));
        std::printf("  wake-ups a second, all threads, same three              %6.1f / %.1f / %.1f\n",
                    median(door_wakeups), median(local_wakeups), median(cat_wakeups));
    }

    bench_pty_echo(door, board);
    door.type("\r");
    door.wait_for("What?", 5000);
    const auto peak = platform::testing::process_peak_kilobytes(door.pid()).value_or(0);
    door.type("Q\r");
    door.wait_exit(10000);
    bench_telnet_echo(board);  // the same caller again, now that the visit above is over
    if (only == "echo") {
        return 0;
    }

    bench_displays(board, display, display_file, "");
    bench_fifty(board, display_file, display.size());
    bench_first_screen(board);
    bench_first_answers(board);
    std::printf("peak memory of a visit (VmHWM)                          %8.1f MB\n", static_cast<double>(peak) / 1024);
    commit_cost(board);
    recovery_cost(board);
    return 0;
}
