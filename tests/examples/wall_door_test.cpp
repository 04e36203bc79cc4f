// The one-liner wall, built against the installed kit, under each host's
// drop file in turn: every visit adds its line to the shared wall and sees
// the lines of the visits before it, and no drop file is written.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"
#include "tests/board_images.h"
#include "tests/host_files.h"

#ifndef WALL_DOOR
#error "WALL_DOOR names the wall door built against the installed kit"
#endif

namespace {

namespace fs = std::filesystem;
namespace far = platform::testing;
using kit_test::minute_now;
using kit_test::read_all;
using kit_test::write_all;

// The package test runs the example built against the installed packages:
// WALL_DOOR names it then.
std::string wall_door()
{
    const char* value = std::getenv("WALL_DOOR");
    return value != nullptr && *value != '\0' ? value : WALL_DOOR;
}

// WALL.DAT's records as "name: words" lines.
std::string wall_of(const fs::path& board)
{
    const std::string bytes = read_all(board / "WALL.DAT");
    const auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
    std::string lines;
    for (std::size_t at = 0; at + 90 <= bytes.size(); at += 90) {
        lines += trimmed(bytes.substr(at, 30)) + ": " + trimmed(bytes.substr(at + 30, 60)) + "\n";
    }
    return lines;
}

class WallDoor : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        board = fs::temp_directory_path() / ("wall-door-" + std::to_string(seed()));
        fs::create_directories(board);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(board, ignored);
    }

    far::DoorOptions options(const std::string& drop_file) const
    {
        far::DoorOptions o;
        o.program = wall_door();
        o.arguments = {"NONE", drop_file};
        o.directory = board.string();
        o.environment = {{"DOSDRIVE_C", board.string()}};
        return o;
    }

    fs::path board;
};

TEST_F(WallDoor, EachHostsDropFileAddsItsLineToTheSharedWall)
{
    // DORINFO1.DEF: a caller on COM1, which COMDEV=- puts on the door's
    // standard input and output (a pty here).
    const std::string dorinfo = kit_test::text_lines({"The Board", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
                                          "SPRINGFIELD", "1", "20", "60", "-1"});
    write_all(board / "NODE1/DORINFO1.DEF", dorinfo);
    {
        far::DoorProcess door(options((board / "node1/dorinfo1.def").string()));
        ASSERT_TRUE(door.wait_for("Nobody has written on the wall yet.")) << door.received();
        ASSERT_TRUE(door.wait_for("(Enter)=none?")) << door.received();
        EXPECT_NE(door.received().find("\x1b["), std::string::npos);  // graphics 1: ANSI colour
        door.type("First!\n");  // a bare LF is Enter on a pipe or socket, and on a pty too
        ASSERT_TRUE(door.wait_for("On the wall. Thanks, JOHN!")) << door.received();
        EXPECT_EQ(door.wait_exit(), 0);
    }
    EXPECT_EQ(wall_of(board), "JOHN DOE: First!\n");
    EXPECT_EQ(read_all(board / "NODE1/DORINFO1.DEF"), dorinfo);

    // DOOR.SYS with COM0: the sysop at the console, in plain text.
    std::vector<std::string> door_sys(52, "0");
    door_sys[0] = "COM0:";
    door_sys[5] = "Y";  // the local screen shows the visit
    door_sys[9] = "Sam Sysop";
    door_sys[14] = "100";
    door_sys[18] = "30";
    door_sys[19] = "NG";
    door_sys[20] = "23";
    door_sys[35] = "Sam";
    write_all(board / "NODE2/DOOR.SYS", kit_test::text_lines(door_sys));
    {
        far::DoorOptions o = options("C:\\NODE2\\DOOR.SYS");
        o.caller_on_stdio = false;
        o.sysop_terminal = true;
        far::DoorProcess door(o);
        ASSERT_TRUE(door.wait_for_sysop("First!")) << door.sysop_received();
        ASSERT_TRUE(door.wait_for_sysop("(Enter)=none?")) << door.sysop_received();
        door.sysop_type("Second.\r");
        EXPECT_EQ(door.wait_exit(), 0);
    }
    EXPECT_EQ(wall_of(board), "JOHN DOE: First!\nSam: Second.\n");

    // DOOR32.SYS: the caller's socket as the handle, telnet still on it.
    const std::optional<far::DescriptorPair> socket = far::open_socket_pair();
    ASSERT_TRUE(socket.has_value());
    write_all(board / "NODE3/door32.sys", kit_test::text_lines({"2", "3", "115200", "A host", "7", "Jane Roe", "Jay", "20", "45",
                                                    "1", "3"}));
    {
        far::DoorOptions o = options((board / "NODE3/door32.sys").string());
        o.caller_on_stdio = false;
        o.caller_socket = socket->near_end;
        o.environment["COMDEV"] = "";  // the drop file names the line
        far::DoorProcess door(o);
        far::close_descriptor(socket->near_end);
        std::string received;
        ASSERT_TRUE(far::read_until(socket->far_end, received, "(Enter)=none?")) << received;
        EXPECT_EQ(received.rfind("\xFF\xFB\x01", 0), 0U);  // the door's telnet opening came first
        EXPECT_NE(received.find("Second."), std::string::npos) << received;
        EXPECT_NE(received.find("your terminal: ansi"), std::string::npos) << received;
        ASSERT_TRUE(far::write_all(socket->far_end, std::string("Third\r\0", 7)));
        ASSERT_TRUE(far::read_until(socket->far_end, received, "On the wall.")) << received;
        EXPECT_EQ(door.wait_exit(), 0);
        far::close_descriptor(socket->far_end);
    }
    EXPECT_EQ(wall_of(board), "JOHN DOE: First!\nSam: Second.\nJay: Third\n");

    // PCBOARD.SYS, as PCBoard starts a door: its node folder.
    write_all(board / "PCB/PCBOARD.DAT", kit_test::pcboard_dat_text({{89, "0"}}));
    write_all(board / "PCB/MAIN/USERS", kit_test::user_bytes({.name = "SYSOP"}) + kit_test::user_bytes({}));
    write_all(board / "PCB/PCBOARD.SYS",
              kit_test::pcbsys_bytes({.connect_speed = "38400", .logon_minute = minute_now()}));
    {
        far::DoorProcess door(options("C:\\PCB"));
        ASSERT_TRUE(door.wait_for("Third")) << door.received();
        ASSERT_TRUE(door.wait_for("(Enter)=none?")) << door.received();
        door.type("\r");  // nothing to add
        EXPECT_EQ(door.wait_exit(), 0);
    }
    EXPECT_EQ(wall_of(board), "JOHN DOE: First!\nSam: Second.\nJay: Third\n");
}

}  // namespace
