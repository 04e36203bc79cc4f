#include "kit/util/dates.h"

#include "kit/util/numbers.h"
#include "platform/host/clock.h"

namespace dorvex {

namespace {

constexpr std::uint16_t century_base = 1900;

BoundedString<2> year_digits(const platform::DosDateTime& now)
{
    return two_digits(static_cast<std::uint16_t>(now.year - century_base));
}

}  // namespace

BoundedString<8> date_text()
{
    const platform::DosDateTime now = platform::dos_date_time();
    return concat(two_digits(now.month), '-', two_digits(now.day), '-', year_digits(now));
}

BoundedString<2> day_text() { return two_digits(platform::dos_date_time().day); }

BoundedString<2> month_text() { return two_digits(platform::dos_date_time().month); }

BoundedString<2> year_text() { return year_digits(platform::dos_date_time()); }

BoundedString<6> yymmdd_text()
{
    const platform::DosDateTime now = platform::dos_date_time();
    return concat(year_digits(now), two_digits(now.month), two_digits(now.day));
}

BoundedString<5> time_text()
{
    const platform::DosDateTime now = platform::dos_date_time();
    return concat(two_digits(now.hour), ':', two_digits(now.minute));
}

std::int32_t seconds_of_day()
{
    const platform::DosDateTime now = platform::dos_date_time();
    return now.hour * 3600 + now.minute * 60 + now.second;
}

std::int16_t minutes_of_day()
{
    const platform::DosDateTime now = platform::dos_date_time();
    return static_cast<std::int16_t>(now.hour * 60 + now.minute);
}

std::int32_t milliseconds_of_day()
{
    const platform::DosDateTime now = platform::dos_date_time();
    return now.hour * 3600000 + now.minute * 60000 + now.second * 1000 + now.hundredths * 10;
}

}  // namespace dorvex
