#include "kit/util/mbf.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace dorvex {

namespace {

constexpr int exponent_bias = 129;
constexpr std::uint8_t sign_bit = 0x80;

// The lower bound PCBoard's conversion used for singles.
constexpr double single_lowest = -2147483646.0;
constexpr double int32_highest = 2147483647.0;
constexpr double int32_lowest = -2147483648.0;

// Little-endian mantissa bytes, without the sign bit of the last one.
template <std::size_t N>
std::uint64_t mantissa_of(const std::array<std::uint8_t, N>& number, std::size_t first, std::size_t last)
{
    std::uint64_t m = number[last] & static_cast<std::uint8_t>(~sign_bit);
    for (std::size_t i = last; i-- > first;) {
        m = (m << 8) | number[i];
    }
    return m;
}

double value_of(std::uint8_t exponent, std::uint64_t mantissa, int mantissa_bits, bool negative)
{
    if (exponent == 0) {
        return 0.0;
    }
    const double magnitude =
        std::ldexp(1.0 + std::ldexp(static_cast<double>(mantissa), -mantissa_bits), exponent - exponent_bias);
    return negative ? -magnitude : magnitude;
}

// Splits a host value into the MBF exponent byte and a mantissa of the
// given width, rounded to nearest; false when it encodes as zero.
bool encode(double value, int mantissa_bits, std::uint8_t& exponent, std::uint64_t& mantissa)
{
    const std::uint64_t mantissa_limit = std::uint64_t{1} << mantissa_bits;
    if (std::isnan(value) || value == 0.0) {
        return false;
    }
    if (std::isinf(value)) {
        exponent = 0xFF;
        mantissa = mantissa_limit - 1;
        return true;
    }
    int power = 0;
    const double fraction = std::frexp(std::fabs(value), &power);  // in [0.5, 1)
    // |value| = 2^(power - 1) * (1 + m / 2^bits)
    auto m = static_cast<std::uint64_t>(std::llround(std::ldexp(2.0 * fraction - 1.0, mantissa_bits)));
    int biased = power - 1 + exponent_bias;
    if (m == mantissa_limit) {
        m = 0;
        ++biased;
    }
    if (biased < 1) {
        return false;
    }
    if (biased > 0xFF) {
        biased = 0xFF;
        m = mantissa_limit - 1;
    }
    exponent = static_cast<std::uint8_t>(biased);
    mantissa = m;
    return true;
}

}  // namespace

double mbf_single_value(const MbfSingle& number)
{
    return value_of(number[3], mantissa_of(number, 0, 2), 23, (number[2] & sign_bit) != 0);
}

double mbf_double_value(const MbfDouble& number)
{
    return value_of(number[7], mantissa_of(number, 2, 6), 39, (number[6] & sign_bit) != 0);
}

std::int32_t mbf_single_int32(const MbfSingle& number)
{
    const double whole = std::trunc(mbf_single_value(number));
    if (whole < single_lowest || whole > int32_highest) {
        return 0;
    }
    return static_cast<std::int32_t>(whole);
}

BoundedString<10> mbf_single_text(const MbfSingle& number)
{
    const double rounded = std::round(mbf_single_value(number));  // halves away from zero
    if (rounded == 0.0) {
        return "0";  // not "-0" for a small negative value
    }
    // The largest single is below 2^127: 39 digits and a sign.
    std::array<char, 48> chars{};
    const auto result = std::to_chars(chars.begin(), chars.end(), rounded, std::chars_format::fixed, 0);
    return std::string_view(chars.data(), static_cast<std::size_t>(result.ptr - chars.data()));
}

std::int32_t mbf_double_int32(const MbfDouble& number)
{
    const double whole = std::trunc(mbf_double_value(number));
    if (whole < int32_lowest || whole > int32_highest) {
        return 0;
    }
    return static_cast<std::int32_t>(whole);
}

MbfSingle mbf_single_from(double value)
{
    MbfSingle number{};
    std::uint8_t exponent = 0;
    std::uint64_t m = 0;
    if (encode(value, 23, exponent, m)) {
        number[0] = static_cast<std::uint8_t>(m);
        number[1] = static_cast<std::uint8_t>(m >> 8);
        number[2] = static_cast<std::uint8_t>((m >> 16) & 0x7FU);
        number[3] = exponent;
        if (value < 0) {
            number[2] |= sign_bit;
        }
    }
    return number;
}

MbfDouble mbf_double_from(double value)
{
    MbfDouble number{};
    std::uint8_t exponent = 0;
    std::uint64_t m = 0;
    if (encode(value, 55, exponent, m)) {
        for (std::size_t i = 0; i < 7; ++i) {
            number[i] = static_cast<std::uint8_t>(m >> (8 * i));
        }
        number[6] &= static_cast<std::uint8_t>(~sign_bit);
        number[7] = exponent;
        if (value < 0) {
            number[6] |= sign_bit;
        }
    }
    return number;
}

}  // namespace dorvex
