#include "kit/door/speech.h"

#include <string>

#include "kit/board/caller_records.h"
#include "kit/board/display_settings.h"
#include "kit/output/output_core.h"
#include "kit/util/heap_text.h"
#include "kit/board/pcboard_dat.h"
#include "tests/input/caller_fixture.h"

namespace {

using namespace dorvex;
using input_test::CallerTest;

class Speech : public CallerTest {
protected:
    void SetUp() override
    {
        CallerTest::SetUp();
        connect_caller();
        graphics_mode = true;
        user_name = "JOHN DOE";
    }
};

TEST_F(Speech, SaySendsTheTextAsGivenAndShowExpandsIt)
{
    struct Case {
        const char* name;
        void (*speak)(std::string_view, LineEnd);
        std::string text;
        LineEnd end;
        std::string sent;
        int lines;  // counted for paging
    };
    const Case cases[] = {
        {"say", say, "Hi @USER@ $RED$", LineEnd::yes, "Hi @USER@ $RED$\r\n", 1},
        {"say, same line", say, "Name: ", LineEnd::no, "Name: ", 0},
        {"say, lines", say, "one\ntwo\n", LineEnd::yes, "one\r\ntwo\r\n\r\n", 3},
        {"say, long", say, std::string(300, 'x'), LineEnd::yes, std::string(300, 'x') + "\r\n", 1},
        {"say, nothing", say, "", LineEnd::yes, "\r\n", 1},
        {"show", show, "Hi @USER@ $RED$", LineEnd::yes, "Hi JOHN DOE \x1b[0;1;31m\r\n", 1},
        {"show, lines", show, "$GREEN$a\n@USER@", LineEnd::no, "\x1b[0;1;32ma\r\nJOHN DOE", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_count = 1;
        c.speak(c.text, c.end);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(line_count, 1 + c.lines);
    }
}

class Logging : public Speech {
protected:
    void SetUp() override
    {
        Speech::SetUp();
        savestr(caller_log_file, "CALLER");
        write_file("CALLER", "");
    }
};

TEST_F(Logging, LogWritesTheTextIndentedAndAsGiven)
{
    const std::string indent(6, ' ');
    log("Voted: @CLS@ $NONSTOP$");
    log(std::string(56, 'a') + "bc");
    log("");
    EXPECT_EQ(read_file("CALLER"), indent + "Voted: @CLS@ $NONSTOP$" + std::string(34, ' ') + "\r\n" +  //
                                       indent + std::string(56, 'a') + "\r\n" +                          //
                                       indent + "bc" + std::string(54, ' ') + "\r\n" +                   //
                                       std::string(62, ' ') + "\r\n");
    EXPECT_EQ(sent(), "");  // the caller sees none of it
}

TEST_F(Logging, SayAndLogTellsTheCallerInWhiteAndLogsAsGiven)
{
    say_and_log("Moved: 100 @CLS@");
    EXPECT_EQ(sent(), "\x1b[0;1;37mMoved: 100 @CLS@\r\n");
    EXPECT_EQ(read_file("CALLER"), std::string(6, ' ') + "Moved: 100 @CLS@" + std::string(40, ' ') + "\r\n");
}

}  // namespace
