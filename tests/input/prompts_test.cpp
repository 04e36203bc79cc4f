#include "kit/input/prompts.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/input/visit_limits.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/support/local_screen.h"
#include "platform/screen/console.h"
#include "platform/line/uart.h"
#include "tests/input/caller_fixture.h"

namespace {

using namespace dorvex;
using input_test::CallerTest;
using input_test::count_of;

const std::string more_line = "(60 left) More: (Enter) or (Y)es, (N)o, (NS)non-stop? ";

// A caller with a page of 23 lines, in the middle of a dialogue.
class Prompts : public CallerTest {
protected:
    void SetUp() override
    {
        CallerTest::SetUp();
        connect_caller();
        keyboard_timeout = 3;  // a test that waits in vain ends
        caller_record.set_byte(UserRecord::page_length, 23);
        caller_record.set_byte(UserRecord::expert, 'N');
    }
};

TEST_F(Prompts, AFullPageAsksMore)
{
    struct Case {
        std::uint8_t page_length;
        std::int16_t lines;
        bool nonstop;
        bool asks;
        bool stops;
    };
    const Case cases[] = {
        {23, 23, false, false, false}, {23, 24, false, true, false}, {5, 500, false, false, false},
        {0, 500, false, false, false}, {6, 7, false, true, false},   {23, 24, true, false, false},
        {23, lines_nonstop, false, false, false}, {23, lines_stopped, false, false, true},
    };
    for (const Case& c : cases) {
        caller_record.set_byte(UserRecord::page_length, c.page_length);
        nonstop_mode = c.nonstop;
        line_count = c.lines;
        if (c.asks) {
            caller_types("\r");
        }
        EXPECT_EQ(page_check(), c.stops) << c.lines;
        const std::string text = sent();
        EXPECT_EQ(count_of(text, "More:"), c.asks ? 1 : 0) << c.lines;
        if (c.asks) {
            // The answer Enter: the question is erased and a new page begins.
            EXPECT_EQ(text, more_line + "\r" + std::string(more_line.size(), ' ') + "\r");
            EXPECT_EQ(line_count, 1);
        }
    }
}

TEST_F(Prompts, AnswersToMore)
{
    struct Case {
        const char* typed;
        bool stops;
        std::int16_t lines;
        const char* stacked;  // afterwards
        int askings;
    };
    const Case cases[] = {
        {"\r", false, 1, "KEEP 1", 1},
        {"y\r", false, 1, "KEEP 1", 1},
        {"ns\r", false, lines_nonstop, "KEEP 1", 1},
        {"n\r", true, lines_stopped, "KEEP 1", 1},
        {"n d\r", true, lines_stopped, "D", 1},
        {"d 5\r", true, lines_stopped, "D 5", 1},  // a command instead of an answer
        {"f x\ry\r", false, 1, "KEEP 1", 2},
        {"?\r\r", false, 1, "KEEP 1", 2},
    };
    for (const Case& c : cases) {
        stacked_commands = "KEEP 1";
        input_line = "W";
        input_error_count = 3;
        line_count = 24;
        caller_types(c.typed);
        EXPECT_EQ(page_check(), c.stops) << c.typed;
        EXPECT_EQ(line_count, c.lines) << c.typed;
        EXPECT_EQ(stacked_commands, c.stacked) << c.typed;
        EXPECT_EQ(input_line, "W") << c.typed;
        EXPECT_EQ(input_error_count, 3) << c.typed;
        EXPECT_EQ(count_of(sent(), "More:"), c.askings) << c.typed;
        if (c.stops) {
            EXPECT_TRUE(page_check()) << c.typed;  // the listing stays stopped
            EXPECT_EQ(sent(), "") << c.typed;
        }
    }
    EXPECT_FALSE(disconnect_caller);
}

TEST_F(Prompts, NonStopLetsTheRestRun)
{
    line_count = 24;
    caller_types("ns\r");
    EXPECT_FALSE(page_check());
    for (int line = 0; line < 200; ++line) {
        new_line();
        EXPECT_FALSE(page_check());
    }
    EXPECT_EQ(count_of(sent(), "More:"), 1);
}

// A bright colour on a blinking background is 15 bytes; after "More:" the
// listing goes on in it, sent whole.
TEST_F(Prompts, AListingInALongColourGoesOnInItAfterMore)
{
    graphics_mode = true;
    for (int line = 0; line < 24; ++line) {
        show_line("@XCEgold");
    }
    EXPECT_EQ(line_count, 24);
    sent();
    caller_types("\r");
    EXPECT_FALSE(page_check());
    const std::string text = sent();
    EXPECT_EQ(count_of(text, "More:"), 1);
    const std::string colour = "\x1b[0;1;33;5;41m";
    ASSERT_GE(text.size(), colour.size());
    EXPECT_EQ(text.substr(text.size() - colour.size()), colour);
}

TEST_F(Prompts, NoTimeNoticeInLocalMode)
{
    door_mode = 'K';
    line_count = 24;
    caller_types("\r");
    EXPECT_FALSE(page_check());
    const std::string text = sent();
    EXPECT_EQ(count_of(text, "More:"), 1);
    EXPECT_EQ(count_of(text, "left"), 0);
}

TEST_F(Prompts, TheTwentiethAskingEndsTheVisit)
{
    std::string questions;
    for (int i = 0; i < 30; ++i) {
        questions += "?\r";
    }
    caller_types(questions);
    input_error_count = 2;
    line_count = 24;
    EXPECT_TRUE(page_check());
    const std::string text = sent();
    EXPECT_EQ(count_of(text, "More:"), 20);
    EXPECT_EQ(count_of(text, "Excessive Input Errors!"), 1);
    EXPECT_TRUE(disconnect_caller);
    EXPECT_EQ(input_error_count, 2);
}

TEST_F(Prompts, ACallerGoneAtMoreStopsTheListing)
{
    line_count = 24;
    platform::sim_set_dcd(false);
    EXPECT_TRUE(page_check());
    EXPECT_TRUE(disconnect_caller);
    EXPECT_EQ(line_count, lines_stopped);
}

TEST_F(Prompts, AMoreStopOnAShortPage)
{
    struct Case {
        std::uint8_t page_length;
        bool asks;
    };
    for (const Case c : {Case{23, true}, Case{5, false}}) {
        caller_record.set_byte(UserRecord::page_length, c.page_length);
        line_count = 3;
        force_page_stop();
        if (c.asks) {
            caller_types("\r");
        }
        EXPECT_FALSE(page_check());
        EXPECT_EQ(count_of(sent(), "More:"), c.asks ? 1 : 0) << int{c.page_length};
    }
}

TEST_F(Prompts, AfterAFullScreenPictureTheCursorRowCounts)
{
    caller_record.set_byte(UserRecord::page_length, 10);
    struct Case {
        std::int16_t lines;
        int row;
        bool asks;
    };
    for (const Case c : {Case{3, 20, true}, Case{1, 20, false}, Case{3, 1, false}, Case{3, 8, false}, Case{3, 24, false}}) {
        platform::console_gotoxy(1, c.row);
        cursor_moved = true;
        line_count = c.lines;
        if (c.asks) {
            caller_types("\r");
        }
        EXPECT_FALSE(page_check());
        EXPECT_EQ(count_of(sent(), "More:"), c.asks ? 1 : 0) << c.lines << " " << c.row;
        if (c.asks) {
            EXPECT_FALSE(cursor_moved);  // paging follows lines again
        }
        cursor_moved = false;
    }
}

TEST_F(Prompts, NonStopSuffixOnAnyAnswer)
{
    struct Case {
        const char* typed;
        const char* stacked;
        std::int16_t lines;
    };
    const Case cases[] = {
        {"y ns\r", "Y", lines_nonstop},    {"25;ns\r", "25", lines_nonstop}, {"ns\r", "NS", 2},
        {"y nsx\r", "Y NSX", 2},           {"a ns b\r", "A NS B", 2},
    };
    for (const Case& c : cases) {
        caller_types(c.typed);
        prompt_for("Continue?", "(Enter)=yes? ");
        EXPECT_EQ(stacked_commands, c.stacked) << c.typed;
        EXPECT_EQ(line_count, c.lines) << c.typed;
    }
    EXPECT_EQ(count_of(sent(), "Continue? (Enter)=yes? "), 5);
}

TEST_F(Prompts, CtrlKInTheMiddleOfAnAnswerKeepsWhatWasTyped)
{
    // The answer is typed into stacked_commands, which the Ctrl-K empties.
    caller_types("12");
    after_ms(500, [] { caller_types("\x0b"); });
    after_ms(1000, [] { caller_types("3\r"); });
    prompt_for("Amount?", "(Enter)=none? ");
    EXPECT_EQ(stacked_commands, "123");
    EXPECT_EQ(sent(), "Amount? (Enter)=none? 12^K\r\n\rAmount? (Enter)=none? 123\r\n");
}

TEST_F(Prompts, WaitIfLinesStopsOnlyWhenSomethingWasShown)
{
    struct Case {
        std::int16_t lines;
        char expert;
        bool nonstop;
        bool asks;
    };
    const Case cases[] = {
        {1, 'N', false, false},    {2, 'N', false, true},     {999, 'N', false, true},
        {1000, 'N', false, false}, {lines_nonstop, 'N', false, false},
        {5, 'Y', false, false},    {5, 'N', true, false},
    };
    for (const Case& c : cases) {
        caller_record.set_byte(UserRecord::expert, static_cast<std::uint8_t>(c.expert));
        nonstop_mode = c.nonstop;
        line_count = c.lines;
        if (c.asks) {
            caller_types("\r");
        }
        wait_if_lines();
        EXPECT_EQ(count_of(sent(), "Press (Enter) to continue:"), c.asks ? 1 : 0) << c.lines;
    }
}

TEST_F(Prompts, WaitForEnterStopsEvenNonStop)
{
    nonstop_mode = true;
    stacked_commands = "D 5";
    input_line = "W";
    caller_types("\r");
    wait_for_enter();
    EXPECT_TRUE(stacked_commands.empty());
    EXPECT_TRUE(input_line.empty());
    EXPECT_EQ(line_count, 1);
    const std::string prompt = "Press (Enter) to continue: ";
    // The line feed before the question is part of the line that is blanked.
    EXPECT_EQ(sent(), "\r\n" + prompt + "\r" + std::string(prompt.size() + 1, ' ') + "\r");
}

TEST_F(Prompts, PromptNoneOffersEnterForNone)
{
    caller_types("\r");
    prompt_none("Comment");
    EXPECT_EQ(sent(), "Comment (Enter)=none? \r\n");
    EXPECT_TRUE(stacked_commands.empty());
}

}  // namespace
