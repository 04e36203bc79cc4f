#include "kit/sysop/sysop_chat.h"

#include "kit/board/caller_records.h"
#include "kit/board/fatal_error.h"
#include "kit/board/time_limits.h"
#include "kit/input/key_input.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/sysop/sysop_keys.h"
#include "platform/screen/console.h"
#include "platform/line/uart.h"
#include "tests/sysop/sysop_fixture.h"

namespace {

using namespace dorvex;
using input_test::count_of;

constexpr std::uint8_t f10 = 0x44;
const std::string esc = "\x1b";

class SysopChat : public sysop_test::OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        connect_caller();
        // A chat that fails to end on its own ends here, with the carrier,
        // rather than hanging the test.
        platform::sim_set_dcd_after(600000, false);
        (void)sent();
    }

    // What the chat sent the caller between its opening and closing lines.
    std::string chat_text()
    {
        const std::string all = sent();
        const std::size_t opening = all.find("Sysop CHAT active at ");
        const std::size_t from = opening == std::string::npos ? opening : all.find("\r\n", opening);
        const std::size_t closing = all.rfind("Sysop CHAT ended");
        // The chat's last line end comes right before the closing line (and
        // its colour).
        const std::size_t to = closing == std::string::npos ? closing : all.rfind("\r\n", closing);
        if (from == std::string::npos || to == std::string::npos || to < from + 2) {
            ADD_FAILURE() << "no chat in: " << all;
            return {};
        }
        return all.substr(from + 2, to - from - 2);
    }
};

TEST_F(SysopChat, SysopTypesToTheCallerAndEndsWithEsc)
{
    pcbsys.set_text(PcbSysRecord::display, " 0");
    platform::test_log_copy().clear();
    platform::test_push_keys("Hi there\r" + esc);
    dispatch_sysop_key(f10);
    const std::string all = sent();
    EXPECT_NE(all.find("Hi there\r\n"), std::string::npos);
    EXPECT_EQ(all.find("Press (ESC)"), std::string::npos);  // the sysop's own hint
    EXPECT_NE(platform::test_log_copy().find("Press (ESC) to exit chat mode.  "), std::string::npos);
    const std::string log = caller_log();
    EXPECT_LT(log.find("      Sysop CHAT active at 10:00"), log.find("      Sysop CHAT ended at 10:00"));
    EXPECT_FALSE(chat_active);
    EXPECT_EQ(pcbsys.text(PcbSysRecord::display), "-1");  // stays on after the chat
    EXPECT_EQ(activity_code, '7');
    EXPECT_EQ(line_count, lines_cancelled);  // F10 ends with the listing cancelled
    EXPECT_EQ(screen_count("Hi there"), 1);
}

TEST_F(SysopChat, EachSideTypesInItsColourAndOnlyTheSysopsEscEnds)
{
    graphics_mode = true;
    caller_types("a" + esc + "b");
    after_ms(2000, [] { platform::test_push_keys("s" + esc); });
    sysop_chat();
    const std::string white(colour_of(7));
    const std::string green(colour_of(2));
    EXPECT_EQ(chat_text(), white + "a" + white + white + "b" + green + "s" + green);
}

TEST_F(SysopChat, KeysTheSysopTypedAheadAreTheSysops)
{
    graphics_mode = true;
    key_from_caller = 1;  // the last key came from the caller
    local_typeahead = "s" + esc;
    sysop_chat();
    const std::string green(colour_of(2));
    EXPECT_EQ(chat_text(), green + "s" + green);
    EXPECT_FALSE(chat_active);
}

TEST_F(SysopChat, LinesWrapAtWordsAndAtColumn78)
{
    struct Case {
        std::string typed;
        std::string shown;
    };
    const Case cases[] = {
        // A word that begins beyond column 68 goes to the next line.
        {std::string(68, 'a') + " b", std::string(68, 'a') + " \r\nb"},
        {std::string(66, 'a') + " b", std::string(66, 'a') + " b"},
        // A run without blanks fills columns 1 to 78.
        {std::string(80, 'x'), std::string(78, 'x') + "\r\nxx"},
        // A blank at column 79 is a line end.
        {std::string(78, 'a') + " c", std::string(78, 'a') + "\r\nc"},
        // Backspace at column 1 does nothing; elsewhere it rubs out.
        {"\bab\x7f", "ab\b \b"},
        // Line feeds, Ctrl-Z and ESC from the caller show nothing.
        {"\n\x1a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        caller_types(c.typed);
        after_ms(20000, [] { platform::test_push_keys(esc); });
        sysop_chat();
        EXPECT_EQ(chat_text(), c.shown);
    }
}

TEST_F(SysopChat, F10DuringAChatStartsNoSecondChat)
{
    platform::test_push_keys(sysop_test::extended_key(f10));
    after_ms(1000, [] { platform::test_push_keys("x" + esc); });
    dispatch_sysop_key(f10);
    EXPECT_EQ(count_of(caller_log(), "Sysop CHAT active"), 1);
    EXPECT_EQ(count_of(caller_log(), "Sysop CHAT ended"), 1);
    EXPECT_FALSE(chat_active);
}

TEST_F(SysopChat, TheCallerGoneEndsTheChatWithItsLogLine)
{
    caller_types("bye");
    platform::sim_set_dcd_after(5000, false);
    sysop_chat();
    EXPECT_TRUE(disconnect_caller);
    EXPECT_FALSE(chat_active);
    const std::string log = caller_log();
    EXPECT_LT(log.find("Sysop CHAT active"), log.find("Sysop CHAT ended"));
    EXPECT_NE(sent().find("bye"), std::string::npos);
}

TEST_F(SysopChat, TheTimeLimitWaitsWhileTheChatRuns)
{
    pcbsys.set_int16(PcbSysRecord::time_allowed, 1);
    after_ms(150000, [] { platform::test_push_keys(esc); });
    sysop_chat();
    EXPECT_FALSE(disconnect_caller);
    EXPECT_LT(time_left(), 0);
}

}  // namespace
