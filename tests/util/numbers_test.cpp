#include "kit/util/numbers.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(NumberText, DecimalWithoutBlanksCutToEightCharacters)
{
    EXPECT_EQ(dorvex::int16_text(0).str(), "0");
    EXPECT_EQ(dorvex::int16_text(-32768).str(), "-32768");
    EXPECT_EQ(dorvex::int16_text(32767).str(), "32767");
    EXPECT_EQ(dorvex::uint16_text(65535).str(), "65535");
    EXPECT_EQ(dorvex::int32_text(-5).str(), "-5");
    EXPECT_EQ(dorvex::int32_text(12345678).str(), "12345678");
    EXPECT_EQ(dorvex::int32_text(123456789).str(), "12345678");
    EXPECT_EQ(dorvex::int32_text(-12345678).str(), "-1234567");
    EXPECT_EQ(dorvex::int32_text(std::numeric_limits<std::int32_t>::min()).str(), "-2147483");
}

TEST(Hex4Text, FourUpperCaseDigitsWithLeadingZeros)
{
    EXPECT_EQ(dorvex::hex4_text(0).str(), "0000");
    EXPECT_EQ(dorvex::hex4_text(10).str(), "000A");
    EXPECT_EQ(dorvex::hex4_text(0x3F8).str(), "03F8");
    EXPECT_EQ(dorvex::hex4_text(0xBEEF).str(), "BEEF");
    EXPECT_EQ(dorvex::hex4_text(65535).str(), "FFFF");
}

TEST(TwoDigits, TensAndUnitsOnly)
{
    EXPECT_EQ(dorvex::two_digits(7).str(), "07");
    EXPECT_EQ(dorvex::two_digits(0).str(), "00");
    EXPECT_EQ(dorvex::two_digits(99).str(), "99");
    EXPECT_EQ(dorvex::two_digits(100).str(), "00");
    EXPECT_EQ(dorvex::two_digits(2024).str(), "24");
    EXPECT_EQ(dorvex::two_digits(65535).str(), "35");
}

TEST(GroupThousands, CommaEveryThreeCharactersFromTheRight)
{
    struct Case {
        std::string text;
        std::string grouped;
    };
    const Case cases[] = {
        {"1000", "1,000"},         {"100", "100"},       {"999", "999"},
        {"999k", "999k"},          {"1234k", "1,234k"},  {"1234567", "1,234,567"},
        {"1000000k", "1,000,000k"}, {"", ""},            {"k", "k"},
        {"123456", "123,456"},
        // Every character counts, a sign too.
        {"-1234", "-1,234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dorvex::group_thousands(c.text).str(), c.grouped);
    }
}

TEST(GroupThousands, KeepsTheFirst128CharactersOfALongResult)
{
    std::string digits;
    while (digits.size() < 128) {
        digits += "1234567890";
    }
    digits.resize(128);  // 128 digits: the first group has two
    const auto grouped = dorvex::group_thousands(digits);
    EXPECT_EQ(grouped.size(), 128U);
    EXPECT_EQ(grouped.substr(0, 11), "12,345,678,");
}

TEST(DigitsValue, TakesTheDigitsAndSkipsEverythingElse)
{
    struct Case {
        std::string text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12a34", 1234},
        {"1,234k", 1234},
        {"-5", 5},
        {"", 0},
        {"abc", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"99999999999", 0},
        {"0000000000002147483647", 2147483647},
        {std::string(127, 'x') + "5", 5},
        {std::string(128, 'x') + "5", 0},  // only the first 128 characters are read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dorvex::digits_value(c.text), c.value);
    }
}

TEST(DecimalInt16, TakesOnlyAWholeSignedNumber)
{
    struct Case {
        std::string text;
        bool converts;
        std::int16_t value;
    };
    const Case cases[] = {
        {"300", true, 300},     {"  300", true, 300},   {"300 ", false, 0},   {"-15", true, -15},
        {"+15", true, 15},      {"+-15", false, 0},     {"- 15", false, 0},   {"32767", true, 32767},
        {"-32768", true, -32768}, {"32768", false, 0},  {"", false, 0},       {"   ", false, 0},
        {"abc", false, 0},      {"12a", false, 0},      {"\x1A", false, 0},  {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int16_t value = 99;
        EXPECT_EQ(dorvex::decimal_int16(c.text, value), c.converts);
        EXPECT_EQ(value, c.value);
    }
}

TEST(DigitsValue, SixteenBitFormsKeepTheLowBits)
{
    EXPECT_EQ(dorvex::digits_int16("70000"), 4464);
    EXPECT_EQ(dorvex::digits_int16("32768"), -32768);
    EXPECT_EQ(dorvex::digits_int16("65535"), -1);
    EXPECT_EQ(dorvex::digits_uint16("70000"), 4464);
    EXPECT_EQ(dorvex::digits_uint16("65535"), 65535);
    EXPECT_EQ(dorvex::digits_uint16("65536"), 0);
    EXPECT_EQ(dorvex::digits_uint16("1016"), 0x3F8);
}

}  // namespace
