#include "fuzz/fuzz_board.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/lifecycle/command_line.h"
#include "kit/lifecycle/fatal_error.h"
#include "kit/lifecycle/pcboard_dat.h"
#include "kit/lifecycle/unit_init.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/multitasker.h"
#include "platform/platform.h"

namespace fuzz {

namespace {

std::filesystem::path board;
std::int64_t deadline_ms = 0;

// Whatever still waits ten minutes of test-clock time into a run (a sysop
// chat with no ESC coming, say) sees the caller go.
void end_long_waits()
{
    if (platform::test_clock_ms() > deadline_ms) {
        dorvex::disconnect_caller = true;
    }
}

}  // namespace

void start_board(std::string_view name)
{
    board = std::filesystem::temp_directory_path() / std::string(name);
    std::filesystem::create_directories(board);
    std::filesystem::current_path(board);
    platform::use_test_platform();
    platform::set_test_env("DOSDRIVE_C", board.string());
    dorvex::set_command_line({"KAYSTASH.CNF", "C:\\"});
    dorvex::init_units();
    dorvex::keyboard_timeout = 1;
    deadline_ms = platform::test_clock_ms() + 10 * 60 * 1000;
    platform::set_before_wait_hook(end_long_waits);
}

void put_file(std::string_view name, std::string_view bytes)
{
    std::ofstream out(board / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string_view take_line(std::string_view& input)
{
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return line;
}

}  // namespace fuzz
