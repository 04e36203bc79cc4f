#include "kit/door/screen.h"

#include <string>

#include "kit/board/display_settings.h"
#include "kit/output/output_core.h"
#include "tests/input/caller_fixture.h"

namespace {

using namespace dorvex;
using input_test::CallerTest;

class Screen : public CallerTest {
protected:
    void SetUp() override
    {
        CallerTest::SetUp();
        connect_caller();
    }
};

TEST_F(Screen, CursorColoursAndClearingNeedGraphics)
{
    struct Case {
        const char* name;
        void (*act)();
        std::string with_graphics;
        std::string without;
    };
    const Case cases[] = {
        {"move_to", [] { move_to(5, 12); }, "\x1b[5;12H", ""},
        {"move_to below 1", [] { move_to(0, -3); }, "\x1b[1;1H", ""},
        {"clear to end of line", clear_to_end_of_line, "\x1b[K", ""},
        {"red", [] { set_colour(Colour::red); }, "\x1b[0;1;31m", ""},
        {"board default", [] { set_colour(Colour::board_default); }, "\x1b[0m", ""},
        {"light red on blue", [] { set_colour(PcColour::light_red, PcColour::blue); }, "\x1b[0;1;31;44m", ""},
        {"black on black", [] { set_colour(PcColour::black, PcColour::black); }, "\x1b[0;30m", ""},
        {"white on blinking white", [] { set_colour(PcColour::white, PcColour::white); }, "\x1b[0;1;5;47m", ""},
        {"clear", clear_screen, "\x1b[2J\f\r \r", "\x1b[2J\f\r \r"},
    };
    for (const bool graphics : {true, false}) {
        graphics_mode = graphics;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (graphics ? ", graphics" : ", plain"));
            c.act();
            EXPECT_EQ(sent(), graphics ? c.with_graphics : c.without);
        }
    }
}

TEST_F(Screen, ClearingStartsANewPage)
{
    line_count = 17;
    clear_screen();
    EXPECT_EQ(line_count, 1);
}

}  // namespace
