#include "tests/input/caller_fixture.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/serial/com_port.h"
#include "platform/host/clock.h"
#include "platform/line/interrupts.h"
#include "platform/host/multitasker.h"
#include "platform/line/uart.h"

namespace input_test {

namespace {

using namespace dorvex;

constexpr std::uint16_t com1 = 0x3F8;

struct Due {
    std::int64_t at_ms;
    std::function<void()> action;
};

std::vector<Due> script;
std::function<void()> watcher;

void before_wait()
{
    const std::int64_t now = platform::test_clock_ms();
    std::vector<Due> ready;
    for (auto it = script.begin(); it != script.end();) {
        if (it->at_ms <= now) {
            ready.push_back(std::move(*it));
            it = script.erase(it);
        } else {
            ++it;
        }
    }
    for (const Due& due : ready) {
        due.action();
    }
    if (watcher) {
        watcher();
    }
}

}  // namespace

void CallerTest::SetUp()
{
    KitTest::SetUp();
    // PCBOARD.SYS starts as blanks: an hour from a logon at 10:00, now.
    pcbsys.set_int16(PcbSysRecord::logon_minute, 600);
    pcbsys.set_int16(PcbSysRecord::time_allowed, 60);
    for (const WordField f : {PcbSysRecord::event_minutes, PcbSysRecord::credit_minutes, PcbSysRecord::minutes_adjust}) {
        pcbsys.set_int16(f, 0);
    }
    debug_file_name = "SENT.OUT";
    open_debug_file();
    platform::set_before_wait_hook(before_wait);
}

void CallerTest::TearDown()
{
    platform::set_before_wait_hook(nullptr);
    script.clear();
    watcher = nullptr;
    close_debug_file();
    if (connected_) {
        com_close();
    }
    KitTest::TearDown();
}

void CallerTest::connect_caller()
{
    simulate_caller_on_com1();
    com_port.use_bios_driver = false;
    com_open();
    connected_ = true;
}

void CallerTest::caller_types(std::string_view bytes) { platform::sim_feed(bytes); }

void CallerTest::after_ms(std::uint32_t ms, std::function<void()> action)
{
    script.push_back(Due{platform::test_clock_ms() + ms, std::move(action)});
}

void CallerTest::on_every_wait(std::function<void()> watch) { watcher = std::move(watch); }

std::string CallerTest::sent()
{
    close_debug_file();
    std::string text = read_file("SENT.OUT");
    std::filesystem::remove(path_of("SENT.OUT"));
    open_debug_file();
    return text;
}

int count_of(std::string_view text, std::string_view piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

}  // namespace input_test
