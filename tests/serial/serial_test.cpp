#include "kit/serial/com_port.h"

#include <string>

#include "kit/board/caller_records.h"
#include "kit/board/carrier_check.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/lifecycle/modem.h"
#include "kit/output/output_core.h"
#include "kit/util/heap_text.h"
#include "platform/line/bios_serial.h"
#include "platform/screen/console.h"
#include "platform/host/environment.h"
#include "platform/line/interrupts.h"
#include "platform/line/uart.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

constexpr std::uint16_t com1 = 0x3F8;

// COM1 on a simulated 16550 whose far side the test plays.
class Serial : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        simulate_caller_on_com1();
    }
    void TearDown() override
    {
        com_close();
        KitTest::TearDown();
    }
    static void open_uart()
    {
        com_port.use_bios_driver = false;
        com_open();
    }
    // What the caller received, once everything queued has gone out.
    static std::string sent()
    {
        com_flush();
        return platform::sim_take_sent();
    }
};

TEST_F(Serial, OpenProgramsThePortAndCloseGivesItBack)
{
    open_uart();
    EXPECT_EQ(com_port.port_base, com1);
    const platform::UartRegisters open = platform::sim_registers();
    EXPECT_EQ(open.lcr, 0x03);
    EXPECT_EQ(open.mcr, 0x0B);  // DTR, RTS, OUT2
    EXPECT_EQ(open.ier, 0x03);
    EXPECT_EQ(open.fcr, 0xC1);
    EXPECT_EQ(platform::pic_mask() & 0x10, 0);
    // Meanwhile the rest of the system masks IRQ 1 and unmasks IRQ 7.
    platform::io_out(0x21, static_cast<std::uint8_t>((platform::io_in(0x21) | 0x02) & ~0x80));
    com_close();
    const platform::UartRegisters closed = platform::sim_registers();
    EXPECT_EQ(closed.lcr, 0x03);
    EXPECT_EQ(closed.mcr, 0x03);  // as found after DTR and RTS were raised: the modem keeps the line
    EXPECT_EQ(closed.ier, 0x00);
    EXPECT_EQ(closed.fcr, 0x00);
    EXPECT_EQ(platform::pic_mask(), (0xB8 | 0x02) & ~0x80);
    EXPECT_EQ(com_port.port_base, port_closed);
}

TEST_F(Serial, DivisorLatchLeftSelectedIsDeselected)
{
    platform::io_out(com1 + 3, 0x9B);  // 8 bits, even parity, the latch selected
    open_uart();
    EXPECT_EQ(platform::sim_registers().lcr, 0x1B);  // framing kept: the driver never sets it
    com_send("x");
    EXPECT_EQ(sent(), "x");
    com_close();
    EXPECT_EQ(platform::sim_registers().lcr, 0x9B);
}

TEST_F(Serial, BytesBothWays)
{
    open_uart();
    com_send("Hello, caller");
    EXPECT_EQ(sent(), "Hello, caller");
    platform::sim_feed("ok");
    platform::service_interrupts();  // the chip's interrupt, as soon as the door lets it in
    ASSERT_TRUE(com_char_ready());
    EXPECT_EQ(com_receive(), 'o');
    EXPECT_EQ(com_receive(), 'k');
    EXPECT_FALSE(com_char_ready());
}

TEST_F(Serial, CtrlSPausesUntilAnyNextByte)
{
    open_uart();
    platform::sim_feed("\x13");
    (void)com_char_ready();
    com_send("long display");
    com_poll();
    EXPECT_EQ(platform::sim_take_sent(), "");
    platform::sim_feed("x");  // any byte resumes, and is not input
    (void)com_char_ready();
    EXPECT_EQ(sent(), "long display");
    EXPECT_FALSE(com_char_ready());
}

// The ring's bytes leave in runs; a run that crosses the ring's end keeps
// their order, and one the caller answers stops at the byte answered.
TEST_F(Serial, OutputCrossingTheRingsEndStopsAtTheByteTheCallerPausedAfter)
{
    open_uart();
    std::string display;
    for (std::size_t i = 0; display.size() < ring_size + 400; ++i) {
        display.push_back(static_cast<char>('a' + i % 26));
    }
    const std::size_t pause_at = ring_size + 10;  // past the ring's end on the first pass
    display[pause_at] = '\r';
    platform::sim_set_responder([](std::string_view) { return std::string("\x13"); });
    for (std::size_t at = 0; at < display.size(); at += 255) {
        com_send(std::string_view(display).substr(at, 255));
    }
    EXPECT_EQ(platform::sim_take_sent(), display.substr(0, pause_at + 1));
    platform::sim_feed("x");  // resumes
    (void)com_char_ready();
    EXPECT_EQ(sent(), display.substr(pause_at + 1));
}

TEST_F(Serial, CtrlKCancelsBothRings)
{
    open_uart();
    platform::sim_set_cts(false);  // output stays queued
    com_send("queued for the caller");
    platform::sim_feed("ab\x0b");
    (void)com_char_ready();
    EXPECT_EQ(line_count, lines_ctrl_k);
    EXPECT_EQ(com_port.transmit_ring.count, 0);
    EXPECT_EQ(com_port.receive_ring.count, 0);
    platform::sim_set_cts(true);
    EXPECT_EQ(sent(), "");
}

TEST_F(Serial, ReceivedE3hAndDamagedBytesNeverReachInput)
{
    open_uart();
    platform::sim_feed("\xE3");
    platform::sim_feed_with_error('q', 0x08);  // a framing error
    platform::sim_feed("a");
    platform::service_interrupts();
    ASSERT_TRUE(com_char_ready());
    EXPECT_EQ(com_receive(), 'a');
    EXPECT_FALSE(com_char_ready());
}

TEST_F(Serial, FullReceiveRingDropsNewBytes)
{
    open_uart();
    platform::sim_feed(std::string(3005, 'r'));
    (void)com_char_ready();
    platform::service_interrupts();
    EXPECT_EQ(com_port.receive_ring.count, ring_size);
}

TEST_F(Serial, IgnoredCtsSendsAnyway)
{
    com_port.ignore_cts = true;
    open_uart();
    platform::sim_set_cts(false);
    com_send("ignored CTS");
    EXPECT_EQ(sent(), "ignored CTS");
}

// A caller who takes nothing (CTS held off) never hangs the node, whichever
// driver sends: after 5 seconds without a byte leaving, the rest is dropped
// with a line on the local screen, later output is dropped at once, and the
// line counts as lost so the visit ends as on a lost carrier.
TEST_F(Serial, CallerTakingNoOutputIsLetGoAfterFiveSeconds)
{
    for (const bool bios : {false, true}) {
        restart_units();
        simulate_caller_on_com1();
        com_port.use_bios_driver = bios;
        com_open();
        platform::sim_set_cts(false);
        const std::int64_t start = elapsed_ms();
        com_send(std::string(200, 'x'));
        com_flush();
        EXPECT_GE(elapsed_ms() - start, send_patience_ms) << bios;
        EXPECT_LT(elapsed_ms() - start, send_patience_ms + 1100) << bios;
        EXPECT_EQ(com_port.transmit_ring.count, 0) << bios;
        EXPECT_EQ(screen_count("Serial output discarded"), 1) << bios;
        const std::int64_t later = elapsed_ms();
        com_send("more for a caller who reads nothing");
        com_flush();
        EXPECT_EQ(elapsed_ms(), later) << bios;
        check_carrier();
        EXPECT_TRUE(disconnect_caller) << bios;
        EXPECT_EQ(screen_count("Carrier Lost ..."), 1) << bios;
        platform::sim_set_cts(true);
        EXPECT_EQ(platform::sim_take_sent(), "") << bios;
        com_close();
    }
}

TEST_F(Serial, OutputPausedForFiveSecondsIsDroppedButTheVisitGoesOn)
{
    open_uart();
    platform::sim_feed("\x13");
    (void)com_char_ready();
    com_send("long display");
    com_flush();
    EXPECT_EQ(com_port.transmit_ring.count, 0);
    EXPECT_EQ(screen_count("Serial output discarded: the caller paused it"), 1);
    EXPECT_TRUE(com_carrier());
    platform::sim_feed("x");  // resumes
    (void)com_char_ready();
    com_send("more");
    EXPECT_EQ(sent(), "more");
}

TEST_F(Serial, CarrierLossEndsAReceive)
{
    open_uart();
    platform::sim_set_dcd(false);
    EXPECT_FALSE(com_carrier());
    EXPECT_EQ(com_receive(), no_key);
}

TEST_F(Serial, BiosDriverOnTheSameLine)
{
    com_port.use_bios_driver = true;
    com_open();
    com_send("through the BIOS");
    EXPECT_EQ(platform::sim_take_sent(), "through the BIOS");
    platform::sim_feed("y");
    ASSERT_TRUE(com_char_ready());
    EXPECT_EQ(com_receive(), 'y');
    EXPECT_TRUE(com_carrier());
    com_lower_dtr();
    EXPECT_EQ(platform::sim_registers().mcr & 0x01, 0);
}

// The poll inside the BIOS carrier check takes a byte that came with the
// carrier's loss: it is returned before 227.
TEST_F(Serial, BiosReceiveReturnsAByteThatCameAsCarrierWent)
{
    com_port.use_bios_driver = true;
    com_open();
    int looks = 0;
    platform::set_bios_status_hook([&looks] {
        if (++looks == 2) {  // the receive loop's own poll saw nothing
            platform::sim_feed("z");
            platform::sim_set_dcd(false);
        }
    });
    EXPECT_EQ(com_receive(), 'z');
    EXPECT_EQ(com_receive(), no_key);
    platform::set_bios_status_hook({});
}

TEST_F(Serial, PortTablesAndOverrides)
{
    struct Case {
        std::uint16_t port;
        const char* base;  // COMBASE, nullptr when unset
        const char* irq;
        std::uint16_t expect_port;
        std::uint16_t expect_base;
        std::uint16_t expect_irq;
    };
    const Case cases[] = {
        {2, nullptr, nullptr, 2, 0x2F8, 3}, {7, nullptr, nullptr, 7, 0x2E8, 5},
        {5, "1016", "4", 5, 0x3F8, 4},      {5, "3F8", "4", 5, 38, 4},
        {5, nullptr, nullptr, 0, 0, 0},     {9, nullptr, nullptr, 0, 0, 0},
        {1, nullptr, "9", 0, 0, 0},
    };
    for (const Case& c : cases) {
        platform::unset_test_env("COMBASE");
        platform::unset_test_env("COMIRQ");
        if (c.base != nullptr) {
            platform::set_test_env("COMBASE", c.base);
        }
        if (c.irq != nullptr) {
            platform::set_test_env("COMIRQ", c.irq);
        }
        com_port.port_number = c.port;
        port_setup();
        EXPECT_EQ(com_port.port_number, c.expect_port) << c.port;
        if (c.expect_port != 0) {
            EXPECT_EQ(com_port.port_base, c.expect_base) << c.port;
            EXPECT_EQ(com_port.port_irq, c.expect_irq) << c.port;
        } else {
            EXPECT_FALSE(com_char_ready());
        }
    }
}

TEST_F(Serial, No16550InAnyCaseLeavesTheFifoAlone)
{
    platform::set_test_env("NO16550", "on");
    open_uart();
    com_close();
    EXPECT_EQ(platform::sim_registers().fcr_writes, 0);
}

TEST_F(Serial, CarrierLossIsAnnouncedOnceConfirmed)
{
    open_uart();
    platform::sim_set_dcd(false);
    check_carrier();
    EXPECT_TRUE(disconnect_caller);
    EXPECT_GE(elapsed_ms(), 1000);
    EXPECT_EQ(screen_count("Carrier Lost ..."), 1);
}

TEST_F(Serial, CarrierLossInOtherModesIsOnlyNoted)
{
    door_mode = 'R';
    open_uart();
    platform::sim_set_dcd(false);
    check_carrier();
    EXPECT_TRUE(disconnect_caller);
    EXPECT_EQ(screen_count("Carrier Lost"), 0);
}

TEST_F(Serial, ConsoleCallerNeverLosesCarrier)
{
    local_login = true;
    platform::sim_set_dcd(false);
    check_carrier();
    EXPECT_FALSE(disconnect_caller);
}

TEST_F(Serial, DropCarrierWaitsForASlowerModem)
{
    struct Case {
        const char* dte;
        const char* connect;
        std::int64_t at_least;
        std::int64_t below;
    };
    const Case cases[] = {{"38400", "2400 ", 5500, 6000}, {"2400 ", "2400 ", 600, 1000}};
    for (const Case& c : cases) {
        open_uart();
        pcbsys.set_text(PcbSysRecord::dte_speed, c.dte);
        pcbsys.set_text(PcbSysRecord::connect_speed, c.connect);
        const std::int64_t before = elapsed_ms();
        drop_carrier();
        EXPECT_GE(elapsed_ms() - before, c.at_least) << c.connect;
        EXPECT_LT(elapsed_ms() - before, c.below) << c.connect;
        EXPECT_EQ(platform::sim_registers().mcr & 0x01, 0);  // DTR down
        EXPECT_EQ(screen_count("Drop Carrier ....") , 1);
        com_close();
        platform::use_test_console(25);
    }
}

}  // namespace
