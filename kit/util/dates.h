// Today's date and the time of day, in the forms of PCBoard's files and
// the caller log (MM-DD-YY, HH:MM, YYMMDD), and clock arithmetic in
// seconds, minutes and milliseconds since midnight. Each call reads the
// DOS date and time once (INT 21h functions 2Ah and 2Ch).
#pragma once

#include <cstdint>

#include "kit/util/bounded_string.h"

namespace dorvex {

// MM-DD-YY, two digits each, the year modulo 100 (2000 gives 00).
BoundedString<8> date_text();
// Day of the month, month, and year minus 1900, through two_digits.
BoundedString<2> day_text();
// The month, two digits.
BoundedString<2> month_text();
// The year less 1900, two digits.
BoundedString<2> year_text();
// Today as YYMMDD, as the USERS record keeps dates and compares them.
BoundedString<6> yymmdd_text();
// HH:MM, 24-hour.
BoundedString<5> time_text();

// 0 to 86399.
std::int32_t seconds_of_day();
// 0 to 1439.
std::int16_t minutes_of_day();
// 0 to 86399990, in steps of 10 (the clock counts hundredths).
std::int32_t milliseconds_of_day();

}  // namespace dorvex
