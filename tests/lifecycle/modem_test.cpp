// Taking the modem off hook after the caller, and noticing a carrier that
// drops, against a simulated 16550 whose far side plays a scripted modem.
#include "kit/board/carrier_check.h"
#include "kit/lifecycle/modem.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/serial/com_port.h"
#include "kit/util/heap_text.h"
#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/line/interrupts.h"
#include "platform/host/multitasker.h"
#include "platform/line/uart.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

constexpr std::uint16_t com1 = 0x3F8;

// DTR as the chip saw it at each service point (every time slice and wait),
// recorded whenever it changed: the test clock's moment and the new level.
std::vector<std::pair<std::int64_t, bool>> dtr_changes;
void record_dtr()
{
    const bool dtr = (platform::sim_registers().mcr & 0x01) != 0;
    if (dtr_changes.empty() || dtr_changes.back().second != dtr) {
        dtr_changes.emplace_back(platform::test_clock_ms(), dtr);
    }
    platform::service_interrupts();
}

// What the modem heard: one line up to its CR, when, and whether DTR was up.
struct Heard {
    std::string line;
    std::int64_t at_ms;
    bool dtr;
};

// COM1 on the interrupt driver, opened as PCBoard leaves the port, with the
// off-hook command of PCBOARD.DAT.
class Modem : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        simulate_caller_on_com1();
        com_port.use_bios_driver = false;
        savestr(offhook_command, "ATH1");
        com_open();
        dtr_changes.clear();
        platform::set_service_hook(record_dtr);
    }
    void TearDown() override
    {
        platform::set_service_hook(platform::service_interrupts);
        com_close();
        KitTest::TearDown();
    }
    // The modem answers each line with answer(line).
    void script(std::function<std::string(std::string_view)> answer)
    {
        platform::sim_set_responder([this, answer = std::move(answer)](std::string_view line) {
            heard.push_back({std::string(line), platform::test_clock_ms(), (platform::sim_registers().mcr & 0x01) != 0});
            return answer(line);
        });
    }
    [[nodiscard]] int commands_heard() const
    {
        int count = 0;
        for (const Heard& h : heard) {
            count += h.line == "ATH1\r" ? 1 : 0;
        }
        return count;
    }

    std::vector<Heard> heard;
};

// A modem with echo on: a bare CR is echoed and does nothing else.
std::function<std::string(std::string_view)> modem_answering(std::string answer)
{
    return [answer = std::move(answer)](std::string_view line) {
        return line == "ATH1\r" ? std::string(line) + answer : std::string(line);
    };
}

TEST_F(Modem, GoOffHookAgainstScriptedModems)
{
    struct Case {
        const char* name;
        std::function<std::string(std::string_view)> modem;
        int attempts;
        const char* screen;  // the off-hook line, when it fits on one row
    };
    const Case cases[] = {
        {"echo then OK", modem_answering("\r\nOK\r\n"), 1, "Going Off-Hook ... ? ATH1 OK"},
        {"one-character result code", modem_answering("\r\n0\r\n"), 1, "Going Off-Hook ... ? ATH1 ?"},
        {"no answer at all", [](std::string_view) { return std::string(); }, 1, "Going Off-Hook ... ? ?"},
        {"ERROR every time", modem_answering("\r\nERROR\r\n"), 6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        platform::use_test_console(25);
        script(c.modem);
        go_off_hook();
        EXPECT_EQ(commands_heard(), c.attempts);
        EXPECT_EQ(screen_count("Going Off-Hook ... "), 1);
        if (c.screen != nullptr) {
            EXPECT_EQ(screen_count(c.screen), 1) << screen_text();
        } else {
            EXPECT_EQ(heard.size(), 2U * static_cast<std::size_t>(c.attempts));  // a CR and the command each time
        }
        EXPECT_NE(platform::sim_registers().mcr & 0x01, 0);  // DTR left up
    }
}

TEST_F(Modem, ASilentModemCostsFiveSecondsForTheCrAndFiveForTheCommand)
{
    platform::sim_set_dcd(false);  // no connection: no hang-up first
    script([](std::string_view) { return std::string(); });
    const std::int64_t start = platform::test_clock_ms();
    go_off_hook();
    const std::int64_t end = platform::test_clock_ms();
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0].line, "\r");
    EXPECT_EQ(heard[0].at_ms, start);
    EXPECT_EQ(heard[1].line, "ATH1\r");
    // Whole seconds of the DOS clock: more than five, so between five and six.
    EXPECT_GE(heard[1].at_ms - heard[0].at_ms, 5000);
    EXPECT_LE(heard[1].at_ms - heard[0].at_ms, 6010);
    EXPECT_GE(end - heard[1].at_ms, 5000);
    EXPECT_LE(end - heard[1].at_ms, 6010);
    EXPECT_TRUE(dtr_changes.empty() || dtr_changes.front().second);  // DTR never dropped
}

// Dropping the carrier holds DTR up a while after the flush for what a
// modem still has to send: five seconds when it runs the line at another
// speed than the port (a 2400 caller on a 38400 port), a tenth when the
// speeds agree; then DTR is down for half a second. Every visit that ends
// by disconnecting pays it, a sysop's automatic disconnect included.
TEST_F(Modem, DropCarrierHoldsForTheModemWhenTheSpeedsDiffer)
{
    struct Case {
        const char* dte;
        const char* connect;
        std::int64_t held_ms;
    };
    for (const Case& c : {Case{"38400", "2400 ", 5000}, Case{"38400", "38400", 100}}) {
        SCOPED_TRACE(c.connect);
        pcbsys.set_text(PcbSysRecord::dte_speed, c.dte);
        pcbsys.set_text(PcbSysRecord::connect_speed, c.connect);
        com_raise_dtr();
        platform::service_interrupts();
        dtr_changes.clear();
        const std::int64_t start = platform::test_clock_ms();
        drop_carrier();
        const std::int64_t end = platform::test_clock_ms();
        // The first service records DTR as it is (up), then its drop.
        ASSERT_FALSE(dtr_changes.empty());
        ASSERT_FALSE(dtr_changes.back().second);
        ASSERT_TRUE(dtr_changes.size() == 1 || dtr_changes[dtr_changes.size() - 2].second);
        const std::int64_t dropped = dtr_changes.back().first;
        EXPECT_GE(dropped - start, c.held_ms);
        EXPECT_LT(dropped - start, c.held_ms + 100);
        EXPECT_GE(end - dropped, 500);
        EXPECT_LT(end - dropped, 600);
    }
}

TEST_F(Modem, ALiveConnectionIsHungUpBeforeTheCommand)
{
    script(modem_answering("\r\nOK\r\n"));
    const std::int64_t start = platform::test_clock_ms();
    go_off_hook();
    // DTR down for a second, then up 200 ms before the modem hears the CR.
    ASSERT_GE(dtr_changes.size(), 2U);
    EXPECT_FALSE(dtr_changes[0].second);
    EXPECT_TRUE(dtr_changes[1].second);
    EXPECT_GE(dtr_changes[1].first - dtr_changes[0].first, 1000);
    EXPECT_LE(dtr_changes[1].first - dtr_changes[0].first, 1020);
    EXPECT_EQ(dtr_changes.size(), 2U);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].line, "\r");
    EXPECT_TRUE(heard[0].dtr);
    EXPECT_GE(heard[0].at_ms - start, 1200);
    EXPECT_LE(heard[0].at_ms - start, 1230);
}

TEST_F(Modem, TheBiosDriverTalksToTheModemToo)
{
    com_close();
    com_port.use_bios_driver = true;
    com_open();
    script(modem_answering("\r\nOK\r\n"));
    go_off_hook();
    EXPECT_EQ(commands_heard(), 1);
    EXPECT_EQ(screen_count("Going Off-Hook ... ? ATH1 OK"), 1) << screen_text();
    ASSERT_EQ(dtr_changes.size(), 2U);  // the live line hung up through MCR
    EXPECT_FALSE(dtr_changes[0].second);
}

TEST_F(Modem, WhatTheModemSaidBeforeIsReadAndDiscarded)
{
    script(modem_answering("\r\nOK\r\n"));
    platform::sim_feed("\r\nRING\r\n");
    platform::service_interrupts();
    go_off_hook();
    EXPECT_EQ(screen_count("Going Off-Hook ... RING ? ATH1 OK"), 1) << screen_text();
    EXPECT_EQ(commands_heard(), 1);
}

TEST_F(Modem, NothingHappensWithoutAPortOrForAConsoleCaller)
{
    script([](std::string_view) { return std::string("OK\r\n"); });
    local_login = true;
    go_off_hook();
    local_login = false;
    com_close();
    com_port.port_number = 0;
    go_off_hook();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(screen_count("Going Off-Hook"), 0);
    EXPECT_EQ(elapsed_ms(), 0);
}

TEST_F(Modem, CarrierBackWithinTheSecondStillEndsTheVisit)
{
    struct Case {
        std::uint32_t back_after_ms;
        int announced;
    };
    for (const Case c : {Case{500, 0}, Case{1500, 1}}) {
        SCOPED_TRACE(c.back_after_ms);
        disconnect_caller = false;
        platform::use_test_console(25);
        platform::sim_set_dcd(false);
        platform::sim_set_dcd_after(c.back_after_ms, true);
        const std::int64_t start = platform::test_clock_ms();
        check_carrier();
        EXPECT_TRUE(disconnect_caller);
        EXPECT_GE(platform::test_clock_ms() - start, 1000);
        EXPECT_EQ(screen_count("Carrier Lost ..."), c.announced);
        platform::advance_test_clock(2000);
        EXPECT_TRUE(com_carrier());
        check_carrier();  // carrier up again: nothing more
        EXPECT_TRUE(disconnect_caller);
        EXPECT_EQ(screen_count("Carrier Lost ..."), c.announced);
    }
}

}  // namespace
