#include "kit/input/key_input.h"

#include <optional>
#include <string>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/text_drivers.h"
#include "kit/util/dates.h"
#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/host/environment.h"
#include "platform/line/interrupts.h"
#include "platform/host/multitasker.h"
#include "platform/line/serial_line.h"
#include "platform/testing/far_side.h"
#include "platform/line/uart.h"
#include "tests/input/caller_fixture.h"

namespace {

using namespace dorvex;
using input_test::CallerTest;
using input_test::count_of;

// What the caller heard during one get_key: the second of the day of every
// bell, the key, and the second it came back.
struct Wait {
    std::vector<std::int32_t> bells;
    std::uint8_t key = 0;
    std::int32_t ended = 0;
};

class KeyInput : public CallerTest {
protected:
    static Wait watch_one_wait()
    {
        Wait wait;
        on_every_wait([&wait] {
            for (const char c : platform::sim_take_sent()) {
                if (c == '\a') {
                    wait.bells.push_back(seconds_of_day());
                }
            }
        });
        wait.key = get_key();
        wait.ended = seconds_of_day();
        on_every_wait(nullptr);
        return wait;
    }
};

TEST_F(KeyInput, TypedAheadKeysComeFirstThenTheKeyboardThenThePort)
{
    connect_caller();
    caller_types("p");
    platform::service_interrupts();
    local_typeahead = "ab";
    platform::test_push_keys("k");
    std::string keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back(static_cast<char>(get_key()));
        if (i == 2) {
            EXPECT_EQ(key_from_caller, 0);  // the sysop typed it
        }
    }
    EXPECT_EQ(keys, "abkp");
    EXPECT_EQ(key_from_caller, 1);
}

TEST_F(KeyInput, LocalFunctionKeysAndLocalE3hAskAgain)
{
    platform::test_push_keys(std::string("\0\x3B", 2));  // F1: handled by the sysop's keys
    EXPECT_EQ(get_key(), key_ask_again);
    platform::test_push_keys("\xE3");
    EXPECT_EQ(get_key(), key_ask_again);
    EXPECT_FALSE(disconnect_caller);
}

TEST_F(KeyInput, KeyFileTypesUntilItsEnd)
{
    connect_caller();
    write_file("KEYS.TXT", "ok");
    assign_text_file(key_file, "KEYS.TXT");
    reset_text(key_file);
    keys_from_file = true;
    caller_types("c");
    EXPECT_EQ(get_key(), 'o');
    EXPECT_EQ(get_key(), 'k');
    EXPECT_EQ(key_from_caller, 0);
    EXPECT_EQ(get_key(), 'c');
    EXPECT_FALSE(keys_from_file);
}

TEST_F(KeyInput, InactivityWarnsWithBeepsThenEndsTheVisit)
{
    struct Case {
        std::int16_t minutes;
        std::vector<std::int32_t> bells;  // seconds of waiting
        std::int32_t ends;                // seconds of waiting when get_key returns
        std::uint8_t key;
    };
    const Case cases[] = {
        {3, {115, 118, 122, 150, 175, 178}, 180, key_caller_gone},
        {1, {2, 30, 55, 58}, 60, key_caller_gone},
        {0, {}, 200, 'x'},  // no limit: the key typed after 200 seconds
    };
    connect_caller();
    for (const Case& c : cases) {
        disconnect_caller = false;
        keyboard_timeout = c.minutes;
        const std::int32_t start = seconds_of_day();
        if (c.minutes == 0) {
            after_ms(200'000, [] { caller_types("x"); });
        }
        Wait wait = watch_one_wait();
        for (std::int32_t& bell : wait.bells) {
            bell -= start;
        }
        EXPECT_EQ(wait.bells, c.bells) << c.minutes;
        EXPECT_EQ(wait.ended - start, c.ends) << c.minutes;
        EXPECT_EQ(wait.key, c.key) << c.minutes;
        EXPECT_EQ(disconnect_caller, c.minutes != 0) << c.minutes;
        EXPECT_EQ(count_of(sent(), "Keyboard Time Expired!"), c.minutes != 0 ? 1 : 0) << c.minutes;
    }
}

TEST_F(KeyInput, AWaitAcrossMidnightCountsAgainFromMidnight)
{
    connect_caller();
    platform::set_test_clock({.year = 1992, .month = 4, .day = 7, .hour = 23, .minute = 58, .second = 30});
    pcbsys.set_int16(PcbSysRecord::logon_minute, 23 * 60 + 58);
    keyboard_timeout = 3;
    const std::int64_t before = platform::test_clock_ms();
    const Wait wait = watch_one_wait();
    // 90 seconds before midnight, then the full three minutes after it.
    EXPECT_EQ(wait.bells, (std::vector<std::int32_t>{115, 118, 122, 150, 175, 178}));
    EXPECT_EQ(wait.ended, 180);
    EXPECT_EQ(wait.key, key_caller_gone);
    EXPECT_GE(platform::test_clock_ms() - before, 270'000);
    EXPECT_LT(platform::test_clock_ms() - before, 271'000);
}

TEST_F(KeyInput, CtrlKIsReturnedUntilTheCountFallsBelow2000)
{
    connect_caller();
    caller_types("x");
    local_typeahead = "typed";
    cancel_listing();
    EXPECT_TRUE(local_typeahead.empty());
    EXPECT_EQ(get_key(), key_ctrl_k);
    EXPECT_EQ(get_key(), key_ctrl_k);
    platform::test_push_keys("s");
    EXPECT_EQ(get_key(), 's');  // the sysop's keyboard comes before the Ctrl-K
    line_count = 1999;
    EXPECT_EQ(get_key(), 'x');
}

TEST_F(KeyInput, CarrierLossEndsTheWaitAndEveryLaterOne)
{
    connect_caller();
    caller_types("x");
    platform::sim_set_dcd(false);
    EXPECT_EQ(get_key(), key_caller_gone);
    EXPECT_TRUE(disconnect_caller);
    EXPECT_EQ(count_of(sent(), "Carrier Lost ..."), 1);
    const std::int64_t before = platform::test_clock_ms();
    platform::sim_set_dcd(true);
    EXPECT_EQ(get_key(), key_caller_gone);
    EXPECT_EQ(platform::test_clock_ms(), before);  // at once, nothing read
}

TEST_F(KeyInput, LocalLoginNeverLooksAtThePort)
{
    connect_caller();
    local_login = true;
    caller_types("p");
    platform::sim_set_dcd(false);
    platform::test_push_keys_after(500, "k");
    EXPECT_EQ(get_key(), 'k');
    EXPECT_FALSE(disconnect_caller);
    EXPECT_EQ(key_from_caller, 0);
}

TEST_F(KeyInput, StackedAnswersAreTakenAWordAtATime)
{
    stacked_commands = "25;Y";
    read_input();
    EXPECT_EQ(input_line, "25");
    EXPECT_EQ(input_value, 25);
    read_input();
    EXPECT_EQ(input_line, "Y");
    EXPECT_EQ(input_value, 0);
    EXPECT_TRUE(stacked_commands.empty());
    read_input();
    EXPECT_TRUE(input_line.empty());
}

TEST(CommandWords, NextWordAndItsSeparator)
{
    struct Case {
        const char* source;
        const char* word;
        const char* rest;
    };
    const Case cases[] = {
        {"  D 100  ", "D", "100"}, {"a,,b", "a", ",b"},  {"x\ty", "x", "y"},
        {"last", "last", ""},      {"\x01 w;", "w", ""}, {"", "", ""},
    };
    for (const Case& c : cases) {
        BoundedString<255> source = c.source;
        EXPECT_EQ(next_command_word(source), c.word) << c.source;
        EXPECT_EQ(source, c.rest) << c.source;
    }
    BoundedString<255> long_word = std::string(200, 'w') + " next";
    EXPECT_EQ(next_command_word(long_word).size(), 128U);
}

TEST_F(KeyInput, ReadInputEndsAStoppedListingButNotACancelledOne)
{
    struct Case {
        std::int16_t before;
        std::int16_t after;
    };
    for (const Case c : {Case{1000, 1}, Case{1999, 1}, Case{2000, 2000}, Case{24, 24}, Case{-30000, -30000}}) {
        line_count = c.before;
        read_input();
        EXPECT_EQ(line_count, c.after) << c.before;
    }
}

// At the prompt on a real line and the host's clock, the wait sleeps
// until the next second it compares, and the caller's byte wakes it.
TEST_F(KeyInput, OnTheHostTheWaitSleepsASecondAndWakesForTheCallersByte)
{
    const std::optional<platform::testing::DescriptorPair> pair = platform::testing::open_socket_pair();
    ASSERT_TRUE(pair.has_value());
    platform::set_test_env("COMDEV", "fd:" + std::to_string(pair->near_end));
    platform::use_host_clock();
    pcbsys.set_int16(PcbSysRecord::logon_minute, minutes_of_day());  // time left: an hour
    local_login = false;
    com_port.port_number = 1;
    com_port.use_bios_driver = false;
    com_open();
    ASSERT_TRUE(com_carrier());
    ASSERT_TRUE(platform::serial_line_wait(0x3F8, 5000));  // the line thread's first report
    // The first slice lasts until the next second; in the second one the
    // caller types.
    int slices = 0;
    std::int32_t typed_at = -1;
    on_every_wait([&] {
        if (++slices == 2) {
            typed_at = seconds_of_day();
            (void)platform::testing::write_all(pair->far_end, "k");
        }
    });
    const std::uint64_t before = platform::slices_released();
    EXPECT_EQ(get_key(), 'k');
    const std::int32_t returned_at = seconds_of_day();
    on_every_wait(nullptr);
    EXPECT_LE(platform::slices_released() - before, 3U);
    EXPECT_EQ(returned_at, typed_at);  // the byte ended the slice, not the next second
    com_close();
    platform::reset_uarts();
    platform::testing::close_descriptor(pair->near_end);
    platform::testing::close_descriptor(pair->far_end);
}

TEST_F(KeyInput, UnreadInputPutsTheWordBack)
{
    stacked_commands = "W 5";
    read_input();
    unread_input();
    EXPECT_EQ(stacked_commands, "W 5");
    input_line = "D";
    stacked_commands.clear();
    unread_input();
    EXPECT_EQ(stacked_commands, "D");
    input_line.clear();
    unread_input();
    EXPECT_EQ(stacked_commands, "D");
}

}  // namespace
