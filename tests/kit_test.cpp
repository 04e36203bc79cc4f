#include "tests/kit_test.h"

#include <fstream>
#include <iterator>
#include <random>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/lifecycle/unit_init.h"
#include "kit/serial/com_port.h"
#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/host/environment.h"
#include "platform/line/interrupts.h"
#include "platform/platform.h"
#include "platform/line/uart.h"

namespace kit_test {

namespace {

std::int64_t clock_ms()
{
    const platform::DosDateTime t = platform::dos_date_time();
    const std::int64_t days = t.year * 372LL + t.month * 31LL + t.day;  // only differences matter
    return (((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
}

}  // namespace

void KitTest::SetUp()
{
    platform::use_test_platform();
    std::random_device seed;
    const auto name = "kaystash-test-" + std::to_string(seed()) + std::to_string(seed());
    board = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(board);
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(board);
    platform::set_test_env("DOSDRIVE_C", board.string());
    dorvex::set_command_line({});  // no test inherits another's command line
    dorvex::init_units();
    start_ms_ = clock_ms();
}

void KitTest::TearDown()
{
    platform::use_test_platform();  // closes every handle before the directory goes
    std::filesystem::current_path(previous_directory_);
    std::error_code ignored;
    std::filesystem::remove_all(board, ignored);
}

void KitTest::restart_units() { dorvex::init_units(); }

void KitTest::write_file(std::string_view name, std::string_view bytes) const
{
    const auto path = path_of(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string KitTest::read_file(std::string_view name) const
{
    std::ifstream in(path_of(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool KitTest::file_exists(std::string_view name) const { return std::filesystem::exists(path_of(name)); }

std::filesystem::path KitTest::path_of(std::string_view name) const { return board / std::string(name); }

std::string KitTest::screen_text()
{
    std::string text;
    for (int row = 1; row <= platform::console_rows(); ++row) {
        std::string line = platform::console_row_text(row);
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line;
        text += '\n';
    }
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') {
        text.pop_back();
    }
    return text;
}

void KitTest::simulate_caller_on_com1()
{
    constexpr std::uint16_t com1 = 0x3F8;
    platform::use_simulated_uart(com1, 4);
    platform::io_out(com1 + 3, 0x03);
    platform::io_out(com1 + 4, 0x00);
    platform::io_out(com1 + 1, 0x00);
    platform::io_out(0x21, 0xB8);
    dorvex::local_login = false;  // com_open gives a console caller no port
    dorvex::com_port.port_number = 1;
}

int KitTest::screen_count(std::string_view text)
{
    const std::string screen = screen_text();
    int count = 0;
    for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) {
        ++count;
    }
    return count;
}

std::int64_t KitTest::elapsed_ms() const { return clock_ms() - start_ms_; }

std::string bytes_of(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

std::string field(std::string_view text, std::size_t width, char fill)
{
    std::string out(text.substr(0, width));
    out.resize(width, fill);
    return out;
}

}  // namespace kit_test
