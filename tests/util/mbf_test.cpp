// Byte images here are written out from the layout, not produced by the
// code under test: a single is mantissa bytes 0-2 (least significant
// first, sign in bit 7 of byte 2) and the exponent in byte 3, biased by
// 129; a double has mantissa bytes 0-6 (sign in bit 7 of byte 6) and the
// exponent in byte 7. The value is 2^(exponent - 129) * (1.mantissa).
#include "kit/util/mbf.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using dorvex::MbfDouble;
using dorvex::MbfSingle;

struct SingleCase {
    const char* what;
    MbfSingle image;
    double value;
};

// Exponent 81h is 2^0, 80h is 2^-1, A0h is 2^31.
const SingleCase single_cases[] = {
    {"0", {0x00, 0x00, 0x00, 0x00}, 0.0},
    {"1", {0x00, 0x00, 0x00, 0x81}, 1.0},
    {"0.5", {0x00, 0x00, 0x00, 0x80}, 0.5},
    {"-7.5 = -1.875 * 2^2", {0x00, 0x00, 0xF0, 0x83}, -7.5},
    {"2.5 = 1.25 * 2^1", {0x00, 0x00, 0x20, 0x82}, 2.5},
    {"1234.9 ~ 2^10 * (1 + 1A5CCDh / 2^23)", {0xCD, 0x5C, 0x1A, 0x8B}, 1234.9000244140625},
    {"3000000000 = 2^31 * (1 + 32D05Eh / 2^23)", {0x5E, 0xD0, 0x32, 0xA0}, 3000000000.0},
    {"2^31", {0x00, 0x00, 0x00, 0xA0}, 2147483648.0},
    {"-2^31", {0x00, 0x00, 0x80, 0xA0}, -2147483648.0},
};

TEST(MbfSingle, ImagesReadAsTheirValues)
{
    for (const SingleCase& c : single_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dorvex::mbf_single_value(c.image), c.value);
    }
    // An exponent of 0 is zero whatever the mantissa holds.
    EXPECT_EQ(dorvex::mbf_single_value({0xFF, 0xFF, 0xFF, 0x00}), 0.0);
}

TEST(MbfSingle, EncoderGivesTheImages)
{
    for (const SingleCase& c : single_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dorvex::mbf_single_from(c.value), c.image);
    }
    EXPECT_EQ(dorvex::mbf_single_from(1234.9), (MbfSingle{0xCD, 0x5C, 0x1A, 0x8B}));
    // 123456789 needs 27 bits: the nearest single is 123456792.
    EXPECT_EQ(dorvex::mbf_single_from(123456789.0), (MbfSingle{0xA3, 0x79, 0x6B, 0x9B}));
    // Rounding the mantissa up carries into the exponent: just below 2 is 2.
    EXPECT_EQ(dorvex::mbf_single_from(2.0 - std::ldexp(1.0, -30)), (MbfSingle{0x00, 0x00, 0x00, 0x82}));
    // Too small for the exponent is zero; too large is the largest magnitude.
    EXPECT_EQ(dorvex::mbf_single_from(1e-60), (MbfSingle{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(dorvex::mbf_single_from(-1e60), (MbfSingle{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(dorvex::mbf_single_from(std::numeric_limits<double>::quiet_NaN()), (MbfSingle{}));
}

TEST(MbfSingle, Int32DropsTheFractionAndZeroesOutOfRange)
{
    struct Case {
        const char* what;
        MbfSingle image;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"1234.9", {0xCD, 0x5C, 0x1A, 0x8B}, 1234},
        {"-7.5", {0x00, 0x00, 0xF0, 0x83}, -7},
        {"0.5", {0x00, 0x00, 0x00, 0x80}, 0},
        {"3000000000", {0x5E, 0xD0, 0x32, 0xA0}, 0},
        {"2^31 - 128, the largest single below 2^31", {0xFF, 0xFF, 0x7F, 0x9F}, 2147483520},
        {"-(2^31 - 128)", {0xFF, 0xFF, 0xFF, 0x9F}, -2147483520},
        {"2^31", {0x00, 0x00, 0x00, 0xA0}, 0},
        {"-2^31, below the lower bound -2147483646", {0x00, 0x00, 0x80, 0xA0}, 0},
        {"2^126", {0x00, 0x00, 0x00, 0xFF}, 0},
        {"2^-128", {0x00, 0x00, 0x00, 0x01}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dorvex::mbf_single_int32(c.image), c.expected);
    }
}

TEST(MbfSingle, TextIsRoundedHalvesAwayFromZero)
{
    struct Case {
        const char* what;
        MbfSingle image;
        std::string expected;
    };
    const Case cases[] = {
        {"1234.9", {0xCD, 0x5C, 0x1A, 0x8B}, "1235"},
        {"2.5", {0x00, 0x00, 0x20, 0x82}, "3"},
        {"-2.5", {0x00, 0x00, 0xA0, 0x82}, "-3"},
        {"7.5", {0x00, 0x00, 0x70, 0x83}, "8"},
        {"-7.5", {0x00, 0x00, 0xF0, 0x83}, "-8"},
        {"0.5", {0x00, 0x00, 0x00, 0x80}, "1"},
        {"-0.25 rounds to 0, without a sign", {0x00, 0x00, 0x80, 0x7F}, "0"},
        {"0", {0x00, 0x00, 0x00, 0x00}, "0"},
        {"3000000000", {0x5E, 0xD0, 0x32, 0xA0}, "3000000000"},
        {"123456792", {0xA3, 0x79, 0x6B, 0x9B}, "123456792"},
        {"2^40 = 1099511627776, first 10 characters", {0x00, 0x00, 0x00, 0xA9}, "1099511627"},
        {"-2^126, no exponent form", {0x00, 0x00, 0x80, 0xFF}, "-850705917"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dorvex::mbf_single_text(c.image).str(), c.expected);
    }
}

struct DoubleCase {
    const char* what;
    MbfDouble image;
    double value;
};

const DoubleCase double_cases[] = {
    {"0", {0, 0, 0, 0, 0, 0, 0, 0x00}, 0.0},
    {"1", {0, 0, 0, 0, 0, 0, 0, 0x81}, 1.0},
    {"1234567 = 2^20 + 2D687h", {0x00, 0x00, 0x00, 0x00, 0x38, 0xB4, 0x16, 0x95}, 1234567.0},
    {"-1000.75 = -2^9 * (1 + 7A30h / 2^15)", {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0xFA, 0x8A}, -1000.75},
    {"2147483647.5", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x9F}, 2147483647.5},
    {"-2^31", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xA0}, -2147483648.0},
    {"-(2^31 + 1)", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0xA0}, -2147483649.0},
    {"2^31", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0}, 2147483648.0},
};

TEST(MbfDouble, EncoderGivesTheImages)
{
    for (const DoubleCase& c : double_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dorvex::mbf_double_from(c.value), c.image);
        EXPECT_EQ(dorvex::mbf_double_value(c.image), c.value);
    }
    // 0.1 keeps the 52 fraction bits of the host's double, shifted by 3:
    // 999999999999Ah << 3, exponent 2^-4.
    EXPECT_EQ(dorvex::mbf_double_from(0.1), (MbfDouble{0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}));
}

TEST(MbfDouble, ReadingDropsTheTwoLowestMantissaBytes)
{
    // 1 + 2^-55 + 2^-47: only bytes 0 and 1 are set, so it reads as 1.
    EXPECT_EQ(dorvex::mbf_double_value({0x01, 0x01, 0, 0, 0, 0, 0, 0x81}), 1.0);
    // Byte 2 is the lowest one kept: 1 + 2^-39.
    EXPECT_EQ(dorvex::mbf_double_value({0, 0, 0x01, 0, 0, 0, 0, 0x81}), 1.0 + std::ldexp(1.0, -39));
}

TEST(MbfDouble, Int32TruncatesAndZeroesOutOfRange)
{
    struct Case {
        const char* what;
        MbfDouble image;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"1234567", {0x00, 0x00, 0x00, 0x00, 0x38, 0xB4, 0x16, 0x95}, 1234567},
        {"-1000.75", {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0xFA, 0x8A}, -1000},
        {"0.1", {0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}, 0},
        {"2147483647.5", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x9F}, 2147483647},
        {"-2^31 fits", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xA0}, std::numeric_limits<std::int32_t>::min()},
        {"-(2^31 + 1)", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0xA0}, 0},
        {"2^31", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0}, 0},
        {"2^126", {0, 0, 0, 0, 0, 0, 0, 0xFF}, 0},
        {"exponent 0", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dorvex::mbf_double_int32(c.image), c.expected);
    }
}

}  // namespace
