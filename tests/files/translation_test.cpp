#include "kit/sysop/translation.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/input/prompts.h"
#include "kit/output/output_core.h"
#include "kit/support/line_reader.h"
#include "kit/util/heap_text.h"
#include "platform/host/environment.h"
#include "platform/dos/exec.h"
#include "tests/files/files_fixture.h"

namespace {

using namespace dorvex;
using files_test::count_of;
using files_test::FilesTest;

class Translation : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        savestr(file_security_file, "FSEC");
        write_file("FSEC", "");
        write_file("BULLETIN", "Today's bulletin\r\n");
        platform::set_test_env("NOSAVE", "1");
        platform::use_test_exec();
    }
    static std::string translated(std::string_view answer)
    {
        stacked_commands = answer;
        xlat("VEXXMORE");
        return stacked_commands.str();
    }
};

TEST_F(Translation, TheFirstLineForTheCallersLevelWins)
{
    write_file("VEXXMORE", "; the board's own words\r\n"
                           "10 BULL DISP-BULLETIN\r\n"
                           "10 X Y ; a note\r\n"
                           "0 lower LOW\r\n"
                           "5 TWO FIRST ONE\r\n"
                           "0 TWO SECOND\r\n"
                           "   \r\n"
                           "ALL THREE   third  \r\n");
    struct Case {
        std::uint16_t security;
        const char* answer;
        const char* after;
        bool bulletin;
    };
    const Case cases[] = {
        {10, "BULL N", "N", true}, {20, "BULL", "", true}, {5, "BULL N", "BULL N", false},
        {10, "X", "Y", false},     {10, "X;N", "Y N", false}, {9, "X", "X", false},  {0, "LOWER", "LOWER", false},
        {10, "TWO", "FIRST ONE", false}, {3, "TWO 7", "SECOND 7", false}, {0, "THREE", "third", false},
        {0, "", "", false},        {0, "ZZZ A", "ZZZ A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        security_level = c.security;
        EXPECT_EQ(translated(c.answer), c.after);
        EXPECT_EQ(count_of(sent(), "Today's bulletin"), c.bulletin ? 1 : 0);
    }
    EXPECT_EQ(comment_char, ';');  // for the rest of the run
}

TEST_F(Translation, NoTableOrAnEmptyNameChangesNothing)
{
    EXPECT_EQ(translated("X Y"), "X Y");
    write_file("VEXXMORE", "0 X Z\r\n");
    stacked_commands = "X Y";
    xlat("");
    EXPECT_EQ(stacked_commands, "X Y");
    EXPECT_EQ(comment_char, '#');  // no table was opened
}

TEST_F(Translation, TheLanguageTableReplacesTheOther)
{
    write_file("VEXXMORE", "0 HELLO HI\r\n0 BYE CIAO\r\n");
    write_file("VEXXMORE.SPA", "0 HELLO HOLA\r\n");
    language_text = ".SPA";
    EXPECT_EQ(translated("HELLO"), "HOLA");
    EXPECT_EQ(translated("BYE"), "BYE");  // only VEXXMORE.SPA is read
    language_text = "";
    EXPECT_EQ(translated("BYE"), "CIAO");
}

TEST_F(Translation, EachTranslationLeavesOneTraceLine)
{
    write_file("VEXXMORE", "0 X Y Z\r\n");
    EXPECT_EQ(translated("X 1 2"), "Y Z 1 2");
    EXPECT_EQ(translated("W"), "W");
    EXPECT_EQ(sent(), "[xlat: from=X to=Y Z 1 2]\r\n");
}

TEST_F(Translation, DisplayRequestAtMore)
{
    write_file("VEXXMORE", "10 BULL DISP-BULLETIN\r\n0 NOPE DISP-NOFILE REST\r\n");
    security_level = 10;
    caller_record.set_byte(UserRecord::page_length, 10);
    line_count = 11;
    caller_types("bull n\r");
    EXPECT_TRUE(page_check());  // N stopped the listing
    const std::string text = sent();
    EXPECT_EQ(count_of(text, "Today's bulletin\r\n"), 1);
    EXPECT_EQ(count_of(text, "More:"), 1);

    line_count = 1;
    EXPECT_EQ(translated("NOPE"), "REST");
    EXPECT_EQ(count_of(sent(), "Rejected DISP request: NOFILE\r\n"), 1);
    EXPECT_EQ(count_of(caller_log(), "      Rejected DISP request: NOFILE"), 1);
}

TEST_F(Translation, AStoppedDisplayWaitsForEnter)
{
    std::string bulletin;
    for (int i = 1; i <= 30; ++i) {
        bulletin += "B" + std::to_string(i) + "\r\n";
    }
    write_file("BULLETIN", bulletin);
    write_file("VEXXMORE", "0 BULL DISP-BULLETIN AFTER\r\n");
    caller_record.set_byte(UserRecord::page_length, 10);
    line_count = 1;
    caller_types("n\rnext\r");  // N at the bulletin's "More:", then an answer at the wait
    EXPECT_EQ(translated("BULL"), "AFTER NEXT");
    const std::string text = sent();
    EXPECT_EQ(text.find("B11"), std::string::npos);
    EXPECT_EQ(count_of(text, "Press (Enter) to continue:"), 1);
}

TEST_F(Translation, ExecRunsTheCommandWithTheCallersWordsAsArguments)
{
    build_door_file_names();
    debug_file_name = "SENT.OUT";
    write_file("VEXXMORE", "20 DOOR EXEC-RUNDOOR $NAME$ /X\r\n");
    security_level = 20;
    user_name = "JOHN DOE";
    write_file("$DOOR.CMD", "Q\r\n");
    EXPECT_TRUE(file_exists("$DOOR.CMD"));
    EXPECT_EQ(translated("DOOR A<B C|D E>F;G"), "/ Q");
    ASSERT_EQ(platform::test_command_runs().size(), 1U);
    EXPECT_EQ(platform::test_command_runs()[0].tail,
              "/c RUNDOOR \"${DORVEX_VALUE1}\" /X \"${DORVEX_WORD1}\" \"${DORVEX_WORD2}\" \"${DORVEX_WORD3}\"");
    const platform::CommandValues values = {
        {"DORVEX_VALUE1", "JOHN DOE"}, {"DORVEX_WORD1", "AB"}, {"DORVEX_WORD2", "CD"}, {"DORVEX_WORD3", "EF;G"}};
    EXPECT_EQ(platform::test_command_runs()[0].values, values);

    // Too long for DOS: refused, and the answer is still "/".
    write_file("VEXXMORE", "20 DOOR EXEC-RUN\r\n20 SHORT EXEC-RUN $NONSTOP$$NONSTOP$\r\n");
    const std::string words = std::string(90, 'a') + " " + std::string(100, 'b');
    EXPECT_EQ(translated("DOOR " + words), "/");
    EXPECT_EQ(platform::test_command_runs().size(), 1U);
    EXPECT_EQ(count_of(sent(), "WARNING: COMMAND LINE TOO LONG!"), 1);

    // The command and the words together are cut to 128 characters before
    // the macros shorten them.
    EXPECT_EQ(translated("SHORT " + words), "/");
    ASSERT_EQ(platform::test_command_runs().size(), 2U);
    EXPECT_EQ(platform::test_command_runs()[1].tail, "/c RUN  \"${DORVEX_WORD1}\" \"${DORVEX_WORD2}\"");
    const platform::CommandValues words_cut = {{"DORVEX_WORD1", std::string(90, 'a')},
                                               {"DORVEX_WORD2", std::string(9, 'b')}};
    EXPECT_EQ(platform::test_command_runs()[1].values, words_cut);

    // A name inside the table line's own double quotes stays inside them.
    write_file("VEXXMORE", "20 HELLO EXEC-echo \"hello $NAME$\"\r\n");
    EXPECT_EQ(translated("HELLO $(X)"), "/");
    ASSERT_EQ(platform::test_command_runs().size(), 3U);
    EXPECT_EQ(platform::test_command_runs()[2].tail, "/c echo \"hello ${DORVEX_VALUE1}\" \"${DORVEX_WORD1}\"");
    EXPECT_EQ(platform::test_command_runs()[2].values[1].second, "$(X)");
}

}  // namespace

// A file a request shows, or a DOS command's macros, may stop at @WAIT@,
// whose answer may be the same request again: past the limit the request
// is refused with a line, and every level above it goes on to its end.
TEST_F(Translation, RequestsNestOnlySoDeep)
{
    write_file("LOOP", "@WAIT@shown\r\n");
    write_file("VEXXMORE", "0 L DISP-LOOP\r\n0 E EXEC-PROG @WAIT@\r\n");
    // xlat itself is not inside a prompt's answer: depth 0 to the limit run.
    const int runs = answer_depth_limit + 1;
    for (const char* request : {"L", "E"}) {
        SCOPED_TRACE(request);
        std::string keys;
        for (int i = 0; i < runs; ++i) {
            keys += std::string(request) + "\r";
        }
        caller_types(keys);
        (void)translated(request);
        const std::string text = sent();

        const std::string refused = std::string("Refused nested request: ") +
                                    (request[0] == 'L' ? "DISP-LOOP" : "EXEC-PROG @WAIT@");
        EXPECT_EQ(count_of(text, refused), 1);
        EXPECT_EQ(count_of(caller_log(), "      " + refused), 1);
        EXPECT_EQ(count_of(text, "Press (Enter) to continue:"), runs);
        EXPECT_EQ(count_of(text, "shown"), request[0] == 'L' ? runs : 0);
        EXPECT_EQ(answer_depth, 0);
        write_file("CALLER", "");
    }
    EXPECT_EQ(platform::test_command_runs().size(), static_cast<std::size_t>(runs));
}

// "?" at "More:" shows the help, which may stop at "More:" again.
TEST_F(Translation, HelpAtMoreNestsOnlySoDeep)
{
    std::string help;
    for (int i = 1; i <= 12; ++i) {
        help += "H" + std::to_string(i) + "\r\n";
    }
    write_file("VEXMORE", help);
    caller_record.set_byte(UserRecord::page_length, 10);
    std::string keys;
    for (int i = 0; i < answer_depth_limit + 3; ++i) {
        keys += "?\r";
    }
    caller_types(keys + "n\r");
    line_count = 11;
    (void)page_check();
    const std::string text = sent();
    // Each "?" past the limit is refused where it was typed, and that
    // "More:" asks again.
    EXPECT_EQ(count_of(text, "Refused nested request: ? VEXMORE"), 3);
    EXPECT_EQ(count_of(text, "H2\r\n"), answer_depth_limit);
    EXPECT_EQ(answer_depth, 0);
}
