#include "kit/util/text.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/host/environment.h"
#include "tests/kit_test.h"

namespace {

using dorvex::BoundedString;

TEST(UpperCase, ChangesOnlyTheLettersAToZ)
{
    // 0x82 and 0xA4 are accented letters in code page 437; ` and { border a-z.
    BoundedString<40> text("abc xyz `{~} \x82\xA4 Mixed 9");
    dorvex::upper_case(text);
    EXPECT_EQ(text.str(), "ABC XYZ `{~} \x82\xA4 MIXED 9");
}

TEST(EqualIgnoringCase, FoldsOnlyTheLettersAToZ)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"door32.sys", "DOOR32.SYS", true},
        {"Votes.Dat", "VOTES.DAT", true},
        {"", "", true},
        {"VOTES.DAT", "VOTES.DA", false},
        {"`{", "@[", false},            // the bytes beside a-z and A-Z are not letters
        {"\x82", "\x90", false},        // CP437's accented e and E are not folded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dorvex::equal_ignoring_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    }
}

TEST(StripBlanks, RemovesBlanksAndControlCharactersAtOneEnd)
{
    struct Case {
        std::string text;
        std::string trailing_stripped;
        std::string leading_stripped;
    };
    // The literal after \xFF is split because A and B are hex digits and would otherwise be read
    // as part of the escape.
    const Case cases[] = {
        {"AB\r\n  ", "AB", "AB\r\n  "},
        {"   ", "", ""},
        {"", "", ""},
        {"\t\x01 A B \x1F", "\t\x01 A B", "A B \x1F"},
        // Bytes above 127 are characters, not blanks.
        {"\xFF" "AB\xA0", "\xFF" "AB\xA0", "\xFF" "AB\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoundedString<20> trailing(c.text);
        dorvex::strip_trailing(trailing);
        EXPECT_EQ(trailing.str(), c.trailing_stripped);
        // Stripping works in place, so the leading case starts from the original text again and
        // not from the trimmed one.
        BoundedString<20> leading(c.text);
        dorvex::strip_leading(leading);
        EXPECT_EQ(leading.str(), c.leading_stripped);
    }
}

TEST(CharPos, CountsFromOneAndGivesZeroWhenAbsent)
{
    EXPECT_EQ(dorvex::char_pos('.', "HELLO.TXT"), 6);
    // With several matches the first one counts.
    EXPECT_EQ(dorvex::char_pos('.', "A.B.C"), 2);
    EXPECT_EQ(dorvex::char_pos('.', "HELLO"), 0);
    EXPECT_EQ(dorvex::char_pos('.', ""), 0);
}

TEST(BitTest, ComparesTheLowBytesOnly)
{
    EXPECT_TRUE(dorvex::bit_test(0x01, 0x03));
    // The low bytes 0x80 and 0x80 share a bit, so the result is true. In the last case the common
    // bit lies in the high byte, both low bytes are 0, and the result is false.
    EXPECT_TRUE(dorvex::bit_test(0xFF80, 0x0080));
    EXPECT_FALSE(dorvex::bit_test(0x80, 0x7F));
    EXPECT_FALSE(dorvex::bit_test(0x0100, 0x0100));
}

TEST(ReplaceText, ReplacesFromTheStartAtMostTenTimes)
{
    struct Case {
        std::string text;
        std::string search;
        std::string replacement;
        std::string expected;
    };
    // The limit of ten shows in the lengths: AAA gains one character per round and ends at 3 + 10
    // = 13, while twelve A's lose ten and keep 2. An empty search text changes nothing. In the
    // last row, removing the inner @X@ leaves @X@ again, which the next round removes.
    const Case cases[] = {
        {"AAA", "A", "AA", std::string(13, 'A')},  // would never end otherwise
        {"Hi @USER@, @USER@!", "@USER@", "JOHN", "Hi JOHN, JOHN!"},
        {"AAAAAAAAAAAA", "A", "", "AA"},
        {"NOTHING HERE", "@X@", "Y", "NOTHING HERE"},
        {"EMPTY SEARCH", "", "Y", "EMPTY SEARCH"},
        // Each new search starts at the front, so what is left can join
        // into a new occurrence.
        {"@@X@X@", "@X@", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.search);
        BoundedString<255> text(c.text);
        dorvex::replace_text(text, c.search, c.replacement);
        EXPECT_EQ(text.str(), c.expected);
    }
}

TEST(ReplaceText, KeepsTheFirstCharactersWhenTheTextGrowsPastItsMaximum)
{
    // The full result would be 12345BCDEFGHIJ, 14 characters long, so the last four are lost.
    BoundedString<10> text("ABCDEFGHIJ");
    dorvex::replace_text(text, "A", "12345");
    EXPECT_EQ(text.str(), "12345BCDEF");

    BoundedString<255> long_text(std::string(250, 'x'));
    dorvex::replace_text(long_text, "x", "yyyy");
    EXPECT_EQ(long_text.size(), 255U);
    // Ten rounds turn ten x's into 40 y's. That leaves 215 places for the remaining x's, although
    // 240 of them were not replaced.
    EXPECT_EQ(long_text.str(), std::string(40, 'y') + std::string(215, 'x'));
}

TEST(ReplaceText, SearchesForTheTextsAsTheyWereWhenTakenFromTheTextItself)
{
    // The first round overwrites the very character the search text was taken from. If the search
    // followed that change it would look for B, and the second A would stay.
    BoundedString<8> text("ABAB");
    dorvex::replace_text(text, text.substr(0, 1), text.substr(1, 1));
    EXPECT_EQ(text.str(), "BBBB");

    // Here the replacement comes from a part of the text that moves when x grows into ABC. It must
    // still be ABC as first read, and the 10 characters that result are cut to 8.
    BoundedString<8> grown("xyABCDEF");
    dorvex::replace_text(grown, grown.substr(0, 1), grown.substr(2, 3));
    EXPECT_EQ(grown.str(), "ABCyABCD");
}

TEST(PadToWidth, FillsOrCutsToTheWidthUpToEighty)
{
    EXPECT_EQ(dorvex::pad_to_width("ABC", 5).str(), "ABC  ");
    EXPECT_EQ(dorvex::pad_to_width("ABC", 2).str(), "AB");
    // The width is limited to 80 before filling, hence 77 blanks after the 3 letters. Zero and
    // negative widths give an empty text.
    EXPECT_EQ(dorvex::pad_to_width("ABC", 120).str(), "ABC" + std::string(77, ' '));
    EXPECT_EQ(dorvex::pad_to_width(std::string(90, 'x'), 85).str(), std::string(80, 'x'));
    EXPECT_EQ(dorvex::pad_to_width("ABC", 0).str(), "");
    EXPECT_EQ(dorvex::pad_to_width("ABC", -4).str(), "");
}

// Adds nothing to its base and only gives the environment tests a suite name of their own.
class EnvIsOn : public kit_test::KitTest {};

TEST_F(EnvIsOn, IsTrueOnlyForOnInAnyCase)
{
    struct Case {
        const char* value;
        bool on;
    };
    // The whole value must be ON apart from case: a trailing blank or a further letter makes it
    // false.
    const Case cases[] = {{"ON", true}, {"on", true}, {"oN", true}, {"OFF", false},
                          {"ON ", false}, {"ONE", false}, {"", false}, {"1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        platform::set_test_env("NO16550", c.value);
        EXPECT_EQ(dorvex::env_is_on("NO16550"), c.on);
    }
    // A variable that does not exist is a different case from the empty value in the table, and it
    // also counts as off.
    platform::unset_test_env("NO16550");
    EXPECT_FALSE(dorvex::env_is_on("NO16550"));
}

TEST_F(EnvIsOn, LooksUpTheNameCutToTwentyCharacters)
{
    // The variable has exactly 20 characters, A to T, while the name asked for has 25. The lookup
    // succeeds only because U to Y are cut off first.
    platform::set_test_env("ABCDEFGHIJKLMNOPQRST", "on");
    EXPECT_TRUE(dorvex::env_is_on("ABCDEFGHIJKLMNOPQRSTUVWXY"));
}

}  // namespace
