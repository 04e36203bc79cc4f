#include "kit/board/fatal_error.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/pcboard_dat.h"
#include "kit/files/file_access.h"
#include "kit/input/visit_limits.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/caller_log.h"
#include "kit/output/output_core.h"
#include "kit/support/text_file.h"
#include "platform/screen/console.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;

class FatalError : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat();  // the node directory exists; PCBOARD.SYS does not
    }
};

TEST_F(FatalError, MissingPcbSysLeavesTwoLinesInDoorErr)
{
    EXPECT_EQ(exit_code_of(kit_start), 99);
    EXPECT_EQ(read_file("$door.err"),
              "04-07-92 10:00 ($NODE$)  in KAYSTASH 3.44 of 03-31-92\r\n"
              " Error: [9,990] Can't open: C:\\PCB\\PCBOARD.SYS\r\n");
    // The sysop had 15 seconds to read it: 150 waits of 100 ms on a clock
    // that moves in steps.
    EXPECT_GE(elapsed_ms(), 15000);
    EXPECT_LT(elapsed_ms(), 17000) << screen_text();
    EXPECT_EQ(screen_count("(15 second delay) Press (Enter):"), 1);
    EXPECT_EQ(screen_count("Fatal Error!  Returning to system..."), 0);  // no caller: local_login until PCBOARD.SYS is read
}

TEST_F(FatalError, AKeyOnTheLocalKeyboardShortensTheDelay)
{
    platform::test_push_keys_after(2000, "\r");
    EXPECT_EQ(exit_code_of(kit_start), 99);
    EXPECT_GE(elapsed_ms(), 2000);
    EXPECT_LT(elapsed_ms(), 2200);
}

// A kit used without lifecycle's fatal path still ends there, and at once.
TEST_F(FatalError, WithoutTheFatalPathTheProgramEndsWith99AtOnce)
{
    fatal_error_hook = nullptr;
    EXPECT_EQ(exit_code_of([] { open_error(108); }), 99);
    EXPECT_FALSE(file_exists("$door.err"));
    EXPECT_EQ(elapsed_ms(), 0);
}

TEST_F(FatalError, ReportGoesToTheCallerAndTheLog)
{
    write_file("PCB/MAIN/CALLER", "");
    read_pcboard_dat();
    local_login = false;
    EXPECT_EQ(exit_code_of([] { report_error("Something broke"); }), 99);
    EXPECT_EQ(screen_count("Error: Something broke"), 1);
    EXPECT_EQ(screen_count("Fatal Error!  Returning to system..."), 1);
    EXPECT_NE(caller_log().find("      Error: Something broke"), std::string::npos);
}

TEST_F(FatalError, InputErrorsDisconnectAtTheLimit)
{
    count_input_error(3);
    count_input_error(3);
    count_input_error(0);  // a sysop key starts the count again
    count_input_error(3);
    count_input_error(3);
    EXPECT_FALSE(disconnect_caller);
    count_input_error(3);
    EXPECT_TRUE(disconnect_caller);
    EXPECT_EQ(screen_count("Excessive Input Errors!"), 1);
}

TEST_F(FatalError, DisconnectCountdownWarnsFromFourMinutesDown)
{
    pcbsys.set_int16(PcbSysRecord::logon_minute, 600);  // 10:00, now on the test clock
    for (const WordField field : {PcbSysRecord::event_minutes, PcbSysRecord::credit_minutes, PcbSysRecord::minutes_adjust}) {
        pcbsys.set_int16(field, 0);
    }
    struct Step {
        std::int16_t time_allowed;
        const char* warning;  // nullptr: none
    };
    const Step steps[] = {{10, nullptr},
                          {4, "Warning: Automatic disconnect in (4) minutes!"},
                          {4, nullptr},  // the same minute is not warned twice
                          {1, "Warning: Automatic disconnect in (1) minute!"},
                          {0, "Warning: Automatic disconnect in (0) minutes!"},
                          {-3, "Warning: Automatic disconnect in (0) minutes!"}};
    int warnings = 0;
    for (const Step& step : steps) {
        pcbsys.set_int16(PcbSysRecord::time_allowed, step.time_allowed);
        check_disconnect_warning();
        if (step.warning != nullptr) {
            ++warnings;
            EXPECT_GE(screen_count(step.warning), 1) << step.warning;
            EXPECT_EQ(line_count, lines_cancelled);
        }
    }
    EXPECT_EQ(screen_count("Warning: Automatic disconnect"), warnings);
}

TEST_F(FatalError, NoCountdownUnlessDoorModeIsDash)
{
    door_mode = 'N';
    for (const WordField field : {PcbSysRecord::event_minutes, PcbSysRecord::credit_minutes, PcbSysRecord::minutes_adjust}) {
        pcbsys.set_int16(field, 0);
    }
    pcbsys.set_int16(PcbSysRecord::logon_minute, 600);
    pcbsys.set_int16(PcbSysRecord::time_allowed, 2);
    check_disconnect_warning();
    EXPECT_EQ(screen_count("Warning"), 0);
}

TEST_F(FatalError, OverlongDosCommandIsRefused)
{
    BoundedString<255> command = std::string(126, 'x');
    check_command_length(command);
    EXPECT_TRUE(command.empty());
    EXPECT_EQ(screen_count("WARNING: COMMAND LINE TOO LONG!"), 1);
    EXPECT_EQ(screen_count("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES."), 1);
    BoundedString<255> shorter = std::string(125, 'x');
    check_command_length(shorter);
    EXPECT_EQ(shorter.size(), 125U);
}

TEST_F(FatalError, RunTimeErrorBecomesAFatalErrorOnce)
{
    install_exit_hook();
    const int code = run_program([] { run_error(run_error_disk_write); });
    EXPECT_EQ(code, 99);
    const std::string errors = read_file("$door.err");
    const std::size_t at = errors.find(" Runtime error: 101 PC=");
    ASSERT_NE(at, std::string::npos) << errors;
    // PC=ssss:oooo, four hexadecimal digits each.
    const std::string location = errors.substr(at + 23, 9);
    EXPECT_EQ(location.find_first_not_of("0123456789ABCDEF:"), std::string::npos) << location;
    EXPECT_EQ(location[4], ':');
}

// The sysop reads which file and why under the classic text, on the local
// screen, in $door.err and (for a host's log) on standard error; the caller
// and the caller log get the classic text alone.
TEST_F(FatalError, RunTimeErrorDetailIsForTheSysopOnly)
{
    install_exit_hook();
    EXPECT_EQ(run_program([] { run_error_because(5, "KAYSTASH.DAT: ACCESS DENIED (Read-only file system)"); }), 99);
    const std::string errors = read_file("$door.err");
    const std::size_t at = errors.find(" Runtime error: 5 PC=");
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.substr(errors.find('\n', at) + 1), " KAYSTASH.DAT: ACCESS DENIED (Read-only file system)\r\n");
    EXPECT_EQ(screen_count("KAYSTASH.DAT: ACCESS DENIED (Read-only file system)"), 1);
    EXPECT_NE(platform::test_log_copy().find("KAYSTASH.DAT: ACCESS DENIED"), std::string::npos);
    EXPECT_EQ(read_file("PCB/MAIN/CALLER").find("KAYSTASH.DAT"), std::string::npos);
    EXPECT_TRUE(fatal_detail.empty());  // used once
}

TEST_F(FatalError, FailureInsideTheSecondReportEndsAtOnce)
{
    install_exit_hook();
    const int code = run_program([] {
        close_text(std_output);  // every later write to the local screen fails
        run_error(run_error_disk_write);
    });
    EXPECT_EQ(code, 99);
    EXPECT_LT(elapsed_ms(), 15000);  // no delay prompt: the program ended at once
}

TEST_F(FatalError, HeapExhaustionIsRunTimeError203)
{
    install_exit_hook();
    EXPECT_EQ(run_program([] { throw std::bad_alloc(); }), 99);
    EXPECT_NE(read_file("$door.err").find("Runtime error: 203 PC="), std::string::npos);
}

TEST_F(FatalError, WithoutTheHookRunTimeErrorsAreOnlyShown)
{
    EXPECT_EQ(run_program([] { run_error(run_error_range_check); }), 99);
    EXPECT_FALSE(file_exists("$door.err"));
    EXPECT_EQ(screen_count("Runtime error: 201 PC="), 1);
}

}  // namespace
