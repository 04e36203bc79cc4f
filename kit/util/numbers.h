// Numbers to text and back, in the forms PCBoard's files, the status line
// and the display macros use: plain decimal without blanks, four hex
// digits, two-digit date parts, thousands grouped with commas.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

// Decimal with a minus sign for negatives. A number longer than 8
// characters keeps its first 8 (123456789 gives 12345678).
BoundedString<8> int16_text(std::int16_t value);
// The decimal text of an unsigned 16-bit number.
BoundedString<8> uint16_text(std::uint16_t value);
// The decimal text of a signed 32-bit number.
BoundedString<8> int32_text(std::int32_t value);

// Exactly four upper-case hexadecimal digits: 10 gives 000A.
BoundedString<4> hex4_text(std::uint16_t value);

// The tens and units digits: 7 gives 07, 2024 gives 24.
BoundedString<2> two_digits(std::uint16_t value);

// Inserts "," every three characters counted from the right; a trailing k
// is not counted and stays last (1234k gives 1,234k). Expects digits.
BoundedString<128> group_thousands(std::string_view text);

// The number formed by the text's digits in order (first 128 characters),
// everything else skipped: 1,234k gives 1234, -5 gives 5. No digits, or a
// number above 2147483647, gives 0.
std::int32_t digits_value(std::string_view text);
// The runtime's conversion of a whole text to a signed 16-bit number:
// leading blanks, then an optional + or -, then decimal digits, nothing
// after them (a trailing blank fails too). False, with value 0, when the
// text is not such a number or the number does not fit.
bool decimal_int16(std::string_view text, std::int16_t& value);
// The same for a signed 32-bit number.
bool decimal_int32(std::string_view text, std::int32_t& value);

// The low 16 bits of digits_value: 70000 gives 4464.
std::int16_t digits_int16(std::string_view text);
// The low 16 bits of digits_value, unsigned.
std::uint16_t digits_uint16(std::string_view text);

}  // namespace dorvex
