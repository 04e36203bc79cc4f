// Both drivers on real host lines: a socket pair handed over as COMDEV=fd:N
// and a pty named by its slave's path. These wait on real I/O, each wait
// bounded in real time; the door's own waits still run on the test clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kit/board/caller_records.h"
#include "kit/files/display_files.h"
#include "kit/output/colours.h"
#include "kit/serial/com_port.h"
#include "kit/util/dates.h"
#include "kit/util/multitasking.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/host/multitasker.h"
#include "platform/line/serial_line.h"
#include "platform/testing/far_side.h"
#include "platform/line/uart.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
namespace far = platform::testing;

constexpr std::uint16_t com1 = 0x3F8;
constexpr int patience_ms = 5000;

struct Line {
    const char* name;
    bool pty;
    bool bios;
};

class HostLine : public kit_test::KitTest, public ::testing::WithParamInterface<Line> {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        if (GetParam().pty) {
            const std::optional<far::PtyPair> opened = far::open_pty_pair();
            ASSERT_TRUE(opened.has_value());
            pty = *opened;
            far_fd = pty.master;
            platform::set_test_env("COMDEV", pty.slave_path);
        } else {
            const std::optional<far::DescriptorPair> opened = far::open_socket_pair();
            ASSERT_TRUE(opened.has_value());
            pair = *opened;
            far_fd = pair.far_end;
            platform::set_test_env("COMDEV", "fd:" + std::to_string(pair.near_end));
        }
        local_login = false;
        // The far side is a real line read by a thread of this test, which a
        // loaded machine may leave waiting while the test clock runs on.
        send_patience_ms = 10 * 60 * 1000;
        com_port.port_number = 1;
        com_port.use_bios_driver = GetParam().bios;
        com_open();
    }
    void TearDown() override
    {
        com_close();
        KitTest::TearDown();  // closes the host lines before their descriptors go
        for (const int fd : {pty.master, pty.slave, pair.near_end, pair.far_end}) {
            far::close_descriptor(fd);
        }
    }

    // Waits, giving up time slices as the door does, until the condition
    // holds or patience_ms of real time have passed.
    template <class Condition>
    static bool door_waits_until(Condition condition)
    {
        using clock = std::chrono::steady_clock;
        const auto give_up = clock::now() + std::chrono::milliseconds(patience_ms);
        while (!condition()) {
            if (clock::now() >= give_up) {
                return false;
            }
            give_up_time_slice();
            (void)platform::serial_line_wait(com1, 20);  // the line's next report, or 20 ms
        }
        return true;
    }

    static std::string door_receives(std::size_t count)
    {
        std::string got;
        (void)door_waits_until([&] {
            while (got.size() < count && com_char_ready()) {
                got.push_back(static_cast<char>(com_receive()));
            }
            return got.size() >= count;
        });
        return got;
    }

    // Takes the door's end of the line down once everything has gone, so
    // that the reading thread, which reads to the end of the stream, ends.
    void close_far_side_after_reading(std::thread& reader)
    {
        com_close();
        platform::reset_uarts();
        far::close_descriptor(pty.slave);
        far::close_descriptor(pair.near_end);
        pty.slave = -1;
        pair.near_end = -1;
        reader.join();
    }

    // A caller with an hour from now and colour, so that a display runs
    // through without a time limit or a question between its lines.
    void start_an_hours_visit()
    {
        pcbsys.set_int16(PcbSysRecord::logon_minute, minutes_of_day());
        pcbsys.set_int16(PcbSysRecord::time_allowed, 60);
        for (const WordField f : {PcbSysRecord::event_minutes, PcbSysRecord::credit_minutes, PcbSysRecord::minutes_adjust}) {
            pcbsys.set_int16(f, 0);
        }
        first_name = "JOHN";
        graphics_mode = true;
    }

    static std::string read_fixture(const std::string& name)
    {
        std::ifstream in(std::string(KAYSTASH_SERIAL_FIXTURES) + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void close_far_side()
    {
        far::close_descriptor(far_fd);
        if (GetParam().pty) {
            pty.master = -1;
        } else {
            pair.far_end = -1;
        }
    }

    far::PtyPair pty;
    far::DescriptorPair pair;
    int far_fd = -1;
};

TEST_P(HostLine, BytesBothWaysThenTheFarSideHangsUp)
{
    EXPECT_EQ(com_port.port_number, 1);
    EXPECT_TRUE(com_carrier());

    const std::string greeting = "Welcome to the bank\r\n";
    com_send(greeting);
    com_flush();
    EXPECT_EQ(far::read_with_timeout(far_fd, greeting.size(), patience_ms), greeting);

    // Every byte but the ones the interrupt driver keeps for itself (Ctrl-S,
    // Ctrl-K, E3h) comes through unchanged; on a socket a bare LF is the
    // caller's Enter.
    std::string keys;
    for (int b = 1; b < 256; ++b) {
        if (b != 0x13 && b != 0x0B && b != 0xE3) {
            keys.push_back(static_cast<char>(b));
        }
    }
    ASSERT_TRUE(far::write_all(far_fd, keys));
    std::string received = keys;
    if (!GetParam().pty) {
        received[received.find('\n')] = '\r';
    }
    EXPECT_EQ(door_receives(keys.size()), received);

    // A long display goes out whole.
    std::string display;
    for (int i = 0; i < 20; ++i) {
        display += std::string(200, static_cast<char>('a' + i % 26));
    }
    for (std::size_t at = 0; at < display.size(); at += 200) {
        com_send(std::string_view(display).substr(at, 200));
    }
    com_flush();
    EXPECT_EQ(far::read_with_timeout(far_fd, display.size(), patience_ms), display);

    close_far_side();
    EXPECT_TRUE(door_waits_until([] { return !com_carrier(); }));
    EXPECT_EQ(com_receive(), no_key);
}

// A display file with macros, colour codes, ANSI sequences, CP437 art, long
// lines and a Ctrl-Z reaches the caller exactly as the reference captured
// from the driver before its output was made faster.
TEST_P(HostLine, ADisplayFileReachesTheCallerAsTheReferenceHasIt)
{
    const std::string file = read_fixture("BULLETIN");
    const std::string reference = read_fixture("BULLETIN.SENT");
    ASSERT_FALSE(file.empty());
    write_file("BULLETIN", file);
    start_an_hours_visit();
    std::string got;
    std::thread caller([&] { got = far::read_with_timeout(far_fd, std::size_t{1} << 24, patience_ms); });
    show_file("BULLETIN");
    com_flush();
    close_far_side_after_reading(caller);
    const std::filesystem::path kept = std::filesystem::temp_directory_path() /
                                       ("kaystash-BULLETIN.GOT-" + std::string(GetParam().name));
    if (got != reference) {
        std::ofstream(kept, std::ios::binary) << got;  // to compare by hand
    }
    EXPECT_EQ(got.size(), reference.size());
    EXPECT_TRUE(got == reference) << "what came is in " << kept;
}

// The same display three times on a line opened on the host's clock, where
// the door writes the line itself and a text goes in one step wherever
// nothing could come between its bytes: the interrupt driver's text past
// its ring and handler, a line with its line end while the line thread
// writes what the caller has not taken yet.
TEST_P(HostLine, OnTheHostClockTheDisplayStillReachesTheCallerAsTheReferenceHasIt)
{
    com_close();
    platform::reset_uarts();
    platform::use_host_clock();
    com_open();
    const std::string file = read_fixture("BULLETIN");
    const std::string sent_once = read_fixture("BULLETIN.SENT");
    const std::string reference = sent_once + sent_once + sent_once;
    write_file("BULLETIN", file);
    start_an_hours_visit();
    std::string got;
    std::thread caller([&] { got = far::read_with_timeout(far_fd, std::size_t{1} << 24, patience_ms); });
    for (int i = 0; i < 3; ++i) {
        show_file("BULLETIN");
    }
    com_flush();
    close_far_side_after_reading(caller);
    EXPECT_EQ(got.size(), reference.size());
    EXPECT_TRUE(got == reference);
}

// What the door's waits named while the caller was held, and the gate that
// lets the caller read once the door first waits.
struct HeldCaller {
    std::mutex lock;
    std::condition_variable opened;
    bool reading = false;
    int waits = 0;
    int waits_of_unknown_length = 0;
};
HeldCaller held_caller;

void door_about_to_wait()
{
    const std::lock_guard<std::mutex> guard(held_caller.lock);
    ++held_caller.waits;
    if (platform::coming_wait_ms() == platform::wait_length_unknown) {
        ++held_caller.waits_of_unknown_length;
    }
    held_caller.reading = true;
    held_caller.opened.notify_all();
}

// On the host's clock, with the caller not reading until the door waits, the
// display fills the line and the door waits for room: in short steps it
// names, so that the sysop's screen is drawn when a change is due rather
// than at every step, and the bytes are still the reference's.
TEST_P(HostLine, ADisplayHeldUpByTheCallerWaitsInNamedStepsOnTheHostClock)
{
    if (!GetParam().pty) {
        GTEST_SKIP() << "a socket's own buffer may take the whole display without the door waiting";
    }
    const std::string file = read_fixture("BULLETIN");
    const std::string sent_once = read_fixture("BULLETIN.SENT");
    // Three times: more than the rings, the FIFO and the pty's own buffers hold.
    const std::string reference = sent_once + sent_once + sent_once;
    write_file("BULLETIN", file);
    platform::use_host_clock();
    start_an_hours_visit();
    held_caller.reading = false;
    held_caller.waits = 0;
    held_caller.waits_of_unknown_length = 0;
    std::string got;
    std::thread caller([&] {
        {
            std::unique_lock<std::mutex> guard(held_caller.lock);
            (void)held_caller.opened.wait_for(guard, std::chrono::milliseconds(patience_ms),
                                              [] { return held_caller.reading; });
        }
        got = far::read_with_timeout(far_fd, std::size_t{1} << 24, patience_ms);
    });
    platform::set_before_wait_hook(door_about_to_wait);
    for (int i = 0; i < 3; ++i) {
        show_file("BULLETIN");
    }
    com_flush();
    platform::set_before_wait_hook(nullptr);
    close_far_side_after_reading(caller);
    EXPECT_GT(held_caller.waits, 0);
    EXPECT_EQ(held_caller.waits_of_unknown_length, 0);
    EXPECT_EQ(got.size(), reference.size());
    EXPECT_TRUE(got == reference);
}

INSTANTIATE_TEST_SUITE_P(Drivers, HostLine,
                         ::testing::Values(Line{"UartOnASocket", false, false}, Line{"UartOnAPty", true, false},
                                           Line{"BiosOnASocket", false, true}, Line{"BiosOnAPty", true, true}),
                         [](const ::testing::TestParamInfo<Line>& line) { return std::string(line.param.name); });

}  // namespace
