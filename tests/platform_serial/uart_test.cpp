// The simulated 16550: its registers as a serial driver of the PC era sees
// them, with the far side driven by the test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "platform/line/interrupts.h"
#include "platform/platform.h"
#include "platform/line/serial_line.h"
#include "platform/line/uart.h"

namespace {

using platform::io_in;
using platform::io_out;

constexpr std::uint16_t base = 0x2F8;
constexpr std::uint16_t rbr = base + 0;
constexpr std::uint16_t ier = base + 1;
constexpr std::uint16_t iir = base + 2;
constexpr std::uint16_t lcr = base + 3;
constexpr std::uint16_t mcr = base + 4;
constexpr std::uint16_t lsr = base + 5;
constexpr std::uint16_t msr = base + 6;

class SimulatedUart : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::use_test_platform();
        platform::use_simulated_uart(base, 3);
    }
    void TearDown() override { platform::reset_uarts(); }
};

TEST_F(SimulatedUart, StartsAsPcboardLeftItWithACallerOnline)
{
    const platform::UartRegisters registers = platform::sim_registers();
    EXPECT_EQ(registers.lcr, 0x03);   // 8N1
    EXPECT_EQ(registers.mcr, 0x03);   // DTR, RTS
    EXPECT_EQ(registers.ier, 0x00);
    EXPECT_EQ(registers.lsr, 0x60);   // THRE, TEMT
    EXPECT_EQ(registers.msr, 0xB0);   // DCD, DSR, CTS
    EXPECT_EQ(io_in(iir), 0x01);
    EXPECT_EQ(platform::pic_mask(), 0xB8);
    // Nothing at other ports: an empty bus reads FFh and ignores writes.
    io_out(0x3F8 + 7, 0x55);
    EXPECT_EQ(io_in(0x3F8 + 7), 0xFF);
    EXPECT_EQ(io_in(0x100), 0xFF);
}

TEST_F(SimulatedUart, DlabSelectsTheDivisorLatch)
{
    io_out(lcr, 0x83);
    io_out(rbr, 0x0C);
    io_out(ier, 0x00);
    EXPECT_EQ(platform::sim_registers().divisor, 0x000C);
    EXPECT_EQ(io_in(rbr), 0x0C);
    EXPECT_EQ(io_in(ier), 0x00);
    EXPECT_EQ(platform::sim_registers().ier, 0x00);
    EXPECT_EQ(platform::sim_take_sent(), "");

    io_out(lcr, 0x03);
    io_out(ier, 0x03);
    io_out(rbr, 'x');
    EXPECT_EQ(platform::sim_registers().divisor, 0x000C);
    EXPECT_EQ(io_in(ier), 0x03);
    EXPECT_EQ(platform::sim_take_sent(), "x");
    // IER keeps its four defined bits.
    io_out(ier, 0xFF);
    EXPECT_EQ(io_in(ier), 0x0F);
}

TEST_F(SimulatedUart, IirShowsCausesByPriorityAndEachIsClearedItsOwnWay)
{
    io_out(iir, 0xC1);  // FIFOs on, trigger level 14
    io_out(ier, 0x0F);
    platform::sim_feed_with_error('x', 0x08);  // framing error
    platform::sim_set_cts(false);

    EXPECT_EQ(io_in(iir), 0xC6);          // line status first
    EXPECT_EQ(io_in(lsr) & 0x09, 0x09);   // data ready with the framing error; the read clears it
    EXPECT_EQ(io_in(iir), 0xCC);          // one byte below the trigger level: character time-out
    EXPECT_EQ(io_in(rbr), 'x');
    EXPECT_EQ(io_in(iir), 0xC2);          // transmitter empty
    EXPECT_EQ(io_in(iir), 0xC0);          // reading IIR cleared it: modem status remains
    EXPECT_EQ(io_in(msr), 0xA1);          // DCD, DSR, delta CTS; the read clears the delta
    EXPECT_EQ(io_in(iir), 0xC1);

    // FIFOs off: the top bits are clear, data waiting is plain "received".
    io_out(iir, 0x00);
    platform::sim_feed("y");
    EXPECT_EQ(io_in(iir), 0x04);
    EXPECT_EQ(platform::sim_registers().fcr, 0x00);
    EXPECT_EQ(platform::sim_registers().fcr_writes, 2);
}

TEST_F(SimulatedUart, ReceivedDataInterruptFollowsTheTriggerLevel)
{
    io_out(iir, 0xC1);
    io_out(ier, 0x01);
    platform::sim_feed(std::string(13, 'a'));
    EXPECT_EQ(io_in(iir), 0xCC);
    platform::sim_feed("b");
    EXPECT_EQ(io_in(iir), 0xC4);
    for (int i = 0; i < 14; ++i) {
        EXPECT_NE(io_in(iir) & 0x01, 0x01) << "still pending before byte " << i;
        (void)io_in(rbr);
    }
    EXPECT_EQ(io_in(iir), 0xC1);
    EXPECT_EQ(io_in(lsr) & 0x01, 0x00);
}

TEST_F(SimulatedUart, ErrorBitsShowWithTheirOwnByteOnly)
{
    io_out(iir, 0xC1);
    platform::sim_feed("a");
    platform::sim_feed_with_error(0x00, 0x10);  // a break
    platform::sim_feed("b");

    EXPECT_EQ(io_in(lsr), 0xE1);  // data ready; the error waits behind "a" (bit 7: an error in the FIFO)
    EXPECT_EQ(io_in(rbr), 'a');
    EXPECT_EQ(io_in(lsr), 0xF1);  // break, now that its byte is next
    EXPECT_EQ(io_in(lsr), 0x61);  // shown once
    EXPECT_EQ(io_in(rbr), 0x00);
    EXPECT_EQ(io_in(rbr), 'b');
    EXPECT_EQ(io_in(lsr), 0x60);
    EXPECT_EQ(io_in(rbr), 'b');   // an empty FIFO repeats the last byte
}

TEST_F(SimulatedUart, AFullReceiveFifoOverrunsOnce)
{
    platform::sim_feed(std::string(65536, 'r'));
    platform::sim_feed("lost");
    EXPECT_EQ(io_in(lsr), 0x63);
    EXPECT_EQ(io_in(lsr), 0x61);
    int count = 0;
    while ((io_in(lsr) & 0x01) != 0) {
        ASSERT_EQ(io_in(rbr), 'r');
        ++count;
    }
    EXPECT_EQ(count, 65536);
}

TEST_F(SimulatedUart, TransmitInterruptAsOnARealChip)
{
    EXPECT_EQ(io_in(iir), 0x01);
    io_out(ier, 0x02);
    EXPECT_EQ(io_in(iir), 0x02);   // enabling it with room raises it at once
    EXPECT_EQ(io_in(iir), 0x01);   // reading IIR cleared it
    io_out(rbr, 'a');
    EXPECT_EQ(io_in(iir), 0x02);   // room after the write: pending again
    io_out(rbr, 'b');              // writing THR clears it and it comes back
    EXPECT_EQ(platform::sim_take_sent(), "ab");

    // A held far side lets the FIFO fill; then THRE goes and a further byte is lost.
    platform::sim_hold_far_side(true);
    (void)io_in(iir);
    for (std::size_t i = 0; i < platform::LineFifos::transmit_capacity; ++i) {
        io_out(rbr, static_cast<std::uint8_t>('0' + i % 10));
    }
    EXPECT_EQ(io_in(lsr) & 0x60, 0x00);
    EXPECT_EQ(io_in(iir), 0x01);
    io_out(rbr, 'X');
    EXPECT_EQ(platform::sim_take_sent(), "");

    platform::sim_hold_far_side(false);
    const std::string sent = platform::sim_take_sent();
    EXPECT_EQ(sent.size(), platform::LineFifos::transmit_capacity);
    EXPECT_EQ(sent.find('X'), std::string::npos);
    EXPECT_EQ(io_in(lsr) & 0x60, 0x60);
    EXPECT_EQ(io_in(iir), 0x02);   // room again after full: the chip raises it
}

TEST_F(SimulatedUart, ModemStatusDeltasUntilRead)
{
    platform::sim_set_dcd(false);
    EXPECT_EQ(io_in(msr), 0x38);  // CTS, DSR, delta DCD
    EXPECT_EQ(io_in(msr), 0x30);
    // Carrier gone and back between two reads still leaves its delta.
    platform::sim_set_dcd(true);
    platform::sim_set_dcd(false);
    platform::sim_set_cts(false);
    EXPECT_EQ(io_in(msr), 0x29);
    platform::sim_set_dcd(true);
    EXPECT_EQ(platform::sim_registers().msr, 0xA8);  // looking does not clear
    EXPECT_EQ(io_in(msr), 0xA8);
}

TEST_F(SimulatedUart, FifoControlClearsOnlyWhenAsked)
{
    platform::sim_feed("abc");
    io_out(iir, 0xC1);   // FIFOs on, nothing cleared
    EXPECT_EQ(io_in(rbr), 'a');
    io_out(iir, 0x00);   // FIFOs off: what was received stays
    EXPECT_EQ(io_in(rbr), 'b');
    io_out(iir, 0x02);   // without bit 0 the clear bit does nothing
    EXPECT_EQ(io_in(lsr) & 0x01, 0x01);
    io_out(iir, 0x03);
    EXPECT_EQ(io_in(lsr) & 0x01, 0x00);

    platform::sim_hold_far_side(true);
    io_out(rbr, 'q');
    io_out(iir, 0x05);   // clear the transmit FIFO
    platform::sim_hold_far_side(false);
    EXPECT_EQ(platform::sim_take_sent(), "");
    EXPECT_EQ(platform::sim_registers().fcr_writes, 5);
}

TEST_F(SimulatedUart, ModemControlAndScratchAreKept)
{
    io_out(mcr, 0x0B);
    io_out(base + 7, 0x5A);
    EXPECT_EQ(io_in(mcr), 0x0B);
    EXPECT_EQ(platform::sim_registers().mcr, 0x0B);
    EXPECT_EQ(io_in(base + 7), 0x5A);
    io_out(mcr, 0x08);  // DTR low: recorded; the simulated caller stays
    EXPECT_EQ(io_in(mcr), 0x08);
    EXPECT_EQ(io_in(msr) & 0x80, 0x80);
}

// Whatever the chip has received.
std::string drain_received()
{
    std::string got;
    while ((io_in(lsr) & 0x01) != 0) {
        got.push_back(static_cast<char>(io_in(rbr)));
    }
    return got;
}

void write_bytes(std::string_view bytes)
{
    for (const char c : bytes) {
        io_out(rbr, static_cast<std::uint8_t>(c));
    }
}

TEST_F(SimulatedUart, AResponderAnswersEachLineUpToItsCr)
{
    std::vector<std::string> seen;
    platform::sim_set_responder([&](std::string_view line) {
        seen.emplace_back(line);
        return line == "AT\r" ? std::string("AT\r\r\nOK\r\n") : std::string();
    });
    io_out(ier, 0x01);
    write_bytes("A");
    write_bytes("T");
    EXPECT_TRUE(seen.empty());                 // no CR yet
    EXPECT_EQ(io_in(iir), 0x01);
    write_bytes("\rATZ\rAT");
    EXPECT_EQ(seen, (std::vector<std::string>{"AT\r", "ATZ\r"}));
    EXPECT_EQ(io_in(iir), 0x04);               // the answer raises the received-data cause
    EXPECT_EQ(drain_received(), "AT\r\r\nOK\r\n");  // an empty answer feeds nothing
    EXPECT_EQ(platform::sim_take_sent(), "AT\rATZ\rAT");

    // A held far side takes nothing, so the responder sees nothing until release.
    platform::sim_hold_far_side(true);
    write_bytes("\r");
    EXPECT_EQ(seen.size(), 2U);
    platform::sim_hold_far_side(false);
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen.back(), "AT\r");            // the bytes before the hold count too
    EXPECT_EQ(drain_received(), "AT\r\r\nOK\r\n");

    // Removed, it forgets the partial line.
    write_bytes("AT");
    platform::sim_set_responder({});
    platform::sim_set_responder([&](std::string_view line) {
        seen.emplace_back(line);
        return std::string();
    });
    write_bytes("Z\r");
    EXPECT_EQ(seen.back(), "Z\r");
}

// A transmit interrupt's handler sends a byte (LSR, MSR, THR) and reads IIR
// again, byte after byte; a run does the same in one step and must stop
// where that IIR read would show anything but the transmit cause.
TEST_F(SimulatedUart, ATransmitRunStopsWhereTheHandlerWouldTurnToSomethingElse)
{
    constexpr std::size_t capacity = platform::LineFifos::transmit_capacity;
    struct Case {
        const char* what;
        void (*set_up)();
        std::string bytes;
        std::size_t went;
        std::string sent;     // the far side's, what a held one takes included
        std::uint8_t iir_after;
    };
    const std::vector<Case> cases = {
        {"nothing else pending", [] {}, "abc", 3, "abc", 0x02},
        {"CTS off", [] {
             platform::sim_set_cts(false);
             (void)io_in(msr);
         }, "abc", 0, "", 0x01},
        {"a CTS delta the MSR read would clear", [] {
             platform::sim_set_cts(false);
             platform::sim_set_cts(true);
         }, "abc", 0, "", 0x01},
        {"a byte received before", [] { platform::sim_feed("k"); }, "abc", 1, "a", 0x04},
        {"the far side answers the CR", [] {
             platform::sim_set_responder([](std::string_view) { return std::string("\x13"); });
         }, "AT\rZ", 3, "AT\r", 0x04},
        {"the FIFO fills", [] {
             platform::sim_hold_far_side(true);
             write_bytes(std::string(capacity - 2, '.'));
             (void)io_in(iir);
         }, "abcde", 2, std::string(capacity - 2, '.') + "ab", 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::reset_uarts();
        platform::use_simulated_uart(base, 3);
        io_out(ier, 0x03);
        ASSERT_EQ(io_in(iir), 0x02);  // the handler's read that found the transmit cause
        c.set_up();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(platform::uart_transmit_run(base, bytes, c.bytes.size()), c.went);
        EXPECT_EQ(io_in(iir), c.iir_after);
        platform::sim_hold_far_side(false);
        EXPECT_EQ(platform::sim_take_sent(), c.sent);
    }
    EXPECT_EQ(platform::uart_transmit_run(0x3F8, reinterpret_cast<const std::uint8_t*>("a"), 1), 0U);  // no chip
}

TEST_F(SimulatedUart, ACarrierChangeWaitsForItsMomentOnTheTestClock)
{
    platform::sim_set_dcd_after(1000, false);
    platform::sim_set_dcd_after(1500, true);
    platform::sim_set_dcd_after(1500, false);  // same moment: made in order asked
    platform::advance_test_clock(999);
    EXPECT_EQ(io_in(msr), 0xB0);
    platform::advance_test_clock(1);
    EXPECT_EQ(io_in(msr), 0x38);               // gone, with its delta
    // Made when looked at, however late; the delta still shows.
    platform::advance_test_clock(2000);
    EXPECT_EQ(platform::sim_registers().msr, 0x38);
    EXPECT_EQ(io_in(msr), 0x38);
    EXPECT_EQ(io_in(msr), 0x30);

    // A wait counts as the clock moving; the modem-status cause is raised.
    io_out(ier, 0x08);
    io_out(mcr, 0x0B);
    platform::sim_set_dcd_after(50, true);
    EXPECT_EQ(platform::uart_interrupt_lines(), 0x00);
    platform::wait_ms(50);
    EXPECT_EQ(platform::uart_interrupt_lines(), 0x08);  // IRQ 3
    EXPECT_EQ(io_in(iir), 0x00);
    EXPECT_EQ(io_in(msr), 0xB8);
}

}  // namespace
