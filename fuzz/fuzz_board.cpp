#include "fuzz/fuzz_board.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "kit/lifecycle/command_line.h"
#include "kit/lifecycle/fatal_error.h"
#include "kit/lifecycle/pcboard_dat.h"
#include "kit/lifecycle/unit_init.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/environment.h"
#include "platform/multitasker.h"
#include "platform/platform.h"

namespace fuzz {

namespace {

std::filesystem::path board;
std::int64_t deadline_ms = 0;

// Once the input's keys are used up nothing but time can happen, so each
// wait then counts a second instead of a time slice: a keyboard limit or a
// chat's wait costs tens of passes, not thousands. Whatever still waits ten
// minutes of test-clock time into a run (a sysop chat with no ESC coming,
// say) sees the caller go.
constexpr std::uint32_t idle_step_ms = 1000;

void end_long_waits()
{
    if (!platform::console_key_pressed()) {
        platform::advance_test_clock(idle_step_ms);
    }
    if (platform::test_clock_ms() > deadline_ms) {
        dorvex::disconnect_caller = true;
    }
}

std::filesystem::path memory_directory()
{
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    return std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
}

// The boards this process made, removed when it ends.
std::map<std::string, std::filesystem::path, std::less<>>& boards()
{
    static std::map<std::string, std::filesystem::path, std::less<>> made;
    return made;
}

void remove_boards()
{
    std::error_code error;
    for (const auto& [name, path] : boards()) {
        std::filesystem::remove_all(path, error);
    }
}

// The board for a target, made once per process under a name of its own,
// so that fuzzers and corpus replays running at once never share one.
std::filesystem::path board_for(std::string_view name)
{
    const auto found = boards().find(name);
    if (found != boards().end()) {
        return found->second;
    }
    if (boards().empty()) {
        std::atexit(remove_boards);
    }
    std::random_device seed;
    const std::filesystem::path path = memory_directory() / (std::string(name) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path);
    return boards().emplace(std::string(name), path).first->second;
}

// What the last input left behind ($door.err, a bank, a caller log) goes.
void empty_board()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(board, error)) {
        std::filesystem::remove_all(entry.path(), error);
    }
}

}  // namespace

void start_board(std::string_view name, bool sysop_key_waiting, std::vector<std::string> command_line)
{
    board = board_for(name);
    empty_board();
    platform::use_test_platform();
    platform::set_test_env("DOSDRIVE_C", board.string());
    platform::use_dos_working_directory(board.string());
    dorvex::set_command_line(std::move(command_line));
    dorvex::init_units();
    dorvex::keyboard_timeout = 1;
    deadline_ms = platform::test_clock_ms() + 10 * 60 * 1000;
    platform::set_before_wait_hook(end_long_waits);
    if (sysop_key_waiting) {
        platform::test_push_keys("\r");
    }
}

void put_file(std::string_view name, std::string_view bytes)
{
    std::ofstream out(board / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string get_file(std::string_view name)
{
    std::ifstream in(board / std::string(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string_view take_line(std::string_view& input)
{
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return line;
}

}  // namespace fuzz
