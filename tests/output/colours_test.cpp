#include "kit/output/colours.h"

#include "kit/support/local_screen.h"
#include "platform/console.h"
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
