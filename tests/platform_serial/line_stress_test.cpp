// Extra checks of the lock-free FIFOs and the line thread's wake-ups, on a
// real pty: bursts that leave with no door wait after them, a transmit clear
// racing the line thread, a full receive FIFO, and a stress of many bursts.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/host/environment.h"
#include "platform/line/interrupts.h"
#include "platform/platform.h"
#include "platform/line/serial_line.h"
#include "platform/testing/far_side.h"
#include "platform/line/uart.h"

namespace {

using platform::io_in;
using platform::io_out;
namespace far = platform::testing;

constexpr std::uint16_t base = 0x3F8;
constexpr std::uint16_t thr = base;
constexpr std::uint16_t fcr = base + 2;
constexpr std::uint16_t lsr = base + 5;
constexpr int patience_ms = 5000;

std::string pattern(std::size_t count, std::size_t from = 0)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>('A' + (from + i) % 53));
    }
    return bytes;
}

// Writes each byte to THR once LSR shows room, as a driver does. Between the
// line thread's write and its moving the FIFO's tail, the far side may have
// read a burst that the FIFO still counts, so room is looked for even where
// a burst fits. Only LSR is read while waiting: nothing that stands for a
// door's wait. False when room never came.
bool put_as_a_driver(const std::string& bytes)
{
    using clock = std::chrono::steady_clock;
    for (const char c : bytes) {
        const auto give_up = clock::now() + std::chrono::milliseconds(patience_ms);
        while ((io_in(lsr) & 0x20) == 0) {
            if (clock::now() >= give_up) {
                return false;
            }
        }
        io_out(thr, static_cast<std::uint8_t>(c));
    }
    return true;
}

class Line : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::use_test_platform();
        const std::optional<far::PtyPair> opened = far::open_pty_pair();
        ASSERT_TRUE(opened.has_value());
        pty = *opened;
        platform::set_test_env("COMDEV", pty.slave_path);
        ASSERT_EQ(platform::serial_line_kind(base), platform::LineKind::pty);
    }
    void TearDown() override
    {
        platform::reset_uarts();
        far::close_descriptor(pty.master);
        far::close_descriptor(pty.slave);
    }
    far::PtyPair pty;
};

// Written to THR with no wait afterwards (no time slice, no serial_line_wait):
// the bytes still leave, whole and in order, whatever the burst's size.
TEST_F(Line, BurstsLeaveWithoutTheDoorWaiting)
{
    for (const std::size_t size : {1U, 2U, 1023U, 1024U, 1025U, 2500U, 4096U}) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern(size);
        ASSERT_TRUE(put_as_a_driver(bytes));
        EXPECT_EQ(far::read_with_timeout(pty.master, size, patience_ms), bytes);
    }
}

// Many bursts of random sizes with random gaps of door work between them:
// a lost wake-up leaves a burst in the FIFO and the read times out.
TEST_F(Line, ManyBurstsNeverStrandABurst)
{
    std::mt19937 random(12345);
    std::size_t sent = 0;
    for (int burst = 0; burst < 400; ++burst) {
        const std::size_t size = 1 + random() % 3000;
        const std::string bytes = pattern(size, sent);
        ASSERT_TRUE(put_as_a_driver(bytes)) << "burst " << burst;
        // Some door work of varying length before the far side looks.
        volatile unsigned spin = 0;
        for (unsigned i = random() % 200000; i > 0; --i) {
            spin = spin + 1;
        }
        ASSERT_EQ(far::read_with_timeout(pty.master, size, patience_ms), bytes) << "burst " << burst;
        sent += size;
    }
}

// The door decides to wake the line thread from what the thread said, not
// from the count it saw: a door held up between reading the tail and moving
// the head sees bytes the thread has sent meanwhile, so an idle thread may
// have emptied the FIFO while the door counts many waiting.
TEST(LineWakeUps, FollowWhatTheThreadSaidNotTheCountTheDoorSaw)
{
    struct Case {
        std::uint8_t sleep;
        std::size_t waiting;
        bool wakes;
    };
    const Case cases[] = {
        {platform::line_idle, 1, true},
        {platform::line_idle, 1500, true},
        {platform::line_gathering, 1, false},
        {platform::line_gathering, platform::LineFifos::gather_bytes - 1, false},
        {platform::line_gathering, platform::LineFifos::gather_bytes, true},
        {platform::line_gathering, platform::LineFifos::gather_bytes + 7, true},
        {platform::line_busy, 1, false},
    };
    for (const Case& c : cases) {
        auto fifos = std::make_unique<platform::LineFifos>();
        fifos->line_sleep = c.sleep;
        EXPECT_EQ(platform::wakes_line(*fifos, c.waiting), c.wakes) << int(c.sleep) << " " << c.waiting;
    }
}

// FCR's transmit clear while the line thread may be taking a chunk: LSR
// shows the FIFO empty at once, and the far side gets a whole prefix of what
// was queued before, then every byte queued after.
TEST_F(Line, ClearingTheTransmitFifoRacesTheLineThread)
{
    io_out(fcr, 0x01);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const std::string before = pattern(3000, 7 * static_cast<std::size_t>(round));
        for (const char c : before) {
            io_out(thr, static_cast<std::uint8_t>(c));
        }
        io_out(fcr, 0x05);
        EXPECT_EQ(io_in(lsr) & 0x60, 0x60);
        const std::string after = "<end of round " + std::to_string(round) + ">";
        for (const char c : after) {
            io_out(thr, static_cast<std::uint8_t>(c));
        }
        std::string got;
        while (got.size() < after.size() || got.compare(got.size() - after.size(), after.size(), after) != 0) {
            const std::string more = far::read_with_timeout(pty.master, 1, patience_ms);
            ASSERT_EQ(more.size(), 1U) << "got " << got.size() << " bytes";
            got += more;
        }
        const std::string prefix = got.substr(0, got.size() - after.size());
        EXPECT_EQ(prefix, before.substr(0, prefix.size()));
    }
}

// More than the receive FIFO holds, sent while the door reads nothing: the
// line thread stops at a full FIFO, and reads on once the door takes bytes.
TEST_F(Line, AFullReceiveFifoResumesWhenTheDoorReads)
{
    // Written whole before the door reads: the FIFO fills, the rest waits in
    // the pty. The line thread has stopped once it reports nothing more.
    const std::string bytes = pattern(70000);
    ASSERT_TRUE(far::write_all(pty.master, bytes));
    while (platform::serial_line_wait(base, 200)) {
    }
    std::string got;
    while (got.size() < bytes.size()) {
        while ((io_in(lsr) & 0x01) != 0) {
            got.push_back(static_cast<char>(io_in(thr)));
        }
        if (got.size() < bytes.size() && !platform::serial_line_wait(base, patience_ms)) {
            break;
        }
    }
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

// The far side takes nothing until the FIFO is full; then it reads it all.
// The door, waiting on the line's reports, hears of the room at once.
TEST_F(Line, RoomInAFullFifoIsReported)
{
    std::size_t written = 0;
    while ((io_in(lsr) & 0x20) != 0) {
        io_out(thr, 'r');
        ++written;
    }
    // Whatever the pty took first; the FIFO itself is full now.
    std::thread reader([&] { EXPECT_EQ(far::read_with_timeout(pty.master, written, patience_ms).size(), written); });
    bool room = false;
    for (int reports = 0; reports < 100 && !room; ++reports) {
        room = (io_in(lsr) & 0x20) != 0;
        if (!room && !platform::serial_line_wait(base, patience_ms)) {
            break;
        }
    }
    reader.join();
    EXPECT_TRUE(room);
}

}  // namespace
