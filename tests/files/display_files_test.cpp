#include "kit/files/display_files.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/door_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/support/dos_memory.h"
#include "kit/util/heap_text.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "tests/files/files_fixture.h"

namespace {

using namespace dorvex;
using files_test::count_of;
using files_test::FilesTest;

class DisplayFiles : public FilesTest {};

TEST_F(DisplayFiles, LinesAsTheyReachTheCaller)
{
    struct Case {
        const char* name;
        std::string file;
        bool graphics;
        std::string shown;
    };
    const std::string red = "\x1b[0;1;31m";
    const Case cases[] = {
        {"lines", "One\r\nTwo\r\n", false, "One\r\nTwo\r\n"},
        {"bare line feeds", "One\nTwo\n", false, "One\r\nTwo\r\n"},
        {"no final line feed", "One\r\nTwo", false, "One\r\nTwo"},
        {"Ctrl-Z ends the text", "One\r\nTwo\x1AThree\r\n", false, "One\r\nTwo"},
        {"macros per line", "$RED$Hi $FIRST$\r\n", true, "\x1b[0m" + red + "Hi JOHN\r\n"},
        {"@X code", "@X1FHi\r\n", true, "\x1b[0m\x1b[0;1;44mHi\r\n"},
        {"@X code that is no colour", "A@XZZB\r\n", true, "\x1b[0mAB\r\n"},
        {"@ that begins no code, then a code", "a@b @@X1FZ\r\n", true, "\x1b[0ma@b @\x1b[0;1;44mZ\r\n"},
        {"$NOMACS$ on and off", "$NOMACS$\r\n$RED$\r\n$NOMACS$\r\n$RED$x\r\n", true,
         "\x1b[0m\r\n$RED$\r\n\r\n" + red + "x\r\n"},
        {"@X with macros off", "$NOMACS$\r\n@X1F$RED$\r\n", true, "\x1b[0m\r\n\x1b[0;1;44m$RED$\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("NEWS", c.file);
        first_name = "JOHN";
        graphics_mode = c.graphics;
        show_file("NEWS");
        EXPECT_EQ(sent(), c.shown);
    }
}

TEST_F(DisplayFiles, ALongLineIsWrittenInPiecesOf251)
{
    graphics_mode = true;
    // "$RED$" across the end of the first piece is never expanded; "$RED$"
    // inside a piece is.
    const std::string line = std::string(249, 'a') + "$RED$" + std::string(346, 'b') + "$RED$";
    write_file("LONG", line + "\r\nEnd\r\n");
    show_file("LONG");
    const std::string expected = "\x1b[0m" + std::string(249, 'a') + "$RED$" + std::string(346, 'b') +
                                 "\x1b[0;1;31m" + "\r\nEnd\r\n";
    EXPECT_EQ(sent(), expected);
}

TEST_F(DisplayFiles, ACodeSplitBetweenTwoBlocksIsStillConverted)
{
    graphics_mode = true;
    std::string file;
    while (file.size() < 4000) {
        file += std::string(98, 'x') + "\r\n";
    }
    file += std::string(4094 - file.size(), 'y');
    file += "@X1FZ\r\n";  // the code at bytes 4094 to 4097
    write_file("SPLIT", file);
    show_file("SPLIT");
    const std::string text = sent();
    EXPECT_NE(text.find(std::string(94, 'y') + "\x1b[0;1;44mZ\r\n"), std::string::npos);
    EXPECT_EQ(text.find("@X"), std::string::npos);
}

TEST_F(DisplayFiles, BlocksAreAQuarterOfTheFreeMemoryAtMost4096)
{
    std::string file;
    for (int i = 0; i < 40; ++i) {
        file += "Line " + std::to_string(i) + "\r\n";  // 350 bytes
    }
    write_file("NEWS", file);
    struct Case {
        std::uint32_t budget;
        int reads;
    };
    for (const Case c : {Case{600U * 1024U, 2}, Case{512, 4}}) {
        platform::set_dos_memory_budget(c.budget);
        ASSERT_EQ(std::min<std::uint32_t>(4096, largest_free_block() / 4), c.budget == 512 ? 128U : 4096U);
        const int before = platform::dos_call_count(platform::DosCall::read);
        show_file("NEWS");
        EXPECT_EQ(sent(), file);
        EXPECT_EQ(platform::dos_call_count(platform::DosCall::read) - before, c.reads);  // the last finds nothing
    }
    platform::set_dos_memory_budget(3);
    show_file("NEWS");
    EXPECT_EQ(sent(), "Can't allocate DISPLAY_FILE buffer!\r\n");
    EXPECT_EQ(count_of(caller_log(), "      Can't allocate DISPLAY_FILE buffer!"), 1);
}

TEST_F(DisplayFiles, MissingLockedAndStopped)
{
    show_file("NOFILE");
    show_file("");
    EXPECT_EQ(sent(), "");

    write_file("NEWS", "News\r\n");
    line_count = lines_stopped;  // a listing the caller stopped
    show_file("NEWS");
    EXPECT_EQ(sent(), "");

    line_count = 1;
    platform::inject_dos_error(platform::DosCall::open, 32, 100, "NEWS");  // the sysop is editing it
    show_file("NEWS");
    platform::clear_dos_faults();
    EXPECT_EQ(count_of(sent(), "Sorry, file is being updated.  Try again later.\r\n"), 1);
}

// Which variant of a name is shown: graphics "G", language, security form.
TEST_F(DisplayFiles, NameVariants)
{
    struct Case {
        const char* name;
        bool graphics;
        const char* language;
        std::uint16_t security;
        std::vector<std::string> files;  // host names under the board
        const char* chosen;
    };
    const std::vector<std::string> welcome = {"PCB/GEN/020COMEG", "PCB/GEN/WELCOMEG", "PCB/GEN/020COME", "PCB/GEN/WELCOME"};
    const Case cases[] = {
        {"C:\\PCB\\GEN\\WELCOME", true, "", 20, welcome, "C:\\PCB\\GEN\\020COMEG"},
        {"C:\\PCB\\GEN\\WELCOME", true, "", 20, {welcome[1], welcome[2], welcome[3]}, "C:\\PCB\\GEN\\WELCOMEG"},
        {"C:\\PCB\\GEN\\WELCOME", true, "", 20, {welcome[2], welcome[3]}, "C:\\PCB\\GEN\\020COME"},
        {"C:\\PCB\\GEN\\WELCOME", true, "", 20, {welcome[3]}, "C:\\PCB\\GEN\\WELCOME"},
        {"C:\\PCB\\GEN\\WELCOME", false, "", 20, {welcome[1], welcome[3]}, "C:\\PCB\\GEN\\WELCOME"},
        {"HELP", false, "", 5, {"005P", "HELP"}, "005P"},
        {"HELP", false, "", 5, {"HELP"}, "HELP"},
        {"HELP", false, "", 1000, {"100P", "HELP"}, "100P"},
        // Too short for a security form, with "G" or without.
        {"NEW", true, "", 20, {"020G", "020", "NEW"}, "NEW"},
        // The third character a digit: no security form.
        {"AB1XYZ", false, "", 20, {"020XYZ", "AB1XYZ"}, "AB1XYZ"},
        {"WELCOME", true, ".SPA", 20, {"WELCOMEG.SPA", "WELCOMEG", "WELCOME.SPA"}, "WELCOMEG.SPA"},
        {"WELCOME", true, ".SPA", 20, {"020COMEG.SPA", "WELCOMEG.SPA"}, "020COMEG.SPA"},
        {"WELCOME", false, ".SPA", 20, {"WELCOMEG.SPA", "WELCOME.SPA", "WELCOME"}, "WELCOME.SPA"},
        {"WELCOME", false, ".SPA", 20, {"WELCOMEG"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        std::filesystem::remove_all(board / "PCB");
        for (const char* gone : {"005P", "100P", "HELP", "020G", "020", "NEW", "020XYZ", "AB1XYZ", "WELCOMEG.SPA",
                                 "020COMEG.SPA", "WELCOMEG", "WELCOME.SPA", "WELCOME"}) {
            std::filesystem::remove(path_of(gone));
        }
        for (const std::string& file : c.files) {
            write_file(file, "x");
        }
        graphics_mode = c.graphics;
        language_text = c.language;
        security_level = c.security;
        EXPECT_EQ(find_display_file(c.name), c.chosen);
    }
}

TEST_F(DisplayFiles, TheClosingScreen)
{
    first_name = "JOHN";
    write_file("BYE", ";Bye $FIRST$\r\nCome back\r\n;\r\nLast $FIRST$");
    display_file("BYE", display_closing);
    // The last line without a line feed is handled as in an ordinary file.
    EXPECT_EQ(sent(), " Bye JOHN\r\nCome back\r\n \r\nLast JOHN");
}

TEST_F(DisplayFiles, TheResultFileShowsFileNamesAndGoes)
{
    build_door_file_names();
    debug_file_name = "SENT.OUT";  // as the fixture has it
    ASSERT_EQ(door_res_path, "\\$DOOR.RES");
    show_result_file();
    EXPECT_EQ(sent(), "");  // none left

    write_file("$DOOR.RES", "Sent C:\\DL\\FILE.ZIP and /tmp/x.txt to $FIRST$\r\n12:30 done\r\n");
    first_name = "JOHN";
    show_result_file();
    EXPECT_EQ(sent(), "\aSent FILE.ZIP and x.txt to JOHN \r\n12:30 done \r\n\r\n");
    EXPECT_FALSE(file_exists("$DOOR.RES"));
}

TEST_F(DisplayFiles, AFullPageAsksMoreAndNoStopsTheFile)
{
    caller_record.set_byte(UserRecord::page_length, 10);
    std::string file;
    for (int i = 1; i <= 30; ++i) {
        file += "L" + std::to_string(i) + "\r\n";
    }
    write_file("NEWS", file);
    line_count = 1;
    caller_types("n\r");
    show_file("NEWS");
    const std::string text = sent();
    EXPECT_NE(text.find("L10\r\n"), std::string::npos);
    EXPECT_EQ(text.find("L11"), std::string::npos);
    EXPECT_EQ(count_of(text, "More:"), 1);
    EXPECT_GE(line_count, lines_stopped);

    // An answer of Enter pages on through the whole file.
    line_count = 1;
    caller_types("\r\r");
    show_file("NEWS");
    const std::string all = sent();
    EXPECT_NE(all.find("L30\r\n"), std::string::npos);
    EXPECT_EQ(count_of(all, "More:"), 2);
}

// With paging off (a page of 0 to 5 lines, or non-stop) counting never
// reaches the stop mark: a long file runs to its last line.
TEST_F(DisplayFiles, WithPagingOffALongFileRunsToItsEnd)
{
    std::string file;
    for (int i = 1; i <= 3000; ++i) {
        file += "L" + std::to_string(i) + "\r\n";
    }
    write_file("NEWS", file);
    struct Case {
        std::uint8_t page_length;
        bool nonstop;
    };
    for (const Case c : {Case{0, false}, Case{5, false}, Case{23, true}}) {
        caller_record.set_byte(UserRecord::page_length, c.page_length);
        nonstop_mode = c.nonstop;
        line_count = 1;
        show_file("NEWS");
        const std::string text = sent();
        EXPECT_NE(text.find("L3000\r\n"), std::string::npos) << int{c.page_length};
        EXPECT_EQ(count_of(text, "More:"), 0);
        EXPECT_LT(line_count, lines_stopped);
    }
}

TEST_F(DisplayFiles, CtrlKEndsTheFileAndCancelsNothingAfterIt)
{
    std::string file;
    for (int i = 1; i <= 30; ++i) {
        file += "L" + std::to_string(i) + "\r\n";
    }
    write_file("NEWS", file);
    caller_types("\x0b");  // the sysop's Ctrl-K, read while the first line goes out
    show_file("NEWS");
    const std::string text = sent();
    EXPECT_NE(text.find("^K\r\n"), std::string::npos);
    EXPECT_EQ(text.find("L3\r\n"), std::string::npos);
    EXPECT_EQ(line_count, 1);
}

TEST_F(DisplayFiles, DisplayRequests)
{
    savestr(file_security_file, "FSEC");
    write_file("FSEC", "C:\\SECRET,*.*,100,\r\n");
    write_file("NEWS", "News\r\n");
    write_file("SECRET/PLAN", "Plan\r\n");
    security_level = 20;
    disp_request("NEWS");
    EXPECT_EQ(sent(), "News\r\n");
    disp_request("NOFILE");
    caller_types("\r");  // at the wait after the refusal
    disp_request("C:\\SECRET\\PLAN");
    const std::string text = sent();
    EXPECT_EQ(text, "Rejected DISP request: NOFILE\r\n"
                    "Insufficient Download Security for (PLAN)\r\n"
                    "\r\nPress (Enter) to continue: \r                            \r"
                    "Rejected DISP request: C:\\SECRET\\PLAN\r\n");
    const std::string log = caller_log();
    EXPECT_EQ(count_of(log, "      Rejected DISP request: NOFILE"), 1);
    EXPECT_EQ(count_of(log, "      Rejected DISP request: C:\\SECRET\\PLAN"), 1);
}

// Whether the pieces occur in the text in this order.
::testing::AssertionResult in_order(const std::string& text, std::initializer_list<std::string_view> pieces)
{
    std::size_t at = 0;
    for (const std::string_view piece : pieces) {
        const std::size_t found = text.find(piece, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "no \"" << piece << "\" after " << at << " in " << text;
        }
        at = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

class HelpFiles : public DisplayFiles {
protected:
    void SetUp() override
    {
        DisplayFiles::SetUp();
        first_name = "JOHN";
        write_file("BANKHELP", "Bank help\r\n"
                               "~\r\n"
                               ":DEPOSIT\r\n"
                               "Deposit $FIRST$\r\n"
                               "~\r\n"
                               ":DEPOSIT LIMITS\r\n"
                               "Limits text\r\n"
                               "~~\r\n"
                               ":WITHDRAW\r\n"
                               "Withdraw help\r\n"
                               "~\r\n");
    }
};

TEST_F(HelpFiles, TopicsAndSubtopicsByTheBeginningOfTheirNames)
{
    caller_types("dep\rlimits\r\r\r");
    show_help("BANKHELP");
    const std::string text = sent();
    EXPECT_TRUE(in_order(text, {"Bank help\r\n", "Topic: (Enter)=none? dep\r\n", "\r\nDeposit JOHN\r\n",
                                "[DEPOSIT] Subtopic: (Enter)=none? limits\r\n", "\r\nLimits text\r\n",
                                "Press (Enter) to continue:", "Bank help\r\n", "Topic: (Enter)=none? \r\n"}));
    EXPECT_EQ(count_of(text, "Bank help"), 2);
    EXPECT_EQ(text.find(":DEPOSIT"), std::string::npos);  // headers are not shown
    EXPECT_EQ(text.find("Withdraw"), std::string::npos);
    EXPECT_EQ(text.find('~'), std::string::npos);
}

TEST_F(HelpFiles, AnUnknownTopicShowsTheFileFromItsStart)
{
    caller_types("xyz\r\r");
    show_help("BANKHELP");
    const std::string text = sent();
    EXPECT_TRUE(in_order(text, {"Bank help\r\n", "Topic: (Enter)=none? xyz\r\n",
                                "Sorry, help topic not available.\r\n", "Bank help\r\n", "Topic:"}));
    EXPECT_EQ(text.find("Deposit"), std::string::npos);
}

TEST_F(HelpFiles, TypedAheadWordsChooseTheFirstTopic)
{
    stacked_commands = "WITH";
    caller_types("\r");
    show_help("BANKHELP");
    const std::string text = sent();
    EXPECT_TRUE(in_order(text, {"Withdraw help\r\n", "[WITHDRAW] Subtopic: (Enter)=none? \r\n"}));
    EXPECT_EQ(text.find("Bank help"), std::string::npos);
}

TEST_F(HelpFiles, AnOrdinaryFileTurnsIntoAHelpFile)
{
    write_file("NEWS", "News\r\n$HELPFILE$\r\n~\r\n:APPLES\r\nAbout $FIRST$'s apples\r\n");
    caller_types("a\r");
    show_file("NEWS");
    const std::string text = sent();
    EXPECT_TRUE(in_order(text, {"News\r\n", "Topic: (Enter)=none? a\r\n", "About JOHN's apples\r\n"}));
    EXPECT_EQ(count_of(text, "News"), 1);
    EXPECT_EQ(text.find("HELPFILE"), std::string::npos);
}

}  // namespace
