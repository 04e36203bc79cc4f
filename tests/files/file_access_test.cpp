#include "kit/files/file_access.h"
#include "kit/files/shell_quoting.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/door_files.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/dos/exec.h"
#include "tests/files/files_fixture.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using files_test::count_of;
using files_test::FilesTest;

const std::string security_denied = "Insufficient Download Security for";

class FileSecurity : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        security_level = 20;
    }
};

TEST_F(FileSecurity, TheFirstEntryThatFitsDecides)
{
    struct Case {
        const char* name;
        std::string list;
        const char* file;
        bool allowed;
        const char* message;  // shown and logged, or empty
    };
    const Case cases[] = {
        {"level too low", "C:\\PCB\\GEN,NEWS.TXT,50,\r\n", "C:\\PCB\\GEN\\NEWS.TXT", false,
         "Insufficient Download Security for (NEWS.TXT)"},
        {"level enough", "C:\\PCB\\GEN,NEWS.TXT,20,\r\n", "C:\\PCB\\GEN\\NEWS.TXT", true, ""},
        {"directory compared exactly", "C:\\PCB\\GEN,NEWS.TXT,50,\r\n", "c:\\pcb\\gen\\NEWS.TXT", true, ""},
        {"list fields upper-cased", "c:\\pcb\\gen\\,news.txt,50,\r\n", "C:\\PCB\\GEN\\NEWS.TXT", false,
         "Insufficient Download Security for (NEWS.TXT)"},
        {"other directory", "C:\\PCB\\GEN,NEWS.TXT,50,\r\n", "C:\\PCB\\NEWS.TXT", true, ""},
        {"empty directory: any", ",SECRET.*,50,\r\n", "C:\\ANY\\WHERE\\SECRET.DOC", false,
         "Insufficient Download Security for (SECRET.*)"},
        {"*.* shows the file's name", ",*.*,50,\r\n", "C:\\X\\PLAN.TXT", false,
         "Insufficient Download Security for (PLAN.TXT)"},
        {"an open entry stops the search", ",*.*,0,\r\n,PLAN.TXT,50,\r\n", "C:\\X\\PLAN.TXT", true, ""},
        {"first fitting entry wins", ",PLAN.TXT,50,\r\n,*.*,0,\r\n", "C:\\X\\PLAN.TXT", false,
         "Insufficient Download Security for (PLAN.TXT)"},
        {"no entry fits", "C:\\A,*.*,50,\r\n,*.ZIP,50,\r\n", "C:\\X\\PLAN.TXT", true, ""},
        {"FREE asks nothing", ",PLAN.TXT,0,FREE\r\n", "C:\\X\\PLAN.TXT", true, ""},
        {"NOTIME asks nothing", ",PLAN.TXT,0,NOTIME\r\n", "C:\\X\\PLAN.TXT", true, ""},
        {"blank and comment lines", "\r\n# the board's secrets\r\n   \r\n\r\n,PLAN.TXT,50,\r\n", "C:\\X\\PLAN.TXT",
         false, "Insufficient Download Security for (PLAN.TXT)"},
        {"a last line without line end", ",PLAN.TXT,0,", "C:\\X\\PLAN.TXT", true, ""},
        {"an empty list", "", "C:\\X\\PLAN.TXT", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("FSEC", c.list);
        write_file("CALLER", "");
        line_count = 1;
        if (!c.allowed) {
            caller_types("\r");  // for the wait after the refusal
        }
        EXPECT_EQ(file_access_allowed(c.file, "FSEC"), c.allowed);
        const std::string text = sent();
        const std::string log = caller_log();
        EXPECT_EQ(text.find("password"), std::string::npos);
        if (*c.message != '\0') {
            EXPECT_EQ(text.substr(0, text.find("\r\n")), c.message);
            EXPECT_EQ(count_of(log, std::string("      ") + c.message), 1);
        } else {
            EXPECT_EQ(text, "");
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(FileSecurity, OneTryAtThePassword)
{
    struct Case {
        const char* typed;
        bool allowed;
        const char* dots;
        bool incorrect;
    };
    const Case cases[] = {
        {"open\r", true, "....", false},
        {"OPEN\r", true, "....", false},
        {"abc\r", false, "...", true},
        {"\r", false, "", false},  // Enter alone: refused without a word
        {"opens\r", false, ".....", true},
    };
    write_file("FSEC", ",PLAN.TXT,10,OPEN\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        write_file("CALLER", "");
        caller_types(c.typed);
        if (c.incorrect) {
            caller_types("\r");  // for the wait after the refusal
        }
        EXPECT_EQ(file_access_allowed("C:\\X\\PLAN.TXT", "FSEC"), c.allowed);
        const std::string text = sent();
        EXPECT_EQ(text.substr(0, text.find("\r\n")), std::string("Enter password for (PLAN.TXT) access: ") + c.dots);
        const std::string wrong = std::string("Incorrect password (") + std::string(std::strlen(c.dots), '*') +
                                  ") for (PLAN.TXT)";
        EXPECT_EQ(count_of(text, wrong), c.incorrect ? 1 : 0);
        EXPECT_EQ(count_of(caller_log(), "      " + wrong), c.incorrect ? 1 : 0);
        // What was typed is never shown or logged.
        const std::string typed(c.typed, std::strlen(c.typed) - 1);
        if (!typed.empty()) {
            EXPECT_EQ(text.find(typed), std::string::npos);
            EXPECT_EQ(caller_log().find(typed), std::string::npos);
        }
    }
}

TEST_F(FileSecurity, AMissingListIsFatal)
{
    int code = -1;
    try {
        (void)file_access_allowed("C:\\X\\PLAN.TXT", "NOLIST");
    } catch (const ProgramEnd& end) {
        code = end.code;
    }
    EXPECT_EQ(code, 99);
    EXPECT_NE(read_file("$door.err").find("[701] Can't open: NOLIST"), std::string::npos);
}

TEST(ShellQuoted, OneWordWhateverItHolds)
{
    EXPECT_EQ(shell_quoted(""), "''");
    EXPECT_EQ(shell_quoted("JOHN DOE"), "'JOHN DOE'");
    EXPECT_EQ(shell_quoted("O'BRIEN"), "'O'\\''BRIEN'");
    EXPECT_EQ(shell_quoted("''"), "''\\'''\\'''");
    EXPECT_EQ(shell_quoted("$(x); `y` \"z\" \\"), "'$(x); `y` \"z\" \\'");
}

// DOS commands without saving the caller's files (NOSAVE), the command
// processor recorded.
class DosCommands : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        platform::set_test_env("NOSAVE", "1");
        platform::use_test_exec();
        comspec = "C:\\COMMAND.COM";
        user_name = "JOHN DOE";
        first_name = "JOHN";
        caller_record.set_text(UserRecord::city, kit_test::field("SPRINGFIELD, IL", 24));
        caller_record.set_text(UserRecord::data_phone, kit_test::field("217-555-0100", 13));
        caller_record.set_text(UserRecord::home_phone, kit_test::field("217-555-0199", 13));
    }
    static std::string last_tail()
    {
        const auto& runs = platform::test_command_runs();
        return runs.empty() ? std::string("(none)") : runs.back().tail;
    }
};

TEST_F(DosCommands, CallerValuesAndWordsReachTheShellOutOfBand)
{
    using Values = platform::CommandValues;
    struct Case {
        const char* name;
        const char* command;
        const char* words;
        const char* user;
        const char* tail;
        Values values;
    };
    const Case cases[] = {
        {"plain", "PROG X", "", "JOHN DOE", "/c PROG X", {}},
        {"every caller value", "PROG $NAME$ @USER@ $FIRST$ @FIRST@ @CITY@ @DATAPHONE@ @HOMEPHONE@", "", "JOHN DOE",
         "/c PROG \"${DORVEX_VALUE1}\" \"${DORVEX_VALUE2}\" \"${DORVEX_VALUE3}\" \"${DORVEX_VALUE4}\" "
         "\"${DORVEX_VALUE5}\" \"${DORVEX_VALUE6}\" \"${DORVEX_VALUE7}\"",
         {{"DORVEX_VALUE1", "JOHN DOE"},
          {"DORVEX_VALUE2", "JOHN DOE"},
          {"DORVEX_VALUE3", "JOHN"},
          {"DORVEX_VALUE4", "JOHN"},
          {"DORVEX_VALUE5", "SPRINGFIELD, IL"},
          {"DORVEX_VALUE6", "217-555-0100"},
          {"DORVEX_VALUE7", "217-555-0199"}}},
        {"the sysop's macros stay text", "PROG $YES$ @SECURITY@ $NAME$", "", "JOHN DOE",
         "/c PROG YES 0 \"${DORVEX_VALUE1}\"", {{"DORVEX_VALUE1", "JOHN DOE"}}},
        {"a value beside text is one word with it", "PROG $NAME$.TXT", "", "O'BRIEN",
         "/c PROG \"${DORVEX_VALUE1}\".TXT", {{"DORVEX_VALUE1", "O'BRIEN"}}},
        {"redirection dropped from a value", "PROG $NAME$", "", "<A>|B", "/c PROG \"${DORVEX_VALUE1}\"",
         {{"DORVEX_VALUE1", "AB"}}},
        {"a value is not expanded again", "PROG $NAME$", "", "$SYSOP$@CITY@", "/c PROG \"${DORVEX_VALUE1}\"",
         {{"DORVEX_VALUE1", "$SYSOP$@CITY@"}}},
        {"typed words, one each", "PROG", "ONE  TWO;2 'Q'", "X",
         "/c PROG \"${DORVEX_WORD1}\" \"${DORVEX_WORD2}\" \"${DORVEX_WORD3}\"",
         {{"DORVEX_WORD1", "ONE"}, {"DORVEX_WORD2", "TWO;2"}, {"DORVEX_WORD3", "'Q'"}}},
        {"typed words are not expanded", "PROG", "$NAME$ @CI$RED$TY@", "X",
         "/c PROG \"${DORVEX_WORD1}\" \"${DORVEX_WORD2}\"",
         {{"DORVEX_WORD1", "$NAME$"}, {"DORVEX_WORD2", "@CI$RED$TY@"}}},
        {"typed redirection dropped", "PROG", "A>B |C", "X", "/c PROG \"${DORVEX_WORD1}\" \"${DORVEX_WORD2}\"",
         {{"DORVEX_WORD1", "AB"}, {"DORVEX_WORD2", "C"}}},
        {"inside the command's double quotes", "PROG \"hi $NAME$\"", "", "A \"$X\" `y` \\",
         "/c PROG \"hi ${DORVEX_VALUE1}\"", {{"DORVEX_VALUE1", "A \"$X\" `y` \\"}}},
        {"inside its single quotes", "PROG 'hi $NAME$'", "", "O'B", "/c PROG 'hi '\"${DORVEX_VALUE1}\"''",
         {{"DORVEX_VALUE1", "O'B"}}},
        {"inside backquotes in double quotes", "PROG \"`X \\\"$NAME$\\\"`\"", "", "N",
         "/c PROG \"`X \\\"${DORVEX_VALUE1}\\\"`\"", {{"DORVEX_VALUE1", "N"}}},
        {"after a backslash: a line continuation", "PROG x\\$NAME$", "", "N",
         "/c PROG x\\\n\"${DORVEX_VALUE1}\"", {{"DORVEX_VALUE1", "N"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user_name = c.user;
        run_dos_command(c.command, c.words);
        EXPECT_EQ(last_tail(), c.tail);
        EXPECT_EQ(platform::test_command_runs().back().values, c.values);
        EXPECT_EQ(platform::test_command_runs().back().comspec, "C:\\COMMAND.COM");
    }
}

TEST_F(DosCommands, TheLengthLimitCountsTheCommandAsDosSawIt)
{
    // "/c " and 122 characters: 125 run; 126 are refused, quotes not counted.
    const std::string command = "PROG " + std::string(108, 'x') + " $NAME$";
    user_name = "JOHN DOE";
    run_dos_command(command);
    ASSERT_EQ(platform::test_command_runs().size(), 1U);
    EXPECT_EQ(last_tail(), "/c PROG " + std::string(108, 'x') + " \"${DORVEX_VALUE1}\"");

    user_name = "JOHN DOES";
    line_count = 5;
    run_dos_command(command);
    EXPECT_EQ(platform::test_command_runs().size(), 1U);  // refused
    const std::string text = sent();
    EXPECT_EQ(count_of(text, "WARNING: COMMAND LINE TOO LONG!"), 1);
    EXPECT_EQ(count_of(text, "/c PROG " + std::string(108, 'x') + " JOHN DOES"), 1);
    EXPECT_EQ(line_count, 1);  // the rest of the steps still ran
}

TEST_F(DosCommands, AfterTheCommandDoorCmdAndDoorResAreTaken)
{
    build_door_file_names();
    debug_file_name = "SENT.OUT";
    write_file("$DOOR.CMD", "W 50\r\nignored\r\n");
    write_file("$DOOR.RES", "Done\r\n");
    line_count = 17;
    stacked_commands = "OLD";
    run_dos_command("PROG");
    EXPECT_EQ(stacked_commands, "W 50");
    EXPECT_FALSE(file_exists("$DOOR.CMD"));
    EXPECT_FALSE(file_exists("$DOOR.RES"));
    EXPECT_EQ(sent(), "\aDone \r\n\r\n");
    EXPECT_EQ(line_count, 3);  // 1, then the result file's two line ends
}

// The real shell: whatever the caller's values hold, they arrive as one
// argument each and run nothing.
TEST_F(DosCommands, TheHostShellGetsEachValueAsOneArgument)
{
    platform::use_host_exec();
    comspec.clear();
    user_name = "X'; touch INJECTED; echo '";
    caller_record.set_text(UserRecord::city, kit_test::field("$(touch I2)`touch I3`", 24));
    run_dos_command("printf '%s\\n' $NAME$ @CITY@ > ARGS.TXT", "a;touch I4 \"b\" $(touch I5)");
    EXPECT_EQ(read_file("ARGS.TXT"), "X'; touch INJECTED; echo '\n$(touch I2)`touch I3`\n"
                                     "a;touch\nI4\n\"b\"\n$(touch\nI5)\n");
    for (const char* file : {"INJECTED", "I2", "I3", "I4", "I5"}) {
        EXPECT_FALSE(file_exists(file)) << file;
    }
}

// The real shell, with the caller's value in every kind of quoting the
// sysop's line can give it: it arrives as text and runs nothing.
TEST_F(DosCommands, ACallersValueIsTextInAnyQuotingOfTheCommand)
{
    platform::use_host_exec();
    comspec.clear();
    struct Context {
        const char* command;
        const char* before;  // what the command prints in front of the value
    };
    const Context contexts[] = {
        {"printf '%s\\n' $NAME$ >A", ""},
        {"printf '%s\\n' \"hello $NAME$\" >A", "hello "},
        {"printf '%s\\n' 'hello $NAME$' >A", "hello "},
        {"printf '%s\\n' \"$(printf %s $NAME$)\" >A", ""},
        {"printf '%s\\n' \"`printf %s $NAME$`\" >A", ""},
        {"X=`printf %s $NAME$`; printf '%s\\n' \"$X\" >A", ""},
        {"printf '%s\\n' \"${NO_SUCH_VAR:-$NAME$}\" >A", ""},
        {"printf '%s\\n' x\\$NAME$ >A", "x"},
        {"printf '%s\\n' \"x\\$NAME$\" >A", "x"},
    };
    const char* payloads[] = {
        "A;touch P1",   "$(touch P2)", "`touch P3`", "X\ntouch P4", "\"; touch P5; \"",
        "'; touch P6 '", "O'B\"R", "\\", "$HOME",
    };
    for (const Context& context : contexts) {
        for (const char* payload : payloads) {
            SCOPED_TRACE(std::string(context.command) + " with " + payload);
            user_name = payload;
            std::filesystem::remove(path_of("A"));
            run_dos_command(context.command);
            EXPECT_EQ(read_file("A"), std::string(context.before) + payload + "\n");
        }
    }
    for (const char* file : {"P1", "P2", "P3", "P4", "P5", "P6"}) {
        EXPECT_FALSE(file_exists(file)) << file;
    }
}

// A whole board: the caller's files are written before the command and
// read back after it, the port handed over around it.
class DosCommandSaving : public kit_test::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat();
        put_users({kit_test::UserFields{.name = "SYSOP"}, kit_test::UserFields{.kbyte_credit = 250}});
        write_file("KAYSTASH.CNF", "BIOS\r\n");
        put_pcbsys(kit_test::PcbSysFields{});
        platform::set_test_clock({.year = 1992, .month = 4, .day = 7, .hour = 10, .minute = 5});
        simulate_caller_on_com1();
        kit_start();
        // What a program run by the door leaves: a changed caller.
        std::filesystem::copy_file(path_of("PCB/MAIN/USERS"), path_of("NEWUSERS"));
        std::fstream users(path_of("NEWUSERS"), std::ios::in | std::ios::out | std::ios::binary);
        users.seekp(400 + 396);
        users.put(77);
        users.close();
        write_file("NEWSYS", kit_test::pcbsys_bytes(kit_test::PcbSysFields{.first_name = "MARY"}));
        platform::use_host_exec();
        comspec.clear();
    }
    [[nodiscard]] std::uint8_t credit_on_disk() const
    {
        return static_cast<std::uint8_t>(read_file("PCB/MAIN/USERS")[400 + 396]);
    }
};

TEST_F(DosCommandSaving, TheCallersFilesGoOutAndComeBack)
{
    set_kbyte_credit(99);
    run_dos_command("[ $(od -An -tu1 -j796 -N1 PCB/MAIN/USERS) = 99 ] && cp NEWUSERS PCB/MAIN/USERS;"
                    "cp NEWSYS PCB/PCBOARD.SYS");
    EXPECT_EQ(kbyte_credit(), 77);  // read back
    EXPECT_EQ(first_name, "MARY");
    EXPECT_EQ(credit_on_disk(), 77);
}

TEST_F(DosCommandSaving, NosaveLeavesThemAlone)
{
    platform::set_test_env("NOSAVE", "1");
    set_kbyte_credit(99);
    run_dos_command("cp NEWSYS PCB/PCBOARD.SYS");
    EXPECT_EQ(credit_on_disk(), 250);  // not written
    EXPECT_EQ(kbyte_credit(), 99);     // not read back
    EXPECT_EQ(first_name, "JOHN");
}

}  // namespace
