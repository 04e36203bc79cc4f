// INT 14h on the emulated chips: send, receive and status, with the BIOS's
// time-out bit when there is no chip or a status bit does not come.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/line/bios_serial.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/line/interrupts.h"
#include "platform/platform.h"
#include "platform/line/serial_line.h"
#include "platform/testing/far_side.h"
#include "platform/line/uart.h"

namespace {

using platform::bios_serial_receive;
using platform::bios_serial_send;
using platform::bios_serial_status;
namespace far = platform::testing;

constexpr std::uint16_t timed_out = 0x8000;

class BiosSerial : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::use_test_platform();
        platform::use_simulated_uart(0x3F8, 4);  // port 0, COM1
    }
    void TearDown() override { platform::reset_uarts(); }

    // Test-clock milliseconds that a call took.
    template <class Call>
    static std::uint32_t ms_taken(Call call)
    {
        const std::uint32_t before = platform::bios_tick_count();
        call();
        return (platform::bios_tick_count() - before) * 55U;
    }
};

TEST_F(BiosSerial, StatusSendAndReceive)
{
    EXPECT_EQ(bios_serial_status(0), 0x60B0);  // THRE and TEMT; DCD, DSR, CTS
    EXPECT_EQ(bios_serial_send(0, 'A'), 0x6041);
    EXPECT_EQ(platform::sim_take_sent(), "A");

    platform::sim_feed("Z");
    EXPECT_EQ(bios_serial_status(0) >> 8, 0x61);
    EXPECT_EQ(bios_serial_receive(0), 0x005A);
    EXPECT_EQ(bios_serial_status(0) >> 8, 0x60);

    platform::sim_feed_with_error('p', 0x04);  // parity
    EXPECT_EQ(bios_serial_receive(0), 0x0470);

    platform::sim_set_dcd(false);
    EXPECT_EQ(bios_serial_status(0), 0x6038);  // carrier gone, with its delta
}

TEST_F(BiosSerial, TimesOutWithinABoundInsteadOfWaitingForever)
{
    std::uint16_t result = 0;
    EXPECT_LE(ms_taken([&] { result = bios_serial_receive(0); }), 1100U);
    EXPECT_EQ(result & timed_out, timed_out);

    platform::sim_set_cts(false);
    const std::uint32_t cts_wait = ms_taken([&] { result = bios_serial_send(0, 'x'); });
    EXPECT_GE(cts_wait, 900U);
    EXPECT_LE(cts_wait, 1100U);
    EXPECT_EQ(result, timed_out | 0x6000 | 'x');
    platform::sim_set_cts(true);

    platform::sim_hold_far_side(true);
    for (std::size_t i = 0; i < platform::LineFifos::transmit_capacity; ++i) {
        platform::io_out(0x3F8, 'f');
    }
    EXPECT_EQ(bios_serial_send(0, 'y'), timed_out | 'y');  // no room: LSR 00h
    platform::sim_hold_far_side(false);
    EXPECT_EQ(platform::sim_take_sent(), std::string(platform::LineFifos::transmit_capacity, 'f'));
}

TEST_F(BiosSerial, NoChipOrAPortAboveThreeTimesOut)
{
    for (const std::uint16_t port : {1, 2, 3, 4, 200}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(bios_serial_status(port), timed_out);
        EXPECT_EQ(bios_serial_send(port, 'q'), timed_out | 'q');
        EXPECT_EQ(bios_serial_receive(port) & timed_out, timed_out);
    }
    EXPECT_EQ(platform::sim_take_sent(), "");
}

TEST(BiosSerialOnALine, ReachesTheSameHostLine)
{
    platform::use_test_platform();
    const std::optional<far::DescriptorPair> pair = far::open_socket_pair();
    ASSERT_TRUE(pair.has_value());
    platform::set_test_env("COMDEV", "fd:" + std::to_string(pair->near_end));

    EXPECT_EQ(bios_serial_status(1) & 0x80, 0x80);  // COM2's chip, carrier on
    EXPECT_EQ(bios_serial_send(1, 'A') & timed_out, 0);
    EXPECT_EQ(far::read_with_timeout(pair->far_end, 1, 5000), "A");

    // Polls the BIOS status between the line's reports; false when a report
    // does not come within five seconds.
    const auto wait_for_status = [](auto condition) {
        while (!condition(bios_serial_status(1))) {
            if (!platform::serial_line_wait(0x2F8, 5000)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(far::write_all(pair->far_end, "Z"));
    EXPECT_TRUE(wait_for_status([](std::uint16_t status) { return (status & 0x0100) != 0; }));
    EXPECT_EQ(bios_serial_receive(1), 0x005A);

    far::close_descriptor(pair->far_end);
    EXPECT_TRUE(wait_for_status([](std::uint16_t status) { return (status & 0x0080) == 0; }));
    EXPECT_EQ(bios_serial_status(0), timed_out);  // COMDEV serves one port only

    platform::reset_uarts();
    far::close_descriptor(pair->near_end);
}

}  // namespace
