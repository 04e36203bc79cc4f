#include "kit/door/questions.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/display_settings.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/door/visit.h"
#include "kit/output/output_core.h"
#include "kit/util/kit_states.h"
#include "platform/screen/console.h"
#include "platform/line/uart.h"
#include "tests/input/caller_fixture.h"

namespace {

using namespace dorvex;
using input_test::CallerTest;
using input_test::count_of;

// A caller on the line, without ANSI graphics (so no colour sequences), and
// an inactivity limit of a minute, so a question nobody answers ends.
class Questions : public CallerTest {
protected:
    void SetUp() override
    {
        CallerTest::SetUp();
        connect_caller();
        keyboard_timeout = 1;
    }

    // How a question ends when nobody answers it: the caller hangs up, or
    // lets the inactivity limit run out. Either way CallerGone, and the
    // kit's own message for it.
    template <typename Question>
    void expect_gone(const char* name, Question question)
    {
        struct Ending {
            const char* how;
            bool hang_up;
            const char* message;
        };
        for (const Ending& ending : {Ending{"hang-up", true, "Carrier Lost ..."},
                                     Ending{"time-out", false, "Keyboard Time Expired!"}}) {
            SCOPED_TRACE(std::string(name) + ", " + ending.how);
            disconnect_caller = false;
            platform::sim_set_dcd(true);
            if (ending.hang_up) {
                after_ms(500, [] { platform::sim_set_dcd(false); });
            }
            EXPECT_THROW(question(), CallerGone);
            EXPECT_TRUE(disconnect_caller);
            EXPECT_EQ(count_of(sent(), ending.message), 1);
            // Once gone, a question throws at once and sends nothing.
            EXPECT_THROW(question(), CallerGone);
            EXPECT_EQ(sent(), "");
        }
    }
};

TEST_F(Questions, AskLineGivesTheLineAsTyped)
{
    struct Case {
        const char* name;
        const char* typed;
        std::size_t max;
        AskOptions options;
        const char* answer;
        std::string echo;  // what the caller was sent
    };
    const Case cases[] = {
        {"case kept", "John q. Public\r", 40, {}, "John q. Public", "Name? John q. Public\r\n"},
        {"upper-cased", "blue\r", 40, {.upper_case = true}, "BLUE", "Name? blue\r\n"},
        {"hidden", "secret\r", 40, {.hidden = true}, "secret", "Name? ......\r\n"},
        {"with a hint", "\r", 40, {.hint = "(Enter)=none? "}, "", "Name? (Enter)=none? \r\n"},
        {"full line", "abcd\r", 3, {}, "abc", "Name? abc\a\x18\b \b\r\n"},
        {"max 0 is 1", "ab\r", 0, {}, "a", "Name? a\a\x18\b \b\r\n"},
        {"macros stay text", "@CLS@ $RED$\r", 40, {}, "@CLS@ $RED$", "Name? @CLS@ $RED$\r\n"},
        {"a blank answer", "  \r", 40, {}, "  ", "Name?   \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caller_types(c.typed);
        EXPECT_EQ(ask_line("Name?", c.max, c.options), c.answer);
        EXPECT_EQ(sent(), c.echo);
    }
    expect_gone("ask_line", [] { (void)ask_line("Name?"); });
}

TEST_F(Questions, AskNumberAsksAgainUntilTheAnswerIsInRange)
{
    struct Case {
        const char* typed;
        std::int32_t lowest;
        std::int32_t highest;
        std::optional<std::int32_t> answer;
        int refusals;
    };
    const Case cases[] = {
        {"12\r", 1, 20, 12, 0},
        {" 7 \r", 1, 20, 7, 0},
        {"\r", 1, 20, std::nullopt, 0},
        {"abc\r21\r0\r20\r", 1, 20, 20, 3},
        {"-5\r", -5, 5, -5, 0},
        {"99999999999\r3\r", 1, 5, 3, 1},
        {"4x\r\r", 1, 5, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        caller_types(c.typed);
        EXPECT_EQ(ask_number("How many?", c.lowest, c.highest), c.answer);
        const std::string text = sent();
        const std::string range = std::to_string(c.lowest) + "-" + std::to_string(c.highest);
        EXPECT_EQ(count_of(text, "How many? (" + range + ")? "), c.refusals + 1) << text;
        EXPECT_EQ(count_of(text, "Please answer with a number from " + std::to_string(c.lowest) + " to " +
                                     std::to_string(c.highest) + ".\r\n"),
                  c.refusals);
    }
    caller_types("3\r");
    EXPECT_EQ(ask_number("Seats?", 1, 9, {.hint = "(Enter)=none? "}), 3);
    EXPECT_EQ(sent(), "Seats? (Enter)=none? 3\r\n");
    expect_gone("ask_number", [] { (void)ask_number("How many?", 1, 2); });
}

TEST_F(Questions, AskYesNoTakesOneKey)
{
    struct Case {
        const char* typed;
        bool default_answer;
        bool answer;
        const char* echo;
    };
    const Case cases[] = {
        {"y", false, true, "Sure? (y/N)? Yes\r\n"},
        {"N", true, false, "Sure? (Y/n)? No\r\n"},
        {"\r", true, true, "Sure? (Y/n)? Yes\r\n"},
        {"\r", false, false, "Sure? (y/N)? No\r\n"},
        {"x7 Y", false, true, "Sure? (y/N)? Yes\r\n"},  // other keys are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        caller_types(c.typed);
        EXPECT_EQ(ask_yes_no("Sure?", c.default_answer), c.answer);
        EXPECT_EQ(sent(), c.echo);
    }
    expect_gone("ask_yes_no", [] { (void)ask_yes_no("Sure?", true); });
}

TEST_F(Questions, AskKeyGivesOneKeyWithoutEcho)
{
    caller_types("xy");
    EXPECT_EQ(ask_key("Press a key"), 'x');
    EXPECT_EQ(sent(), "Press a key ");
    EXPECT_EQ(ask_key(), 'y');
    EXPECT_EQ(sent(), "");
    // The sysop's key at the console counts as the caller's; a Ctrl-K only
    // cancels output.
    platform::test_push_keys("\x0bs");
    EXPECT_EQ(ask_key(), 's');
    expect_gone("ask_key", [] { (void)ask_key(); });
}

TEST_F(Questions, MenuShowsItsChoicesAndTakesAHotKey)
{
    const std::vector<MenuChoice> choices = {{'V', "Vote"}, {'R', "See the results"}, {'Q', "Quit"}};
    caller_types("zr");
    EXPECT_EQ(menu("Voting booth", choices), 'R');
    EXPECT_EQ(sent(), "Voting booth\r\n"
                      "   (V)  Vote\r\n"
                      "   (R)  See the results\r\n"
                      "   (Q)  Quit\r\n"
                      "Your choice? R\r\n");
    caller_types("2");
    EXPECT_EQ(menu("", {{'1', "One"}, {'2', "Two"}}, "Which?"), '2');
    EXPECT_EQ(sent(), "   (1)  One\r\n   (2)  Two\r\nWhich? 2\r\n");
    expect_gone("menu", [&choices] { (void)menu("Voting booth", choices); });
}

TEST_F(Questions, PromptsTakeTheBoardsColoursWithGraphics)
{
    graphics_mode = true;
    caller_types("ok\r");
    EXPECT_EQ(ask_line("Name?", 10, {.hint = "(Enter)=none? "}), "ok");
    // Yellow prompt, green hint, then the answer in the board's default
    // colour (the line editor sends it before each key), as the kit's own
    // prompts.
    EXPECT_EQ(sent(), "\x1b[0;1;33mName? \x1b[0;1;32m(Enter)=none? \x1b[0m\x1b[0mo\x1b[0mk\x1b[0m\r\n");
    // Without a hint, no hint colour; the time in front, as the board's
    // command prompts show it.
    caller_types("x\r");
    EXPECT_EQ(ask_line("Command?", 10, {.time_left = true}), "x");
    EXPECT_EQ(sent(), "\x1b[0;1;33m(\x1b[0;1;32m0 used, \x1b[0;1;31m60 left\x1b[0;1;33m) "
                      "\x1b[0;1;33mCommand? \x1b[0m\x1b[0mx\x1b[0m\r\n");
}

// Several answers at one prompt: ask_word asks only when no word waits.
TEST_F(Questions, AskWordTakesTheWordsTypedAheadBeforeItAsks)
{
    struct Case {
        const char* name;
        const char* ahead;  // words given with type_ahead, before anything is asked
        const char* typed;
        AskOptions options;
        std::vector<std::string> words;  // what ask_word gives, call by call
        const char* echo;
    };
    const Case cases[] = {
        {"one line, three answers", "", "d 100,q\r", {.upper_case = true}, {"D", "100", "Q"},
         "Command? d 100,q\r\n"},
        {"case kept", "", "Blue sky\r", {}, {"Blue", "sky"}, "Command? Blue sky\r\n"},
        {"a door's parameters", "w;20 x", "", {.upper_case = true}, {"w", "20", "x"}, ""},
        {"then asked again", "Q", "v\r", {}, {"Q", "v"}, "Command? v\r\n"},
        {"Enter alone", "", "\r", {}, {""}, "Command? \r\n"},
        {"with a hint", "", "2\r", {.hint = "(Enter)=none? "}, {"2"}, "Command? (Enter)=none? 2\r\n"},
        {"hidden", "", "pw\r", {.hidden = true}, {"pw"}, "Command? ..\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type_ahead(c.ahead);
        caller_types(c.typed);
        for (const std::string& word : c.words) {
            EXPECT_EQ(ask_word("Command?", c.options), word);
        }
        EXPECT_FALSE(words_waiting());
        EXPECT_EQ(sent(), c.echo);
    }
}

// ask_words reads a whole line to be taken word by word: blanks alone are
// still something typed, and a closing NS switches paging off.
TEST_F(Questions, AskWordsLeavesTheLineToBeTakenWordByWord)
{
    struct Case {
        const char* typed;
        bool waiting;  // words_waiting() after the question
        std::vector<std::string> words;
        bool nonstop;
    };
    const Case cases[] = {
        {"   \r", true, {""}, false},
        {";\r", true, {""}, false},
        {"\r", false, {}, false},
        {"list ns\r", true, {"list"}, true},
        {"L;NS\r", true, {"L"}, true},
        {"x ns y\r", true, {"x", "ns", "y"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        line_count = 1;
        caller_types(c.typed);
        ask_words("Command?");
        EXPECT_EQ(words_waiting(), c.waiting);
        for (const std::string& word : c.words) {
            EXPECT_EQ(next_word(), word);
        }
        EXPECT_FALSE(words_waiting());
        EXPECT_EQ(line_count == lines_nonstop, c.nonstop);
        (void)sent();
    }
    EXPECT_EQ(next_word(), "");  // nothing left: nothing taken
}

// An answer cut short by the caller's going counts as typed so far, as the
// board's own prompts take it; a line lost with the carrier leaves nothing.
// Either way the next question throws, and sends nothing.
TEST_F(Questions, AWordQuestionCutShortKeepsWhatWasTyped)
{
    struct Case {
        const char* name;
        std::function<void()> ending;
        const char* word;
        const char* message;  // sent to the caller once
    };
    const Case cases[] = {
        {"the sysop's F8", [] { platform::test_push_keys(std::string("\0\x42", 2)); }, "50", "Amount? 50\r\n"},
        {"hang-up", [] { platform::sim_set_dcd(false); }, "", "Carrier Lost ..."},
        {"time-out", nullptr, "", "Keyboard Time Expired!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disconnect_caller = false;
        platform::sim_set_dcd(true);
        caller_types("50");
        if (c.ending) {
            after_ms(1000, c.ending);
        }
        EXPECT_EQ(ask_word("Amount?"), c.word);
        EXPECT_TRUE(caller_gone());
        EXPECT_EQ(count_of(sent(), c.message), 1);
        type_ahead("Q");
        EXPECT_THROW((void)ask_word("Amount?"), CallerGone);
        EXPECT_THROW(ask_words("Command?"), CallerGone);
        EXPECT_EQ(sent(), "");
        EXPECT_EQ(next_word(), "Q");  // what waits is still there to look at
    }
}

}  // namespace
