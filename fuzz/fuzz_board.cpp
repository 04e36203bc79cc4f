#include "fuzz/fuzz_board.h"

#include <string>
#include <utility>

#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/lifecycle/unit_init.h"
#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/testing/memory_files.h"
#include "platform/host/multitasker.h"
#include "platform/platform.h"

namespace fuzz {

namespace {

std::int64_t deadline_ms = 0;

// A board file's DOS name: drive C: is the board.
std::string board_name(std::string_view name) { return "C:\\" + std::string(name); }

// Once the input's keys are used up nothing but time can happen, so each
// wait then counts a second instead of a time slice: a keyboard limit or a
// chat's wait costs tens of passes, not thousands. Whatever still waits ten
// minutes of test-clock time into a run (a sysop chat with no ESC coming,
// say) sees the caller go.
constexpr std::uint32_t idle_step_ms = 1000;

// A kept key: the output takes each key typed at the local keyboard into
// the type-ahead, so it is put back whenever it has gone, and, as nothing
// reads it, it never holds the clock at time slices (a hang-up's five
// seconds are five waits, not 500, and the fatal end's prompt one).
bool sysop_key_kept = false;

void end_long_waits()
{
    if (sysop_key_kept) {
        if (!platform::console_key_pressed()) {
            platform::test_push_keys("\r");
        }
        platform::advance_test_clock(idle_step_ms);
    } else if (!platform::console_key_pressed()) {
        platform::advance_test_clock(idle_step_ms);
    }
    if (platform::test_clock_ms() > deadline_ms) {
        dorvex::disconnect_caller = true;
    }
}

}  // namespace

void start_board(SysopKey sysop_key, std::vector<std::string> command_line)
{
    platform::use_test_platform();
    // What the last input left behind ($door.err, a bank, a caller log) goes.
    platform::use_memory_files(true);
    dorvex::set_command_line(std::move(command_line));
    dorvex::init_units();
    dorvex::keyboard_timeout = 1;
    deadline_ms = platform::test_clock_ms() + 10 * 60 * 1000;
    platform::set_before_wait_hook(end_long_waits);
    sysop_key_kept = sysop_key == SysopKey::kept;
    if (sysop_key != SysopKey::none) {
        platform::test_push_keys("\r");
    }
}

void put_file(std::string_view name, std::string_view bytes)
{
    platform::put_memory_file(board_name(name), bytes);
}

std::string get_file(std::string_view name)
{
    return platform::memory_file(board_name(name)).value_or(std::string());
}

std::string_view take_line(std::string_view& input)
{
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return line;
}

}  // namespace fuzz
