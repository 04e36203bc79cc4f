// Whole-process figures of the real door: start-up to the first
// "Command? " prompt in local mode and for a remote caller, CPU used while
// waiting 10 seconds for a key that never comes, the latency from a byte the
// caller types to the door's answer (on a pty, and over telnet on a loopback
// TCP socket against cat echoing on the same kind of socket), the peak
// memory of a visit, what the commits of a transfer cost a visit (against
// the same visit under eatmydata, where fsync does nothing), and what
// settling a leftover transfer adds to the next visit's start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::testing::DoorOptions;
using platform::testing::DoorProcess;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The sample board, with the sample caller logged on this minute.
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
}

DoorOptions options_for(const std::filesystem::path& board, bool local)
{
    DoorOptions o;
    o.program = KAYSTASH_DOOR;
    o.arguments = {"KAYSTASH.CNF", "C:\\PCB"};
    if (local) {
        o.arguments.emplace_back("LOCAL");
        o.caller_on_stdio = false;
        o.sysop_terminal = true;
    }
    o.directory = board.string();
    o.environment = {{"DOSDRIVE_C", board.string()}};
    return o;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

}  // namespace

int main()
{
    const std::filesystem::path board = std::filesystem::temp_directory_path() / "kaystash-bench-door";
    std::filesystem::remove_all(board);
    copy_sample(board);

    // Start-up to the first prompt, local mode (median of 5).
    std::vector<double> local_times;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        DoorProcess door(options_for(board, true));
        door.wait_for_sysop("Command?", 10000);
        local_times.push_back(ms_since(start));
        door.sysop_type("Q\r");
        door.wait_exit(10000);
    }
    std::sort(local_times.begin(), local_times.end());
    std::printf("start-up to Command? (local mode, median of 5)   %7.1f ms\n", local_times[2]);

    // A remote caller on a pty: idle CPU, key latency, peak memory.
    DoorProcess door(options_for(board, false));
    auto start = Clock::now();
    if (!door.wait_for("Command? ", 10000)) {
        std::printf("the remote door did not reach its prompt:\n%s\n", door.received().c_str());
        return 1;
    }
    std::printf("start-up to Command? (remote caller on a pty)    %7.1f ms\n", ms_since(start));
    const auto cpu_before = platform::testing::process_cpu_microseconds(door.pid()).value_or(0);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto cpu_after = platform::testing::process_cpu_microseconds(door.pid()).value_or(0);
    std::printf("CPU while waiting 10 s for a key                 %7.3f %% of one core\n",
                static_cast<double>(cpu_after - cpu_before) / 1e7 * 100);

    std::vector<double> latencies;
    for (int i = 0; i < 20; ++i) {
        const std::size_t seen = door.received().size();
        start = Clock::now();
        door.type("X");
        while (door.received().size() == seen && ms_since(start) < 2000) {
            door.wait_for("\x01never", 1);
        }
        latencies.push_back(ms_since(start));
    }
    door.type("\r");
    door.wait_for("What?", 5000);
    std::sort(latencies.begin(), latencies.end());
    std::printf("caller byte to its echo (median / worst of 20)   %7.2f / %.2f ms\n", latencies[10], latencies.back());
    const auto peak = platform::testing::process_peak_kilobytes(door.pid()).value_or(0);
    door.type("Q\r");
    door.wait_exit(10000);
    std::printf("peak memory of the visit (VmHWM)                 %7.1f MB\n", static_cast<double>(peak) / 1024);
    commit_cost(board);
    recovery_cost(board);
    bench_telnet_echo(board);
    std::filesystem::remove_all(board);
    return 0;
}
