#include "kit/sysop/sysop_keys.h"

#include <filesystem>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/input/command_words.h"
#include "kit/input/key_input.h"
#include "kit/input/prompts.h"
#include "kit/input/visit_limits.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/support/dos_calls.h"
#include "kit/support/dos_memory.h"
#include "kit/sysop/status_line.h"
#include "platform/screen/console.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/exec.h"
#include "tests/sysop/sysop_fixture.h"

namespace {

using namespace dorvex;
using input_test::count_of;
using sysop_test::extended_key;
using sysop_test::row;

constexpr std::uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40, f7 = 0x41, f8 = 0x42,
                       f9 = 0x43;
constexpr std::uint8_t alt_a = 0x1E, alt_b = 0x30, alt_f = 0x21, alt_i = 0x17, alt_n = 0x31, alt_p = 0x19,
                       alt_x = 0x2D;
constexpr std::uint8_t home = 0x47, up = 0x48, page_up = 0x49, down = 0x50, page_down = 0x51;
constexpr std::uint8_t shift_f1 = 0x54, shift_f3 = 0x56, shift_f10 = 0x5D;

class SysopKeys : public sysop_test::ConsoleTest {};
class SysopKeysOnline : public sysop_test::OnlineTest {};

TEST_F(SysopKeys, SwitchKeysTurnTheirFieldOnAndOff)
{
    struct Case {
        std::uint8_t key;
        TextField field;
    };
    for (const Case c : {Case{f3, PcbSysRecord::printer}, Case{f4, PcbSysRecord::page_bell},
                         Case{f7, PcbSysRecord::caller_alarm}, Case{f9, PcbSysRecord::display}}) {
        SCOPED_TRACE(c.key);
        pcbsys.set_text(c.field, " 0");
        dispatch_sysop_key(c.key);
        EXPECT_EQ(pcbsys.text(c.field), "-1");
        dispatch_sysop_key(c.key);
        EXPECT_EQ(pcbsys.text(c.field), " 0");
        pcbsys.set_text(c.field, "xx");  // anything not starting with "-" is off
        dispatch_sysop_key(c.key);
        EXPECT_EQ(pcbsys.text(c.field), "-1");
        pcbsys.set_text(c.field, "-9");
        dispatch_sysop_key(c.key);
        EXPECT_EQ(pcbsys.text(c.field), " 0");
    }
}

TEST_F(SysopKeys, NextAndExitShareTheSysopFlag)
{
    dispatch_sysop_key(alt_n);
    EXPECT_EQ(pcbsys.character(PcbSysRecord::sysop_flag), 'N');
    dispatch_sysop_key(alt_x);
    EXPECT_EQ(pcbsys.character(PcbSysRecord::sysop_flag), 'X');
    dispatch_sysop_key(alt_x);
    EXPECT_EQ(pcbsys.character(PcbSysRecord::sysop_flag), ' ');
    dispatch_sysop_key(alt_n);
    dispatch_sysop_key(alt_n);
    EXPECT_EQ(pcbsys.character(PcbSysRecord::sysop_flag), ' ');
}

TEST_F(SysopKeys, ArrowsGiveAndTakeTime)
{
    struct Case {
        std::int16_t allowed;
        std::uint8_t key;
        std::int16_t adjust;
        std::int16_t left;
    };
    for (const Case c : {Case{60, up, 5, 65}, Case{60, down, -5, 55}, Case{5, down, -5, 0}, Case{3, down, -1, 2},
                         Case{0, down, -1, -1}}) {
        SCOPED_TRACE(c.allowed);
        pcbsys.set_int16(PcbSysRecord::minutes_adjust, 0);
        pcbsys.set_int16(PcbSysRecord::time_allowed, c.allowed);
        (void)time_left();
        dispatch_sysop_key(c.key);
        EXPECT_EQ(pcbsys.int16(PcbSysRecord::minutes_adjust), c.adjust);
        EXPECT_EQ(pcbsys.int16(PcbSysRecord::minutes_left), c.left);
    }
}

TEST_F(SysopKeys, ShiftFunctionKeyTypesItsMacroAtAPrompt)
{
    sysop_test::set_text(sysop_macros[2], "d 100");
    platform::test_push_keys(extended_key(shift_f3));
    prompt_for("Command?", "");
    EXPECT_EQ(stacked_commands, "D 100");
}

TEST_F(SysopKeys, MacroReplacesTheTypeAheadAndIsCutTo128)
{
    sysop_test::set_text(sysop_macros[0], "first");
    sysop_test::set_text(sysop_macros[9], std::string(200, 'm'));
    local_typeahead = "zz";
    dispatch_sysop_key(shift_f1);
    EXPECT_EQ(local_typeahead, "first\r");
    dispatch_sysop_key(shift_f10);
    EXPECT_EQ(local_typeahead, std::string(128, 'm'));
}

TEST_F(SysopKeys, PrintAllSwitchesTheCallerToPlainText)
{
    graphics_mode = true;
    pcbsys.set_byte(PcbSysRecord::graphics, 'Y');
    dispatch_sysop_key(alt_p);
    EXPECT_TRUE(print_all);
    EXPECT_FALSE(graphics_mode);
    EXPECT_EQ(pcbsys.character(PcbSysRecord::graphics), 'N');
    dispatch_sysop_key(alt_p);
    EXPECT_FALSE(print_all);
    EXPECT_FALSE(graphics_mode);
    EXPECT_EQ(pcbsys.character(PcbSysRecord::graphics), 'N');
}

TEST_F(SysopKeys, F8DisconnectsAndLogsWithoutShowing)
{
    dispatch_sysop_key(f8);
    EXPECT_TRUE(disconnect_caller);
    EXPECT_NE(caller_log().find("      Automatic Disconnect Completed!"), std::string::npos);
    EXPECT_EQ(screen_count("Automatic Disconnect"), 0);
}

TEST_F(SysopKeys, LockOutDoesNothingAtPcboardsConsole)
{
    caller_record.set_byte(UserRecord::security, 20);
    dispatch_sysop_key(f2);
    EXPECT_EQ(caller_record.byte(UserRecord::security), 20);
    EXPECT_FALSE(disconnect_caller);
    EXPECT_FALSE(file_exists("CALLER"));
}

TEST_F(SysopKeysOnline, LockOutTakesTheSecurityAndEndsTheVisit)
{
    connect_caller();
    caller_record.set_byte(UserRecord::security, 20);
    dispatch_sysop_key(f2);
    EXPECT_EQ(caller_record.byte(UserRecord::security), 0);
    EXPECT_TRUE(disconnect_caller);
    EXPECT_NE(sent().find("Automatic Lock-Out completed!"), std::string::npos);
    EXPECT_NE(caller_log().find("      Automatic Lock-Out completed!"), std::string::npos);
}

TEST_F(SysopKeysOnline, DosShellLeavesTheCallerWaitingAndComesBackHome)
{
    connect_caller();
    comspec = "C:\\COMMAND.COM";
    start_directory = platform::current_dos_path();
    std::filesystem::create_directories(path_of("WORK"));
    for (const int exit_code : {0, -1}) {  // -1: the shell could not be started
        SCOPED_TRACE(exit_code);
        platform::use_test_exec(exit_code);
        ASSERT_TRUE(platform::change_directory("C:\\WORK"));
        platform::test_log_copy().clear();
        dispatch_sysop_key(f5);
        ASSERT_EQ(platform::test_command_runs().size(), 1U);
        EXPECT_EQ(platform::test_command_runs()[0].comspec, "C:\\COMMAND.COM");
        EXPECT_EQ(platform::test_command_runs()[0].tail, "");
        EXPECT_EQ(platform::current_dos_path(), start_directory.view());
        EXPECT_EQ(line_count, lines_cancelled);
        EXPECT_FALSE(disconnect_caller);
        // The sysop is told how to come back; the caller is not.
        EXPECT_NE(platform::test_log_copy().find("Type EXIT to return to Tavrane"), std::string::npos);
        const std::string caller_saw = sent();
        EXPECT_EQ(caller_saw.find("Type EXIT"), std::string::npos);
        EXPECT_LT(caller_saw.find("Sysop exited to DOS at 10:00"), caller_saw.find("Sysop back from DOS at 10:00"));
        EXPECT_EQ(screen_count("Sysop exited to DOS"), 0);  // the screen was cleared after the shell
        EXPECT_EQ(screen_count("Sysop back from DOS at 10:00"), 1);
    }
    const std::string log = caller_log();
    EXPECT_EQ(count_of(log, "      Sysop exited to DOS at 10:00"), 2);
    EXPECT_EQ(count_of(log, "      Sysop back from DOS at 10:00"), 2);
}

TEST_F(SysopKeys, InputFromFileTypesTheFileAsTheCallersKeys)
{
    write_file("KEYS.TXT", "ok");
    platform::test_push_keys("keys.txt\r");
    dispatch_sysop_key(alt_i);
    EXPECT_TRUE(keys_from_file);
    EXPECT_TRUE(stacked_commands.empty());  // the name is not taken as a command
    EXPECT_EQ(get_key(), 'o');
    // Pressed again while the file is open: closed, nothing asked.
    platform::test_push_keys("x");
    dispatch_sysop_key(alt_i);
    EXPECT_FALSE(keys_from_file);
    EXPECT_EQ(get_key(), 'x');
}

TEST_F(SysopKeys, InputFromFileWithoutAFileChangesNothing)
{
    for (const char* answer : {"NOFILE.TXT\r", "\r"}) {
        SCOPED_TRACE(answer);
        platform::test_push_keys(answer);
        dispatch_sysop_key(alt_i);
        EXPECT_FALSE(keys_from_file);
        EXPECT_TRUE(stacked_commands.empty());
    }
}

TEST_F(SysopKeys, MemoryFiguresLine)
{
    dispatch_sysop_key(alt_b);
    const std::string line = "[A" + std::to_string(largest_free_block()) + "/B0/R0/T0/L0]0/" +
                             std::to_string(platform::heap_largest_free());
    EXPECT_EQ(screen_count(line), 1);
}

TEST_F(SysopKeys, AltFOpensAndClosesTheDebugFile)
{
    debug_file_name = "DEBUG.OUT";
    dispatch_sysop_key(alt_f);
    EXPECT_TRUE(debug_file_open);
    put_line("copied");
    dispatch_sysop_key(alt_f);
    EXPECT_FALSE(debug_file_open);
    EXPECT_EQ(read_file("DEBUG.OUT"), "copied\r\n");
}

// DOS error lines go to the debug file while it is open and back to the
// local screen once Alt-F has closed it.
TEST_F(SysopKeys, DosErrorLinesFollowTheDebugFile)
{
    debug_file_name = "DEBUG.OUT";
    dispatch_sysop_key(alt_f);
    EXPECT_EQ(dorvex::dos_open("C:\\NODIR\\ONE", 0), -1);
    dispatch_sysop_key(alt_f);
    EXPECT_EQ(dorvex::dos_open("C:\\NODIR\\TWO", 0), -1);
    EXPECT_EQ(screen_count("NODIR\\ONE"), 0);
    EXPECT_EQ(screen_count(" DOS error [DIR NOT FOUND] on file [C:\\NODIR\\TWO] during [OPEN]"), 1);
    const std::string debug = read_file("DEBUG.OUT");
    EXPECT_EQ(count_of(debug, " DOS error [DIR NOT FOUND] on file [C:\\NODIR\\ONE] during [OPEN]"), 1);
    EXPECT_EQ(count_of(debug, "NODIR\\TWO"), 0);
}

TEST_F(SysopKeys, EveryKeyRestartsTheErrorCountAndRedrawsTheStatusLine)
{
    struct Case {
        std::uint8_t key;
        int mode;
        const char* first_row;
    };
    for (const Case c : {Case{home, 1, "  Alt-  N=Next"}, Case{page_up, 2, "       M "},
                         Case{page_down, 3, "  " /* an empty phone number follows */}, Case{f1, 0, " ()"},
                         Case{f6, 0, " ()"}, Case{alt_a, 0, " ()"}}) {
        SCOPED_TRACE(c.key);
        input_error_count = 5;
        dispatch_sysop_key(c.key);
        EXPECT_EQ(input_error_count, 0);
        EXPECT_EQ(previous_status_mode, c.mode);
        EXPECT_TRUE(row(24).starts_with(c.first_row));
    }
}

TEST_F(SysopKeys, KeysArriveThroughTheOutputPoll)
{
    pcbsys.set_text(PcbSysRecord::printer, " 0");
    platform::test_push_keys(extended_key(f3));
    output_text("");
    EXPECT_EQ(pcbsys.text(PcbSysRecord::printer), "-1");
}

}  // namespace
