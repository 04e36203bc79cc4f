#include "kit/lifecycle/closing.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/output_core.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;
using kit_test::PcbSysFields;
using kit_test::UserFields;

// A remote caller on node 3 of a networked board, logged on at 23:50.
class Closing : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat({{90, "-1"}, {91, "3"}});
        put_users({UserFields{.name = "SYSOP"},
                    UserFields{.last_date_on = "920406", .last_time_on = "21:15", .minutes_today = 15}});
        write_file("PCB/MAIN/CALLER3", "");
        write_file("KAYSTASH.CNF", "BIOS\r\n");
        fields.logon_minute = 23 * 60 + 50;
        fields.logon_time = "23:50";
        fields.connect_speed = fields.dte_speed;
    }
    void start()
    {
        put_pcbsys(fields);
        at(23, 55, 7);
        simulate_caller_on_com1();
        kit_start();
    }
    static void at(int hour, int minute, int day)
    {
        platform::DosDateTime t;
        t.year = 1992;
        t.month = 4;
        t.day = static_cast<std::uint8_t>(day);
        t.hour = static_cast<std::uint8_t>(hour);
        t.minute = static_cast<std::uint8_t>(minute);
        platform::set_test_clock(t);
    }
    [[nodiscard]] std::string log() const { return read_file("PCB/MAIN/CALLER3"); }
    [[nodiscard]] std::string users() const { return read_file("PCB/MAIN/USERS"); }
    [[nodiscard]] std::string pcbsys_file() const { return read_file("PCB/PCBOARD.SYS"); }

    PcbSysFields fields;
};

TEST_F(Closing, NormalEndRewritesBothFilesAndLogsNothing)
{
    start();
    const std::string log_before = log();
    set_kbyte_credit(99);
    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_EQ(screen_count("<Dorvex 3.4>"), 1);
    EXPECT_EQ(screen_count("Returning to system.  Please wait..."), 1);
    EXPECT_EQ(log(), log_before);
    EXPECT_EQ(static_cast<unsigned char>(users()[400 + 396]), 99);
    EXPECT_EQ(pcbsys_file().substr(84, 8), "JOHN DOE");
}

TEST_F(Closing, LostCallerIsLoggedOffByTheDoor)
{
    fields.credit_minutes = 2;
    fields.sysop_flag = 'X';
    start();
    at(0, 10, 8);  // the visit crossed midnight
    disconnect_caller = true;
    EXPECT_EQ(exit_code_of(kit_close), 0);
    const std::string record = users().substr(400, 400);
    EXPECT_EQ(record.substr(87, 6), "920408");  // a new day: today's minutes start again
    EXPECT_EQ(record.substr(93, 5), "23:50");
    // 00:00 to 00:10 inclusive, less the credit minutes.
    EXPECT_EQ(static_cast<unsigned char>(record[183]) | (static_cast<unsigned char>(record[184]) << 8), 11 - 2);
    EXPECT_EQ(screen_count("Minutes Used: 21"), 1);
    EXPECT_EQ(screen_count("Thanks for calling"), 0);
    const std::string text = log();
    EXPECT_NE(text.find("04-08-92 (00:10) (3) JOHN DOE Off Normally"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(62, '*')), std::string::npos);
    EXPECT_TRUE(file_exists("PCB/ENDPCB"));  // the sysop asked PCBoard to stop after this caller
    const std::string sys = pcbsys_file();
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(sys[8], 'X');
    EXPECT_EQ(screen_count("Drop Carrier ...."), 1);
}

TEST_F(Closing, ExitWordsAndTheAutomaticDoorMode)
{
    start_with({"KAYSTASH.CNF", "C:\\PCB", "G"});
    start();
    disconnect_caller = true;
    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_NE(log().find("JOHN DOE Off Automatically"), std::string::npos) << log();
}

TEST_F(Closing, PcbGSkipsTheLogOffBookkeeping)
{
    platform::set_test_env("PCB-G", "1");
    start();
    disconnect_caller = true;
    const std::string record_before = users().substr(400, 400);
    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_EQ(users().substr(400, 400), record_before);
    EXPECT_EQ(screen_count("Minutes Used"), 0);
}

TEST_F(Closing, AutomaticExitMarksPcbSys)
{
    put_pcboard_dat({{78, "-1"}});
    write_file("PCB/MAIN/CALLER", "");
    start();
    disconnect_caller = true;
    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_EQ(pcbsys_file()[8], 'X');
    EXPECT_FALSE(file_exists("PCB/ENDPCB"));  // only a sysop's X asks for it
}

TEST_F(Closing, LocalModeEndsWithMinutesUsedAndTheOffLines)
{
    start_with({"KAYSTASH.CNF", "C:\\PCB", "LOCAL"});
    put_pcboard_dat();
    write_file("PCB/MAIN/CALLER", "");
    put_pcbsys(fields);
    kit_start();
    const std::string pcbsys_before = pcbsys_file();
    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_EQ(screen_count("Minutes Used: 0"), 1);
    EXPECT_EQ(screen_count("Thanks for calling, SYSOP!"), 1);
    const std::string text = read_file("PCB/MAIN/CALLER");
    EXPECT_NE(text.find(" SYSOP (Local) KAYSTASH"), std::string::npos) << text;
    EXPECT_NE(text.find(" SYSOP Off Normally"), std::string::npos) << text;
    EXPECT_EQ(pcbsys_file(), pcbsys_before);  // not written in local mode
}

}  // namespace
