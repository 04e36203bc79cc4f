#include "kit/output/caller_log.h"

#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/sysop/sysop_keys.h"
#include "platform/dos/printer.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;

class CallerLog : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        write_file("PCB/MAIN/CALLER", "");
        write_file("LOGS/CALLER3", "");
    }
};

TEST_F(CallerLog, NothingIsLoggedBeforePcboardDat)
{
    log_line("lost");
    EXPECT_EQ(caller_log(), "");
}

TEST_F(CallerLog, LinesAreExactlySixtyTwoCharacters)
{
    put_pcboard_dat();
    read_pcboard_dat();
    log_line(std::string(70, 'L'));
    log_line("ten chars.");
    EXPECT_EQ(caller_log(), std::string(62, 'L') + "\r\n" + "ten chars." + std::string(52, ' ') + "\r\n");
}

TEST_F(CallerLog, NetworkedNodeLogsToItsOwnFileElsewhere)
{
    put_pcboard_dat({{30, "C:\\LOGS\\CALLER"}, {90, "-1"}, {91, "3"}});
    read_pcboard_dat();
    log_line("@SYSDATE@ ($NODE$) hello");
    EXPECT_EQ(read_file("LOGS/CALLER3"), "04-07-92 (3) hello" + std::string(44, ' ') + "\r\n");
}

TEST_F(CallerLog, UnavailableLogLosesTheLineSilently)
{
    put_pcboard_dat({{30, "C:\\NOSUCH\\CALLER"}});
    read_pcboard_dat();
    log_line("gone");
    EXPECT_EQ(screen_count("DOS error"), 1);  // the DOS layer reports the missing directory
}

TEST_F(CallerLog, MessagesAreShownInWhiteAndLoggedIndented)
{
    put_pcboard_dat();
    read_pcboard_dat();
    log_message("Kaystash Deposit: 100, Balance: 100", true);
    log_message("quiet", false);
    EXPECT_EQ(screen_count("Kaystash Deposit: 100, Balance: 100"), 1);
    EXPECT_EQ(screen_count("quiet"), 0);
    EXPECT_EQ(caller_log(), "      Kaystash Deposit: 100, Balance: 100" + std::string(21, ' ') + "\r\n" +
                                "      quiet" + std::string(51, ' ') + "\r\n");
}

TEST_F(CallerLog, PrinterTakesLogLinesUntilItTimesOut)
{
    put_pcboard_dat({{119, "1"}});
    read_pcboard_dat();
    pcbsys.set_text(PcbSysRecord::printer, "-1");
    log_line("printed");
    EXPECT_EQ(platform::test_printer_output(0), "printed\r\n");

    print_all = true;
    platform::set_test_printer_timeout(0, true);
    log_line("jammed");
    EXPECT_EQ(pcbsys.text(PcbSysRecord::printer), " 0");
    EXPECT_FALSE(print_all);
    EXPECT_NE(caller_log().find("jammed"), std::string::npos);  // the log still has it
}

}  // namespace
