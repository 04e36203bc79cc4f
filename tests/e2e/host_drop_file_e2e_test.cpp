// The real door under other hosts than PCBoard: started on DOOR.SYS with
// PCBOARD.DAT named by PCBDAT, refused on a DORINFO1.DEF that names no USERS
// record, and served to raw socket clients that end their lines with a bare
// LF. (Under DOOR32.SYS with a telnet client: telnet_e2e_test.cpp.)
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"
#include "tests/e2e/door_fixture.h"

namespace {

using namespace e2e_test;
namespace far = platform::testing;

// The 52-line DOOR.SYS a host writes for JOHN DOE, USERS record 2, on COM1.
std::string door_sys()
{
    std::vector<std::string> lines(52, "0");
    lines[0] = "COM1:";
    lines[1] = "38400";
    lines[3] = "1";
    lines[5] = "Y";
    lines[9] = "JOHN DOE";
    lines[14] = "20";
    lines[18] = "60";
    lines[19] = "GR";
    lines[20] = "23";
    lines[21] = "N";
    lines[25] = "2";
    return kit_test::text_lines(lines);
}

TEST_F(Door, UnderDoorSysWithPcbdatTheBankWorksAsUnderPcboard)
{
    write_board();
    const std::string pcbsys = read_all(board / "PCB/PCBOARD.SYS");
    write_all(board / "NODE1/DOOR.SYS", door_sys());
    // COM1: of the drop file; COMDEV=- (the caller on this pty) overrides it.
    DoorOptions o = options({"KAYSTASH.CNF", (board / "node1/door.sys").string()});
    o.environment["PCBDAT"] = (board / "PCB/PCBOARD.DAT").string();  // a host path, as PCBoard's tools take it
    DoorProcess door(o);
    ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
    door.type("D 100\r");
    ASSERT_TRUE(door.wait_for("Kaystash Deposit: 100, Balance: 100")) << door.received();
    door.type("W 30\r");
    ASSERT_TRUE(door.wait_for("Kaystash Withdrawal: 30, Balance: 70")) << door.received();
    door.type("Q\r");
    ASSERT_EQ(door.wait_exit(), 0) << door.received();
    EXPECT_EQ(balance_in(bank(), 0), 70);
    EXPECT_EQ(credit_of(1), 180);
    EXPECT_EQ(credit_of(0), 500);
    EXPECT_EQ(read_all(board / "NODE1/DOOR.SYS"), door_sys());  // hosts do not read it back
    EXPECT_EQ(read_all(board / "PCB/PCBOARD.SYS"), pcbsys);
    EXPECT_NE(caller_log().find("Kaystash Deposit: 100, Balance: 100"), std::string::npos) << caller_log();
}

// A host's record number that points at another caller's USERS record
// (SYSOP's, for JOHN DOE) would move that caller's credit: the visit ends at
// start, nothing changed.
TEST_F(Door, UnderDoorSysAUsersRecordThatIsNotTheCallersIsRefused)
{
    write_board();
    const std::string users_before = users_file();
    std::string wrong = door_sys();
    const std::string record_line = "\r\n2\r\n";  // line 26, the only "2" line
    wrong.replace(wrong.find(record_line), record_line.size(), "\r\n1\r\n");
    write_all(board / "NODE1/DOOR.SYS", wrong);
    DoorOptions o = options({"KAYSTASH.CNF", "C:\\NODE1\\DOOR.SYS"});
    o.caller_on_stdio = false;
    o.environment["PCBDAT"] = "C:\\PCB\\PCBOARD.DAT";
    const FatalEnd end = run_to_fatal_end(o);
    EXPECT_EQ(end.exit_code, 99);
    EXPECT_NE(end.door_err.find("USERS record 1 is SYSOP, not JOHN DOE of DOOR.SYS"), std::string::npos)
        << end.door_err;
    EXPECT_EQ(users_file(), users_before);
    EXPECT_FALSE(std::filesystem::exists(board / "KAYSTASH.DAT"));
}

TEST_F(Door, UnderDorinfoTheBankEndsAtStartSayingWhatItNeeds)
{
    write_board();
    const std::string users_before = users_file();
    write_all(board / "NODE1/DORINFO1.DEF", kit_test::text_lines({"The Board", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0",
                                                      "JOHN", "DOE", "SPRINGFIELD", "1", "20", "60", "-1"}));
    DoorOptions o = options({"KAYSTASH.CNF", "C:\\NODE1\\DORINFO1.DEF"});
    o.caller_on_stdio = false;
    o.environment["PCBDAT"] = "C:\\PCB\\PCBOARD.DAT";
    const FatalEnd end = run_to_fatal_end(o);
    EXPECT_EQ(end.exit_code, 99);
    EXPECT_NE(end.door_err.find(
                  "Error: This door needs the caller's USERS record: DORINFO gives none, DOOR.SYS and DOOR32.SYS do"),
              std::string::npos)
        << end.door_err;
    EXPECT_EQ(users_file(), users_before);
    EXPECT_FALSE(std::filesystem::exists(board / "KAYSTASH.DAT"));
    EXPECT_FALSE(std::filesystem::exists(board / "KAYSTASH.JNL"));
}

TEST_F(Door, ARawSocketClientsBareLfIsEnter)
{
    // socat - TCP:host:port and nc send "D 100" and a LF, on a plain socket
    // line and on one that speaks telnet to clients that do not.
    for (const char* comdev : {"fd:3", "telnet:fd:3"}) {
        SCOPED_TRACE(comdev);
        std::filesystem::remove(board / "KAYSTASH.DAT");
        write_board();
        const std::optional<far::Listener> listener = far::listen_on_loopback();
        ASSERT_TRUE(listener.has_value());
        const int client = far::connect_to_loopback(listener->port);
        const int served = far::accept_connection(*listener, 10000);
        far::close_descriptor(listener->fd);
        ASSERT_GE(served, 0);
        DoorOptions o = options();
        o.caller_on_stdio = false;
        o.caller_socket = served;
        o.environment["COMDEV"] = comdev;
        DoorProcess door(o);
        far::close_descriptor(served);
        std::string received;
        ASSERT_TRUE(far::read_until(client, received, "Command? ")) << received;
        ASSERT_TRUE(far::write_all(client, "D 100\n"));
        ASSERT_TRUE(far::read_until(client, received, "Kaystash Deposit: 100, Balance: 100")) << received;
        ASSERT_TRUE(far::write_all(client, "Q\r\n"));  // CR LF: one Enter
        EXPECT_EQ(door.wait_exit(), 0) << received;
        far::close_descriptor(client);
        EXPECT_EQ(balance_in(bank(), 0), 100);
        EXPECT_EQ(credit_of(1), 150);
    }
}

}  // namespace
