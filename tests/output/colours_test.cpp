#include "kit/output/colours.h"

#include "kit/support/local_screen.h"
#include "platform/screen/console.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

class Colours : public KitTest {};

TEST_F(Colours, AttributeCodesBecomeSequences)
{
    graphics_mode = true;
    const std::pair<const char*, const char*> cases[] = {
        {"@X1F", "\x1b[0;1;44m"}, {"@X07", "\x1b[0m"}, {"@X4E", "\x1b[0;1;33;41m"},
        {"@X8E", "\x1b[0;1;33;5m"}, {"@X70", "\x1b[0;30;47m"}, {"@XF7", "\x1b[0;5;47m"}};
    for (const auto& [code, sequence] : cases) {
        EXPECT_EQ(attribute_colour(code), sequence) << code;
        EXPECT_EQ(last_colour, sequence);
    }
}

// The foreground and background parts of every attribute, as they are sent.
TEST_F(Colours, EveryAttributeColourHasItsCode)
{
    const std::string_view foregrounds[16] = {";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   "",
                                              ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1"};
    const std::string_view backgrounds[16] = {"",   ";44",   ";42",   ";46",   ";41",   ";45",   ";43",   ";47",
                                              ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47"};
    for (std::size_t n = 0; n < 16; ++n) {
        EXPECT_EQ(foreground_codes.at(n).view(), foregrounds[n]) << n;
        EXPECT_EQ(background_codes.at(n).view(), backgrounds[n]) << n;
    }
}

TEST_F(Colours, NothingIsSentWithoutGraphics)
{
    graphics_mode = false;
    EXPECT_EQ(attribute_colour("@X1F"), "");
    EXPECT_EQ(colour_of(2), "");
    EXPECT_EQ(last_colour, "");
}

TEST_F(Colours, DefaultEntryFromTheBoard)
{
    graphics_mode = true;
    colour_table[0] = "0;1;37";
    EXPECT_EQ(colour_of(0), "\x1b[0;1;37m");
    EXPECT_EQ(colour_of(8), "\x1b[0m");
}

TEST_F(Colours, SaveAndSelectTheLocalAttribute)
{
    graphics_mode = true;
    platform::console_set_text_attr(0x1F);
    EXPECT_EQ(attribute_colour("@X00"), "");
    EXPECT_EQ(saved_attribute, 0x1F);
    EXPECT_EQ(attribute_colour("@XFF"), "\x1b[0;1;44m");
}

}  // namespace
