// Whole-process figures of the real door, each beside a baseline measured in
// the same run on the same kind of pty:
// - start-up to the first "Command? " prompt, local and remote, in wall time
//   and in processor time (every thread, from the scheduler's count);
// - an idle door at "Command? " against `cat` blocked on a pty: CPU and
//   wake-ups (voluntary context switches of every thread, from /proc);
// - the latency from a byte the caller types to its echo, against a plain
//   read-and-write echo loop;
// - a 2.4 MB display file streamed to the caller nonstop (the sysop's F8
//   shows VEXDUMP) by each serial driver, and 16 MB without a line end,
//   against `cat` of the same file, the pty drained at full speed;
// - the peak memory of a visit;
// - what the commits of a transfer cost a visit (against the same visit
//   under eatmydata, where fsync does nothing), and what settling a
//   leftover transfer adds to the next visit's start;
// - key to echo over telnet on a loopback TCP socket, against cat
//   echoing on the same kind of socket.
// Every figure is the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch_folder.h"
#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::testing::DoorOptions;
using platform::testing::DoorProcess;

constexpr int startup_runs = 9;
constexpr int idle_runs = 3;
constexpr int idle_seconds = 5;
constexpr int echo_rounds = 3;
constexpr int echoes_per_round = 20;
constexpr int display_runs = 5;
constexpr std::size_t display_bytes = 2400000;
constexpr std::size_t unbroken_bytes = 16000000;
constexpr const char* display_end = "END OF THE DISPLAY";
constexpr const char* sysop_f8 = "\x1b[19~";

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double ratio(double value, double base) { return base > 0 ? value / base : 0; }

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

DoorOptions options_for(const std::filesystem::path& board, bool local)
{
    DoorOptions o;
    o.program = KAYSTASH_DOOR;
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

// Alternately a letter and a backspace, each timed from the write to the
// first byte of its answer.
std::vector<double> echo_latencies(DoorProcess& process)
{
    std::vector<double> latencies;
    for (int i = 0; i < echoes_per_round; ++i) {
        const std::size_t seen = process.received().size();
        const auto start = Clock::now();
        process.type(i % 2 == 0 ? "X" : "\b");
        if (!process.wait_for_count(seen, 2000)) {
            break;
        }
        latencies.push_back(ms_since(start));
        process.wait_for(i % 2 == 0 ? "X" : "\b \b", 100);  // the rest of the answer
    }
    return latencies;
}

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

// Reads from the socket until `text` has come; false after two seconds.
bool read_until(int fd, std::string& got, std::string_view text)
{
    const auto start = Clock::now();
    while (got.find(text) == std::string::npos) {
        if (ms_since(start) > 2000) {
            return false;
        }
        got += far::read_with_timeout(fd, 1, 2000);
    }
    return true;
}

// One key typed at the socket to its echo, in ms, median of 20 (after one
// unmeasured key); negative when an echo did not come.
double key_to_echo_ms(int fd)
{
    std::vector<double> latencies;
    for (int i = 0; i <= 20; ++i) {
        std::string got;
        const auto start = Clock::now();
        (void)far::write_all(fd, "X");
        if (!read_until(fd, got, "X")) {
            return -1;
        }
        if (i > 0) {
            latencies.push_back(ms_since(start));
        }
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies[latencies.size() / 2];
}

// The door with a telnet caller on descriptor 3, and cat as the echo loop
// on standard input and output of the same kind of socket.
void bench_telnet_echo(const std::filesystem::path& board)
{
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
    std::string got;
    if (!read_until(caller, got, "Command? ")) {
        std::printf("the telnet door did not reach its prompt\n");
        return;
    }
    const double door_ms = key_to_echo_ms(caller);
    (void)far::write_all(caller, "\r\0Q\r\0");
    (void)door.wait_exit(10000);
    far::close_descriptor(caller);

    if (!tcp_pair(serving, caller)) {
        return;
    }
    DoorOptions cat;
    cat.program = "/bin/cat";
    cat.directory = board.string();
    cat.caller_socket = serving;
    cat.socket_on_stdio = true;
    DoorProcess echo(cat);
    far::close_descriptor(serving);
    const double cat_ms = key_to_echo_ms(caller);
    far::close_descriptor(caller);
    (void)echo.wait_exit(10000);
    std::printf("key to echo over telnet, TCP loopback (median of 20)   %7.3f ms\n", door_ms);
    std::printf("key to echo by cat on the same kind of socket          %7.3f ms\n", cat_ms);
    if (door_ms > 0 && cat_ms > 0) {
        std::printf("ratio (door over cat)                                  %7.1f\n", door_ms / cat_ms);
    }
}

// Start-up to the first "Command? ", local and remote, against cat writing
// the same prompt from a file to the same kind of pty (a process started
// and its first bytes read: what any program's start-up costs).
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
        // cat is done, or all but done, once its bytes are read; not yet
        // reaped, it still shows what it used.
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

// The first line of KAYSTASH.CNF chooses the serial driver.
void choose_driver(const std::filesystem::path& board, const char* driver)
{
    std::ostringstream read;
    read << std::ifstream(board / "KAYSTASH.CNF", std::ios::binary).rdbuf();
    std::string rest = read.str();
    rest.erase(0, rest.find('\n'));
    write_file(board / "KAYSTASH.CNF", driver + rest);
}

// A display streamed to the caller by the named driver, against cat of the
// same bytes.
void bench_display(const std::filesystem::path& board, const std::string& display,
                   const std::filesystem::path& display_file, const char* driver, const char* what)
{
    std::filesystem::copy_file(display_file, board / "VEXDUMP", std::filesystem::copy_options::overwrite_existing);
    std::vector<double> door_rates;
    std::vector<double> cat_rates;
    for (int i = 0; i < display_runs; ++i) {
        copy_sample(board);  // the last visit was disconnected and logged off
        choose_driver(board, driver);
        {
            DoorProcess shown(options_for(board, false));
            if (!shown.wait_for("Command? ", 10000)) {
                std::printf("the door did not reach its prompt:\n%s\n", shown.received().c_str());
                break;
            }
            const auto start = Clock::now();
            shown.sysop_type(sysop_f8);
            if (shown.wait_for(display_end, 60000)) {
                door_rates.push_back(static_cast<double>(display.size()) / ms_since(start) / 1000);
            } else {
                const std::string& got = shown.received();
                std::printf("the display did not reach the caller; the last it got:\n%s\n",
                            got.substr(got.size() > 400 ? got.size() - 400 : 0).c_str());
            }
            // The figure is taken: the door is ended rather than waited on
            // through its log-off, unless a profiler around it must finish
            // its record (then the caller hangs up and the door ends itself).
            if (std::getenv("KAYSTASH_BENCH_WRAPPER") != nullptr) {
                shown.hang_up();
                shown.wait_exit(20000);
            }
        }
        const auto start = Clock::now();
        DoorProcess catted(program_on_pty("/bin/cat", {display_file.string()}, board));
        if (catted.wait_for(display_end, 60000)) {
            cat_rates.push_back(static_cast<double>(display.size()) / ms_since(start) / 1000);
        }
        catted.wait_exit(10000);
    }
    copy_sample(board);  // the sample's own driver again
    const double door_rate = median(door_rates);
    const double cat_rate = median(cat_rates);
    std::printf("%4.1f MB %s, %-9s door / cat (median of %zu)  %7.1f / %.1f MB/s  (%.2f x)\n",
                static_cast<double>(display.size()) / 1e6, what, driver, door_rates.size(), door_rate, cat_rate,
                ratio(door_rate, cat_rate));
}

// The display figures: lines of text by both drivers, then one long run of
// words without a line end (the door cuts it into pieces). `only` names
// one of the four (e.g. "BIOS lines", "INTERRUPT unbroken"), for profiling.
void bench_displays(const std::filesystem::path& board, const std::string& display,
                    const std::filesystem::path& display_file, std::string_view only)
{
    const auto wanted = [only](const char* driver, const char* kind) {
        return only.empty() || only == std::string(driver) + " " + kind;
    };
    for (const char* driver : {"BIOS", "INTERRUPT"}) {
        if (wanted(driver, "lines")) {
            bench_display(board, display, display_file, driver, "display in lines");
        }
    }
    const std::string unbroken = unbroken_text();
    const std::filesystem::path unbroken_file = board / "UNBROKEN.TXT";
    write_file(unbroken_file, unbroken);
    for (const char* driver : {"BIOS", "INTERRUPT"}) {
        if (wanted(driver, "unbroken")) {
            bench_display(board, unbroken, unbroken_file, driver, "no line ends    ");
        }
    }
    std::filesystem::remove(unbroken_file);
}

}  // namespace

// With the argument "display", only the display figures (a further argument,
// "BIOS lines", "INTERRUPT unbroken", ..., picks one of them); with
// "startup", only the start-up figures.
int main(int argc, char** argv)
{
    const std::string_view only = argc > 1 ? argv[1] : "";
    const bool display_only = only == "display";
    const bench::ScratchFolder scratch("kaystash-bench-door-");
    const std::filesystem::path& board = scratch.path();
    if (board.empty()) {
        return 1;
    }
    copy_sample(board);
    const std::string display = display_text();
    const std::filesystem::path display_file = board / "BULLETIN.TXT";
    std::ofstream(display_file, std::ios::binary) << display;
    if (display_only) {
        bench_displays(board, display, display_file, argc > 2 ? argv[2] : "");
        return 0;
    }
    if (only == "startup") {
        bench_startup(board);
        return 0;
    }

    bench_startup(board);

    // Idle at the prompt, beside cat blocked on its pty.
    DoorProcess door(options_for(board, false));
    if (!door.wait_for("Command? ", 10000)) {
        std::printf("the remote door did not reach its prompt:\n%s\n", door.received().c_str());
        return 1;
    }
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

    // Key to echo, rounds of the door and the echo loop taking turns.
    DoorProcess echo(program_on_pty(KAYSTASH_ECHO_LOOP, {}, board));
    std::vector<double> door_echo;
    std::vector<double> loop_echo;
    for (int round = 0; round < echo_rounds; ++round) {
        const std::vector<double> d = echo_latencies(door);
        const std::vector<double> e = echo_latencies(echo);
        door_echo.insert(door_echo.end(), d.begin(), d.end());
        loop_echo.insert(loop_echo.end(), e.begin(), e.end());
    }
    const double door_echo_ms = median(door_echo);
    const double loop_echo_ms = median(loop_echo);
    std::printf("caller byte to its echo, door / C echo loop (median of %zu)  %6.3f / %.3f ms  (%.2f x)\n",
                door_echo.size(), door_echo_ms, loop_echo_ms, ratio(door_echo_ms, loop_echo_ms));
    door.type("\r");
    door.wait_for("What?", 5000);
    const auto peak = platform::testing::process_peak_kilobytes(door.pid()).value_or(0);
    door.type("Q\r");
    door.wait_exit(10000);

    bench_displays(board, display, display_file, "");
    std::printf("peak memory of a visit (VmHWM)                          %8.1f MB\n", static_cast<double>(peak) / 1024);
    commit_cost(board);
    recovery_cost(board);
    bench_telnet_echo(board);
    return 0;
}
