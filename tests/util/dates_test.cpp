#include "kit/util/dates.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "tests/kit_test.h"

namespace {

platform::DosDateTime moment(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                             std::uint8_t minute, std::uint8_t second = 0, std::uint8_t hundredths = 0)
{
    platform::DosDateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.hundredths = hundredths;
    return t;
}

class Dates : public kit_test::KitTest {};

TEST_F(Dates, DateTextsHaveTwoDigitsEach)
{
    struct Case {
        platform::DosDateTime when;
        std::string date;
        std::string yymmdd;
        std::string day, month, year;
    };
    const Case cases[] = {
        {moment(2001, 1, 5, 12, 0), "01-05-01", "010105", "05", "01", "01"},
        {moment(2000, 12, 31, 12, 0), "12-31-00", "001231", "31", "12", "00"},
        {moment(1992, 4, 7, 10, 0), "04-07-92", "920407", "07", "04", "92"},
        {moment(2099, 10, 19, 0, 0), "10-19-99", "991019", "19", "10", "99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        platform::set_test_clock(c.when);
        EXPECT_EQ(dorvex::date_text().str(), c.date);
        EXPECT_EQ(dorvex::yymmdd_text().str(), c.yymmdd);
        EXPECT_EQ(dorvex::day_text().str(), c.day);
        EXPECT_EQ(dorvex::month_text().str(), c.month);
        EXPECT_EQ(dorvex::year_text().str(), c.year);
    }
}

TEST_F(Dates, TimeOfDayInItsForms)
{
    struct Case {
        platform::DosDateTime when;
        std::string time;
        std::int32_t seconds;
        std::int16_t minutes;
        std::int32_t milliseconds;
    };
    const Case cases[] = {
        {moment(2001, 1, 5, 9, 7), "09:07", 32820, 547, 32820000},
        {moment(2001, 1, 5, 0, 0), "00:00", 0, 0, 0},
        {moment(2001, 1, 5, 10, 20, 30, 45), "10:20", 37230, 620, 37230450},
        {moment(2001, 1, 5, 23, 59, 59, 99), "23:59", 86399, 1439, 86399990},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        platform::set_test_clock(c.when);
        EXPECT_EQ(dorvex::time_text().str(), c.time);
        EXPECT_EQ(dorvex::seconds_of_day(), c.seconds);
        EXPECT_EQ(dorvex::minutes_of_day(), c.minutes);
        EXPECT_EQ(dorvex::milliseconds_of_day(), c.milliseconds);
    }
}

}  // namespace
