#include "kit/input/line_editor.h"

#include "kit/board/caller_records.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "platform/screen/console.h"
#include "platform/line/uart.h"
#include "tests/input/caller_fixture.h"

namespace {

using namespace dorvex;
using input_test::CallerTest;

const std::string rubout = "\b \b";

// A caller on the line, who is asked "Amount? " first.
class LineEditor : public CallerTest {
protected:
    void SetUp() override
    {
        CallerTest::SetUp();
        connect_caller();
        keyboard_timeout = 3;  // a test that waits in vain ends
        output_text("Amount? ");
        (void)sent();
    }
};

TEST_F(LineEditor, TypingEditsAndEchoes)
{
    struct Case {
        const char* name;
        std::string keys;
        std::size_t max;
        bool echo;
        bool editor_line;
        std::string buffer;
        std::string echoed;  // what the caller's screen was sent
        std::string left = {};  // typed but not read
    };
    const Case cases[] = {
        {"backspace", "AB\bC\r", 20, true, false, "AC", "AB" + rubout + "C"},
        {"delete on empty", "\x7f\r", 20, true, false, "", ""},
        {"tab after 3", "abc\t\r", 20, true, false, "abc ", "abc "},
        {"tab after 4", "abcd\t\r", 20, true, false, "abcd    ", "abcd    "},
        {"tab at the end", "abcde\t\r", 6, true, false, "abcde ", "abcde "},
        {"password", "secret\r", 20, false, false, "secret", "......"},
        {"escape", "abc\x1b\r", 20, true, false, "", "abc" + rubout + rubout + rubout},
        {"line full", "abcd\r", 3, true, false, "abc", "abc\a\x18\b \b"},
        {"full editor line", "0123456789X", 10, true, true, "0123456789", "0123456789", "X"},
        {"line drawing", "\xC8\r", 20, true, false, "\xC8", "\xC8"},
        {"refused silently", "\x82\xE0\r", 20, true, false, "", ""},
        {"line feed ignored", "a\nb\r", 20, true, false, "ab", "ab"},
        {"refused control key", "\x01x\r", 20, true, false, "x", "\x18\x18\x18\b\b\b   \b\b\bx"},
    };
    for (const Case& c : cases) {
        caller_types(c.keys);
        BoundedString<255> buffer;
        edit_line(buffer, c.max, c.echo, c.editor_line);
        EXPECT_EQ(buffer, c.buffer) << c.name;
        EXPECT_EQ(sent(), c.echoed) << c.name;
        EXPECT_EQ(current_line, "Amount? " + (c.echo ? c.buffer : std::string(c.buffer.size(), '.'))) << c.name;
        std::string left;
        while (com_char_ready()) {
            left.push_back(static_cast<char>(com_receive()));
        }
        EXPECT_EQ(left, c.left) << c.name;
        current_line = "Amount? ";
    }
}

TEST_F(LineEditor, CharacterFilterAndItsSwitch)
{
    struct Case {
        int key;
        bool allowed;
    };
    const Case cases[] = {{0, false},   {7, false},   {8, true},    {9, true},    {10, false},  {12, false},
                          {13, true},   {14, false},  {26, false},  {27, true},   {28, true},   {29, true},
                          {30, false},  {31, true},   {32, true},   {126, true},  {127, true},  {128, false},
                          {130, false}, {168, false}, {169, true},  {200, true},  {223, true},  {224, false},
                          {246, false}, {247, true},  {250, true},  {251, false}, {255, false}};
    for (const Case c : cases) {
        const auto key = static_cast<std::uint8_t>(c.key);
        EXPECT_EQ(char_allowed(key), c.allowed ? key : 0) << c.key;
    }
    char_filter_off = true;
    for (const Case c : cases) {
        EXPECT_EQ(char_allowed(static_cast<std::uint8_t>(c.key)), c.key) << c.key;
    }
    caller_types("\x82\r");
    BoundedString<255> buffer;
    input_text(buffer, 20);
    EXPECT_EQ(buffer, "\x82");
}

TEST_F(LineEditor, EscapeIsACharacterOnAnEditorLineWhenAllowed)
{
    allow_escape_codes = true;
    caller_types("a\x1b\r");
    BoundedString<255> buffer;
    edit_line(buffer, 20, true, true);
    EXPECT_EQ(buffer, "a\x1b");
    caller_types("a\x1b\r");
    input_text(buffer, 20);  // not an editor line: escape still clears
    EXPECT_EQ(buffer, "");
}

TEST_F(LineEditor, InputTextStartsEmptyButEditLineKeepsTheBuffer)
{
    BoundedString<255> buffer = "12";
    caller_types("3\r");
    edit_line(buffer, 20, true, false);
    EXPECT_EQ(buffer, "123");
    EXPECT_EQ(sent(), "123");  // what was there is shown first
    caller_types("4\r");
    input_text(buffer, 20);
    EXPECT_EQ(buffer, "4");
}

TEST_F(LineEditor, CtrlKRedrawsThePromptAndTheAnswerSoFar)
{
    // From the caller the serial driver cancels on receipt; from the sysop's
    // keyboard the editor does. Either way "^K" comes once, and the keys the
    // caller typed ahead of the Ctrl-K go with it.
    for (const bool from_caller : {true, false}) {
        caller_types("12");
        after_ms(500, [from_caller] {
            caller_types(from_caller ? "zz\x0b" : "zz");
            if (!from_caller) {
                platform::test_push_keys("\x0b");
            }
        });
        after_ms(1000, [] { caller_types("3\r"); });
        BoundedString<255> buffer;
        input_text(buffer, 20);
        EXPECT_EQ(buffer, "123") << from_caller;
        const std::string text = sent();
        EXPECT_EQ(text, "12^K\r\n\rAmount? 123") << from_caller;
        EXPECT_EQ(current_line, "Amount? 123") << from_caller;
        EXPECT_EQ(line_count, 1) << from_caller;
        current_line = "Amount? ";
    }
}

TEST_F(LineEditor, ARedrawOfAPasswordShowsDotsAgain)
{
    caller_types("se");
    after_ms(500, [] { caller_types("\x0b"); });
    after_ms(1000, [] { caller_types("cret\r"); });
    BoundedString<255> buffer;
    edit_line(buffer, 20, false, false);
    EXPECT_EQ(buffer, "secret");
    const std::string text = sent();
    EXPECT_EQ(text, "..^K\r\n\rAmount? ......") << text;
    EXPECT_EQ(current_line, "Amount? ......");
}

TEST_F(LineEditor, ACtrlKBeforeTheQuestionRedrawsFirst)
{
    line_count = lines_ctrl_k;  // nothing was written since it came
    local_typeahead = "lost";   // the sysop's keys go with the redraw
    caller_types("y\r");
    BoundedString<255> buffer;
    input_text(buffer, 20);
    EXPECT_EQ(buffer, "y");
    EXPECT_EQ(sent(), "^K\r\n\rAmount? y");
}

TEST_F(LineEditor, ATimeWarningMidAnswerRedrawsWithoutCtrlK)
{
    pcbsys.set_int16(PcbSysRecord::time_allowed, 5);  // 4 minutes left from 10:01 on
    caller_types("12");
    after_ms(61'000, [] { caller_types("3\r"); });
    BoundedString<255> buffer;
    input_text(buffer, 20);
    EXPECT_EQ(buffer, "123");
    EXPECT_EQ(sent(), "123\r" + std::string(11, ' ') + "\rWarning: Automatic disconnect in (4) minutes! \r\n\a\rAmount? 123");
}

TEST_F(LineEditor, TheEchoWrapsWithTheLocalScreen)
{
    platform::console_gotoxy(80, 5);
    caller_types("a\r");
    BoundedString<255> buffer;
    input_text(buffer, 20);
    EXPECT_EQ(buffer, "a");
    EXPECT_EQ(sent(), "\r\na");
}

TEST_F(LineEditor, CarrierLossGivesTheCallerGoneMarker)
{
    caller_types("ab");
    after_ms(500, [] { platform::sim_set_dcd(false); });
    BoundedString<255> buffer;
    input_text(buffer, 20);
    EXPECT_EQ(buffer, "\343");
    EXPECT_TRUE(disconnect_caller);
    // Once the caller is gone, every later line comes back at once the same way.
    input_text(buffer, 20);
    EXPECT_EQ(buffer, caller_gone_marker);
}

}  // namespace
