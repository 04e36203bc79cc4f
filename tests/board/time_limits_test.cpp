#include "kit/board/time_limits.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/visit_limits.h"
#include "kit/lifecycle/closing.h"
#include "kit/sysop/sysop_chat.h"
#include "platform/host/clock.h"
#include "tests/board/board_test.h"

#include <functional>
#include <vector>

namespace {

using namespace dorvex;
using kit_test::BoardTest;

class TimeLimits : public BoardTest {
protected:
    static void at(int hour, int minute)
    {
        platform::DosDateTime t;
        t.year = 1992;
        t.month = 4;
        t.day = hour < 5 ? 8 : 7;  // small hours are the next day
        t.hour = static_cast<std::uint8_t>(hour);
        t.minute = static_cast<std::uint8_t>(minute);
        platform::set_test_clock(t);
        last_rate_time = 0;
    }
    static void logged_on_at(int hour, int minute, std::int16_t allowed)
    {
        pcbsys.set_int16(PcbSysRecord::logon_minute, static_cast<std::int16_t>(hour * 60 + minute));
        pcbsys.set_int16(PcbSysRecord::time_allowed, allowed);
        pcbsys.set_int16(PcbSysRecord::event_minutes, 0);
        pcbsys.set_int16(PcbSysRecord::credit_minutes, 0);
        pcbsys.set_int16(PcbSysRecord::minutes_adjust, 0);
    }
    static void event_at(const char* time, std::int16_t margin)
    {
        event_active = true;
        event_time = time;
        event_margin = margin;
    }
};

TEST_F(TimeLimits, MinutesUsedAcrossMidnight)
{
    logged_on_at(23, 50, 60);
    at(0, 10);
    EXPECT_EQ(minutes_used(), 20);
}

TEST_F(TimeLimits, TimeLeftIsStoredInPcbSys)
{
    logged_on_at(10, 0, 60);
    at(10, 15);
    EXPECT_EQ(time_left(), 45);
    EXPECT_EQ(pcbsys.int16(PcbSysRecord::minutes_left), 45);
}

// The check made at every line answers what time_left would, without a
// clock reading while nothing it depends on can have moved: each change
// below (the clock within the minute and across it, every field, a rate
// step falling due within the minute) shows at the next check.
TEST_F(TimeLimits, KnownTimeLeftFollowsEveryChange)
{
    logged_on_at(10, 0, 60);
    at(10, 15);
    EXPECT_EQ(known_time_left(), 45);
    const auto field_to = [](WordField field, int value) {
        pcbsys.set_int16(field, static_cast<std::int16_t>(value));
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        int left;
    };
    const std::vector<Step> steps = {
        {"30 seconds on", [] { platform::advance_test_clock(30000); }, 45},
        {"more time allowed", [&] { field_to(PcbSysRecord::time_allowed, 90); }, 75},
        {"minutes_left written over", [&] { field_to(PcbSysRecord::minutes_left, 3); }, 75},
        {"to a hundredth before the minute", [] { platform::advance_test_clock(29990); }, 75},
        {"the minute turns", [] { platform::advance_test_clock(10); }, 74},
        {"the sysop's adjustment", [&] { field_to(PcbSysRecord::minutes_adjust, 5); }, 79},
        {"event minutes", [&] { field_to(PcbSysRecord::event_minutes, -4); }, 75},
        {"credit minutes", [&] { field_to(PcbSysRecord::credit_minutes, 2); }, 77},
        {"an earlier logon", [&] { field_to(PcbSysRecord::logon_minute, 9 * 60 + 50); }, 67},
        // Free time from here (10:16:00): a rate step 65 seconds after the
        // last one credits a minute, within the same minute of the clock.
        {"a rate step not yet due",
         [] {
             current_rate.rate = 0.0;
             last_rate_time = 10 * 3600 + 15 * 60 + 10;
             platform::advance_test_clock(5000);
         },
         67},
        {"the rate step due", [] { platform::advance_test_clock(10000); }, 68},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(known_time_left(), step.left);
        EXPECT_EQ(pcbsys.int16(PcbSysRecord::minutes_left), step.left);
        EXPECT_EQ(time_left(), step.left);
    }
}

TEST_F(TimeLimits, ComingEventShortensTheLimitWithOneNotice)
{
    logged_on_at(1, 30, 55);
    at(1, 40);
    event_at("02:00", 5);
    EXPECT_EQ(minutes_to_event(), 15);
    EXPECT_TRUE(check_time_limit(1));
    EXPECT_EQ(screen_count("Time limit reduced from (45) because an event is scheduled in 15 minutes."), 1);
    EXPECT_EQ(pcbsys.int16(PcbSysRecord::event_minutes), -30);
    EXPECT_EQ(time_left(), 15);
    (void)check_time_limit(1);
    EXPECT_EQ(screen_count("Time limit reduced"), 1);
}

TEST_F(TimeLimits, EventBeforeTheLogonTimeIsTomorrow)
{
    logged_on_at(23, 0, 240);
    at(23, 30);
    event_at("01:00", 5);
    EXPECT_EQ(minutes_to_event(), 85);  // 25:00 less 23:30 less the margin
    (void)check_time_limit(1);
    EXPECT_EQ(time_left(), 85);
}

TEST_F(TimeLimits, KeptLimitIsNeverCutButTheEventStillFallsDue)
{
    logged_on_at(1, 30, 240);
    at(1, 56);
    event_at("02:00", 5);
    event_keep_limit = true;
    EXPECT_FALSE(check_time_limit(1));
    EXPECT_EQ(pcbsys.int16(PcbSysRecord::event_minutes), 0);
    at(1, 59);
    EXPECT_FALSE(check_time_limit(0));
    at(2, 0);
    EXPECT_TRUE(check_time_limit(0));
}

TEST_F(TimeLimits, NotHHMMCountsAsZero)
{
    logged_on_at(1, 0, 60);
    at(1, 0);
    event_at("9:30", 0);
    EXPECT_EQ(minutes_to_event(), 1440 - 60);  // 00:00, tomorrow
}

TEST_F(TimeLimits, TimeUpEndsTheVisitOnlyInCheckedModes)
{
    logged_on_at(10, 0, 30);
    at(10, 31);
    for (const char mode : {'R', 'G', 'K', 'x'}) {
        door_mode = mode;
        check_time_exceeded();
        EXPECT_FALSE(disconnect_caller) << mode;
    }
    door_mode = '-';
    chat_active = true;
    check_time_exceeded();
    EXPECT_FALSE(disconnect_caller);  // chat runs past the limit
    chat_active = false;
    check_time_exceeded();
    EXPECT_TRUE(disconnect_caller);
    EXPECT_EQ(screen_count("Time Limit Exceeded!"), 1);
    check_time_exceeded();
    EXPECT_EQ(screen_count("Time Limit Exceeded!"), 1);
}

TEST_F(TimeLimits, DueEventMovesEventSysAtLogOff)
{
    logged_on_at(2, 0, 60);
    at(2, 30);
    put_pcboard_dat();
    write_file("PCB/MAIN/CALLER", "");
    read_pcboard_dat();
    event_at("02:30", 0);
    write_file("PCB/EVENT.SYS", "@echo event\r\n");
    run_due_event();
    EXPECT_TRUE(event_started);
    EXPECT_FALSE(file_exists("PCB/EVENT.SYS"));
    EXPECT_EQ(read_file("PCB/EVENT.BAT"), "@echo event\r\n");
    EXPECT_NE(caller_log().find("      Scheduled Event ran at 02:30"), std::string::npos);
    EXPECT_NE(caller_log().find(std::string(62, '*')), std::string::npos);
}

}  // namespace
