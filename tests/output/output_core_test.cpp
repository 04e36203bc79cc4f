#include "kit/output/output_core.h"

#include "kit/board/caller_records.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/input/command_words.h"
#include "kit/output/colours.h"
#include "kit/serial/com_port.h"
#include "platform/screen/console.h"
#include "platform/line/uart.h"
#include "tests/kit_test.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace dorvex;
using kit_test::KitTest;

// Everything the caller is sent reaches the debug file too, text by text.
class OutputCore : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        debug_file_name = "SENT.OUT";
        open_debug_file();
    }
    std::string sent()
    {
        close_debug_file();
        std::string text = read_file("SENT.OUT");
        open_debug_file();
        return text;
    }
};

TEST_F(OutputCore, ShowLineExpandsAndCountsOneLine)
{
    graphics_mode = true;
    line_count = 4;
    show_line("$RED$Hi");
    EXPECT_EQ(sent(), "\x1b[0;1;31mHi\r\n");
    EXPECT_EQ(line_count, 5);
    EXPECT_EQ(screen_count("Hi"), 1);
}

// new_line counts within a paging band and never carries line_count into
// the next one by itself.
TEST_F(OutputCore, NewLineCountsWithinItsBand)
{
    const std::pair<std::int16_t, std::int16_t> cases[] = {
        {0, 1},       {998, 999},   {999, 999},           {lines_stopped, 1001}, {1999, 1999},
        {2000, 2001}, {8000, 8000}, {-1, -1},              {lines_nonstop, -29999},
    };
    for (const auto& [before, after] : cases) {
        line_count = before;
        new_line();
        EXPECT_EQ(line_count, after) << before;
    }
}

TEST_F(OutputCore, PutTextSendsItUnchanged)
{
    put_line("$RED$ stays");
    EXPECT_EQ(sent(), "$RED$ stays\r\n");
}

TEST_F(OutputCore, LocalCtrlKCancelsAndIsAcknowledged)
{
    platform::test_push_keys("ab\x0b");
    output_text("1");  // reads a
    output_text("2");  // reads b
    output_text("3");  // reads Ctrl-K: output is cancelled
    EXPECT_EQ(line_count, lines_ctrl_k);
    EXPECT_EQ(local_typeahead, "");  // the keys typed before it are gone
    stacked_commands = "";
    output_text("next");
    EXPECT_EQ(line_count, lines_cancelled + 1);
    const std::string text = sent();
    EXPECT_NE(text.find("^K\r\nnext"), std::string::npos) << text;
}

TEST_F(OutputCore, LocalKeysWaitInTheTypeAheadAndTheEmptyTextPollsToo)
{
    platform::test_push_keys("x\xE3y");
    output_text("");
    output_text("");
    output_text("");
    EXPECT_EQ(local_typeahead, "xy");  // 227 never enters it
    EXPECT_EQ(sent(), "");
}

TEST_F(OutputCore, FullTypeAheadDropsFurtherKeys)
{
    local_typeahead = std::string(255, 'k');
    platform::test_push_keys("z");
    output_text("");
    EXPECT_EQ(local_typeahead.size(), 255U);
    EXPECT_EQ(local_typeahead.back(), 'k');
}

TEST_F(OutputCore, BellWithTheCallerAlarmOff)
{
    pcbsys.set_text(PcbSysRecord::caller_alarm, " 0");
    const int bells = platform::console_bell_count();
    output_text("\aAttention");
    EXPECT_EQ(platform::console_bell_count(), bells);
    EXPECT_EQ(current_line, "Attention");
    EXPECT_EQ(sent(), "\aAttention");  // the caller still hears it
    pcbsys.set_text(PcbSysRecord::caller_alarm, "-1");
    output_text("\a");
    EXPECT_EQ(platform::console_bell_count(), bells + 1);
}

TEST_F(OutputCore, DisplaySwitchOffKeepsTheLocalScreenClear)
{
    pcbsys.set_text(PcbSysRecord::display, " 0");
    put_line("hidden");
    EXPECT_EQ(screen_count("hidden"), 0);
    EXPECT_EQ(sent(), "hidden\r\n");
}

// A caller at PCBoard's own console: even with a port open nothing is sent
// to it; the local screen shows the text while the display flag is on.
TEST_F(OutputCore, ALocalLoginSendsNothingToThePort)
{
    simulate_caller_on_com1();
    com_port.use_bios_driver = false;
    com_open();
    local_login = true;
    show_line("console only");
    pcbsys.set_text(PcbSysRecord::display, " 0");
    show_line("nowhere");
    com_flush();
    EXPECT_EQ(platform::sim_take_sent(), "");
    EXPECT_EQ(screen_count("console only"), 1);
    EXPECT_EQ(screen_count("nowhere"), 0);

    local_login = false;
    show_line("to the caller");
    com_flush();
    EXPECT_EQ(platform::sim_take_sent(), "to the caller\r\n");
    com_close();
}

// new_line's CR and LF, and output_line's text with its line end, whether
// they go as texts one by one or in one pass, leave every output as the
// texts one by one would: the local screen (also inside an ANSI sequence,
// and with the display switch off), current_line, the keys read on the way
// (a key or a Ctrl-K waiting comes between the texts), a bell the local
// screen rings only while the caller alarm is on, and line_count. Without the debug file, which keeps
// the texts one by one.
TEST_F(OutputCore, ALineAndItsEndLeaveEveryOutputAsTheirTexts)
{
    close_debug_file();
    struct Case {
        const char* what;
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"a plain line", [] { output_text("some text"); }},
        {"inside an ANSI sequence", [] { output_text("colour \x1b[1;3"); }},
        {"the display switch off", [] { pcbsys.set_text(PcbSysRecord::display, " 0"); output_text("dark"); }},
        {"a key waiting", [] { output_text("typed"); platform::test_push_keys("x"); }},
        {"a Ctrl-K waiting", [] { output_text("cut"); platform::test_push_keys("\x0b"); }},
        {"a Ctrl-K to acknowledge", [] { output_text("cut"); line_count = 9000; }},
        {"the caller alarm on", [] { pcbsys.set_text(PcbSysRecord::caller_alarm, "-1"); }},
    };
    struct Outputs {
        std::string screen;
        int column;
        int row;
        std::uint8_t attr;
        int bells;
        std::string line;
        std::string typeahead;
        std::int16_t count;
    };
    const auto outputs = [] {
        return Outputs{screen_text(),
                       platform::console_cursor_column(),
                       platform::console_cursor_row(),
                       platform::console_text_attr(),
                       platform::console_bell_count(),
                       std::string(current_line.view()),
                       std::string(local_typeahead.view()),
                       line_count};
    };
    // Each way against the texts one by one.
    struct Way {
        const char* what;
        std::function<void()> at_once;
        std::function<void()> one_by_one;
    };
    const auto line_end = [] {
        output_text("\r");
        output_text("\n");
    };
    const std::vector<Way> ways = {
        {"new_line", [] { new_line(); }, line_end},
        {"output_line", [] { output_line("a line of text"); },
         [&] {
             output_text("a line of text");
             line_end();
         }},
        {"output_line of a bell", [] { output_line("\aring"); },
         [&] {
             output_text("\aring");
             line_end();
         }},
        {"output_line of nothing", [] { output_line(""); },
         [&] {
             output_text("");
             line_end();
         }},
    };
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.what) + ", " + c.what);
            // The console keeps its bell count across a restart of the units.
            restart_units();
            local_login = true;
            c.before();
            int bells = platform::console_bell_count();
            way.at_once();
            Outputs one = outputs();
            one.bells -= bells;
            restart_units();
            local_login = true;
            c.before();
            bells = platform::console_bell_count();
            way.one_by_one();
            Outputs two = outputs();
            two.bells -= bells;
            two.count = static_cast<std::int16_t>(two.count + 1);  // new_line's count
            EXPECT_EQ(one.screen, two.screen);
            EXPECT_EQ(one.column, two.column);
            EXPECT_EQ(one.row, two.row);
            EXPECT_EQ(one.attr, two.attr);
            EXPECT_EQ(one.bells, two.bells);
            EXPECT_EQ(one.line, two.line);
            EXPECT_EQ(one.typeahead, two.typeahead);
            EXPECT_EQ(one.count, two.count);
        }
    }
}

TEST_F(OutputCore, EraseLineWithoutAnsi)
{
    new_line();
    output_text("Enter your name:");
    close_debug_file();
    std::filesystem::remove(path_of("SENT.OUT"));
    open_debug_file();
    erase_line(0);
    // The line feed that new_line left in current_line counts too.
    EXPECT_EQ(sent(), "\r" + std::string(17, ' ') + "\r");
    EXPECT_EQ(current_line, "");
}

TEST_F(OutputCore, EraseLineWithAnsiAndItsLimit)
{
    graphics_mode = true;
    output_text("prompt");
    erase_line(0);
    EXPECT_NE(sent().find("\r\x1b[K\x1b[0m"), std::string::npos);
    graphics_mode = false;
    current_line = std::string(200, 'c');
    close_debug_file();
    std::filesystem::remove(path_of("SENT.OUT"));
    open_debug_file();
    erase_line(100);
    EXPECT_EQ(sent(), "\r" + std::string(255, ' ') + "\r");
}

}  // namespace
