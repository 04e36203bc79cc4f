// Microsoft Binary Format reals, in which PCBoard keeps counts in
// PCBOARD.SYS and the USERS file.
//
// Single, 4 bytes: bytes 0-2 the mantissa, least significant first, with
// the sign in bit 7 of byte 2 (1 = negative); byte 3 the exponent, biased
// by 129, 0 meaning the value 0. The value is
// +-2^(exponent - 129) * (1 + m / 2^23), m the 23 mantissa bits.
// Double, 8 bytes: bytes 0-6 the mantissa, sign in bit 7 of byte 6; byte 7
// the exponent, biased by 129. Reading a double keeps only bytes 2-6 (the
// sign and the 39 leading mantissa bits), as PCBoard's counts need no more.
#pragma once

#include <array>
#include <cstdint>

#include "kit/util/bounded_string.h"

namespace dorvex {

using MbfSingle = std::array<std::uint8_t, 4>;
using MbfDouble = std::array<std::uint8_t, 8>;

// The values as the conversions read them: a single exactly, a double
// from its bytes 2-6 only.
double mbf_single_value(const MbfSingle& number);
// The double's value from its bytes 2 to 6.
double mbf_double_value(const MbfDouble& number);

// The integer part (toward zero); 0 when it is below -2147483646 or above
// 2147483647 (the lower bound is -2147483646, not -2147483648).
std::int32_t mbf_single_int32(const MbfSingle& number);

// Rounded to a whole number (halves away from zero), decimal with a minus
// sign for negatives, no point, no exponent; longer texts keep their first
// 10 characters.
BoundedString<10> mbf_single_text(const MbfSingle& number);

// Truncated toward zero; 0 when outside the signed 32-bit range.
std::int32_t mbf_double_int32(const MbfDouble& number);

// Encoders: the nearest MBF number to a host value, halves away from zero.
// Zero, NaN and values too small for the exponent give all-zero bytes;
// values too large give the largest magnitude with their sign.
MbfSingle mbf_single_from(double value);
// The nearest MBF double.
MbfDouble mbf_double_from(double value);

}  // namespace dorvex
