#include "tests/sample/sample_board.h"

#include "tests/board_images.h"

namespace kit_test {

std::map<std::string, std::string> sample_board_files()
{
    std::map<std::string, std::string> files;

    files["KAYSTASH.CNF"] =
        "BIOS\r\n"
        "; The first line chooses the serial driver: a line beginning with I or H\r\n"
        "; (INTERRUPT, HARDWARE) uses the door's own UART driver, anything else the\r\n"
        "; BIOS services. The bank reads no other line.\r\n";

    std::map<int, std::string> board_lines = {
        {1, "*** PCBoard Version 14.5 data file"},
        {2, "ROGER SYSOP"},
        {5, "-1"},  // ANSI colour at the console
        {29, "C:\\PCB\\MAIN\\USERS"},
        {30, "C:\\PCB\\MAIN\\CALLER"},
        {33, "C:\\PCB\\MAIN\\FSEC"},
        {41, "C:\\PCB\\MAIN\\PCBSTAT.DAT"},
        {47, "C:\\PCB\\GEN\\LOGOFF"},
        {52, "COM1"},
        {56, "ATH1M0"},
        {81, "-1"},  // subscriptions expire
        {89, "5"},   // five minutes without a key and the caller is dropped
        {90, " 0"},
        {91, "1"},
        {94, "Kaystash Sample BBS"},
        {110, "37"},
        {111, "1"},  // bright white by default
        {112, " 0"},
        {113, "04:00"},
        {114, "5"},
    };
    files["PCB/PCBOARD.DAT"] = pcboard_dat_text(board_lines);
    // Three nodes for kaystash-node (scripts/sample-visit.sh): each node
    // folder has its own PCBOARD.DAT, which gives the node its number
    // (line 91) and makes the board a network (line 90), so each node logs
    // to its own caller log (CALLER1, CALLER2, CALLER3).
    board_lines[90] = "-1";
    for (const char* node : {"1", "2", "3"}) {
        board_lines[91] = node;
        files[std::string("PCB/NODE") + node + "/PCBOARD.DAT"] = pcboard_dat_text(board_lines);
    }

    files["PCB/MAIN/USERS"] =
        user_bytes(UserFields{.name = "SYSOP", .city = "SPRINGFIELD, IL", .password = "CHANGEME", .security = 110,
                              .times_on = 311, .page_length = 23, .expiry_date = "000000",
                              .kbyte_credit = 500}) +
        user_bytes(UserFields{.name = "JOHN DOE", .city = "SHELBYVILLE, IL", .security = 20, .times_on = 42,
                              .page_length = 23, .bytes_today = 40 * 1024, .kbyte_credit = 250}) +
        user_bytes(UserFields{.name = "MARY SMITH", .city = "CAPITAL CITY, IL", .security = 30, .times_on = 7,
                              .page_length = 0, .expiry_date = "991231", .kbyte_credit = 65000}) +
        user_bytes(UserFields{.name = "BOB JONES", .city = "OGDENVILLE, IL", .security = 15, .times_on = 3,
                              .page_length = 10, .expiry_date = "920101", .expired_security = 5,
                              .kbyte_credit = 0});
    files["PCB/MAIN/CALLER"] = "";
    // The three nodes' caller logs, there from the start, so that the door
    // need not be able to create files in MAIN.
    for (const char* node : {"1", "2", "3"}) {
        files[std::string("PCB/MAIN/CALLER") + node] = "";
    }

    // JOHN DOE on COM1 at 2400 bps, the port at 38400, logged on at 21:00.
    files["PCB/PCBOARD.SYS"] =
        pcbsys_bytes(PcbSysFields{.graphics = 'Y', .dte_speed = "38400", .connect_speed = "2400 ",
                                  .user_record = 2, .first_name = "JOHN", .logon_minute = 21 * 60,
                                  .logon_time = "21:00", .time_allowed = 60, .kbytes_allowed = 1024,
                                  .full_name = "JOHN DOE", .minutes_left = 60});

    // The visit kaystash-node gives a caller: JOHN DOE's, logged on at the
    // moment each connection is made. NODE2 and NODE3 keep callers of their
    // own, so that three connections at once are three callers (one caller
    // is in the bank on one node at a time).
    files["VISIT.SYS"] = files["PCB/PCBOARD.SYS"];
    files["PCB/NODE2/VISIT.SYS"] =
        pcbsys_bytes(PcbSysFields{.graphics = 'Y', .dte_speed = "38400", .connect_speed = "2400 ",
                                  .user_record = 3, .first_name = "MARY", .logon_minute = 21 * 60,
                                  .logon_time = "21:00", .time_allowed = 60, .kbytes_allowed = 1024,
                                  .full_name = "MARY SMITH", .minutes_left = 60});
    files["PCB/NODE3/VISIT.SYS"] =
        pcbsys_bytes(PcbSysFields{.graphics = 'Y', .dte_speed = "38400", .connect_speed = "2400 ",
                                  .user_record = 4, .first_name = "BOB", .logon_minute = 21 * 60,
                                  .logon_time = "21:00", .time_allowed = 60, .kbytes_allowed = 1024,
                                  .full_name = "BOB JONES", .minutes_left = 60});

    files["PCB/GEN/LOGOFF"] =
        "@X0F\r\n"
        "@X0EThank you for calling @BOARDNAME@, @FIRST@!\r\n"
        "@X07You were on for @TIMEUSED@ minutes.\r\n";
    files["VEXMORE"] =
        "At a More: prompt:\r\n"
        "  (Enter) or Y   show the next page\r\n"
        "  N              stop the listing\r\n"
        "  NS             show the rest without stopping\r\n";
    return files;
}

}  // namespace kit_test
