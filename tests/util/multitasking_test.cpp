#include "kit/util/multitasking.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "kit/util/dates.h"
#include "platform/host/clock.h"
#include "platform/host/multitasker.h"
#include "tests/kit_test.h"

namespace {

class Multitasking : public kit_test::KitTest {
protected:
    static void start_at(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint8_t hundredths)
    {
        platform::DosDateTime t;
        t.year = 2001;
        t.month = 1;
        t.day = 5;
        t.hour = hour;
        t.minute = minute;
        t.second = second;
        t.hundredths = hundredths;
        platform::set_test_clock(t);
    }
};

TEST_F(Multitasking, IsTestedAtTheFirstSliceAndStays)
{
    EXPECT_EQ(dorvex::multitasker_kind, dorvex::multitasker_not_tested);
    dorvex::give_up_time_slice();
    // The host answers DESQview's version query; its slice is a wait.
    EXPECT_EQ(dorvex::multitasker_kind, dorvex::multitasker_desqview);
    dorvex::give_up_time_slice();
    EXPECT_EQ(dorvex::multitasker_kind, dorvex::multitasker_desqview);
    dorvex::init_multitasking();
    EXPECT_EQ(dorvex::multitasker_kind, dorvex::multitasker_not_tested);
}

TEST_F(Multitasking, IdleWaitsJustPastTheTime)
{
    start_at(10, 0, 0, 0);
    dorvex::idle_ms(1000);
    const std::int32_t waited = dorvex::milliseconds_of_day() - 10 * 3600000;
    EXPECT_GT(waited, 1000);
    EXPECT_LE(waited, 1000 + static_cast<std::int32_t>(platform::time_slice_ms));
}

TEST_F(Multitasking, IdleOfZeroOrLessGivesUpOneSlice)
{
    for (const std::int32_t ms : {0, -500}) {
        SCOPED_TRACE(ms);
        start_at(10, 0, 0, 0);
        dorvex::idle_ms(ms);
        EXPECT_EQ(dorvex::milliseconds_of_day() - 10 * 3600000, static_cast<std::int32_t>(platform::time_slice_ms));
    }
}

TEST_F(Multitasking, IdleEndsAtMidnight)
{
    start_at(23, 59, 59, 50);
    dorvex::idle_ms(2000);
    EXPECT_EQ(dorvex::date_text().str(), "01-06-01");
    EXPECT_LT(dorvex::milliseconds_of_day(), static_cast<std::int32_t>(platform::time_slice_ms));
}

TEST_F(Multitasking, OnTheHostAWaitWithNothingDueSleepsInOnePoll)
{
    // A real one-second wait: its slices, not its time, are what is looked at.
    platform::use_host_clock();
    const std::uint64_t before = platform::slices_released();
    dorvex::idle_ms(1000);
    EXPECT_LE(platform::slices_released() - before, 3U);  // it was 100 slices of 10 ms
}

}  // namespace
