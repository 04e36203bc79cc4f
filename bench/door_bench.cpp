// Whole-process figures of the real door: start-up to the first
// "Command? " prompt in local mode and for a remote caller, CPU used while
// waiting 10 seconds for a key that never comes, the latency from a byte the
// caller types to the door's answer, and the peak memory of a visit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/door_process.h"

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
    std::filesystem::remove_all(board);
    return 0;
}
