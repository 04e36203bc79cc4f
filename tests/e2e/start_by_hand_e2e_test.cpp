// What reaches whoever started the door: the bell on the sysop's terminal,
// and the reason for a fatal start when there is no terminal to show it.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/far_side.h"
#include "tests/e2e/door_fixture.h"

namespace {

using e2e_test::Door;
using e2e_test::DoorOptions;
using e2e_test::DoorProcess;

// A line typed past its 255 characters rings the bell: the caller always
// hears it, the sysop's terminal only while the caller alarm is on.
TEST_F(Door, TheBellReachesTheSysopOnlyWithTheCallerAlarmOn)
{
    for (const bool alarm : {true, false}) {
        SCOPED_TRACE(alarm ? "caller alarm on" : "caller alarm off");
        caller.caller_alarm = alarm ? "-1" : " 0";
        write_board();
        DoorOptions o = options();
        o.sysop_terminal = true;
        DoorProcess door(o);
        ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
        ASSERT_TRUE(door.wait_for_sysop("Command? "));
        const std::size_t caller_seen = door.received().size();
        const std::size_t sysop_seen = door.sysop_received().size();
        door.type(std::string(256, 'X'));
        door.type("X");  // the line is full: BEL, then the echo's rubout
        ASSERT_TRUE(door.wait_for("\a\x18\b \b")) << "the caller hears it";
        // The sysop's screen draws the 256th X before the bell can follow.
        door.wait_for_sysop("\x01never", 500);
        const std::string sysop = door.sysop_received().substr(sysop_seen);
        EXPECT_NE(door.received().find('\a', caller_seen), std::string::npos);
        EXPECT_EQ(sysop.find('\a') != std::string::npos, alarm);
    }
}

// Started by hand with its output piped and no sysop terminal: the reason
// reaches standard error at once, before the 15-second delay, with where
// $door.err is and why the local screen showed nothing.
TEST_F(Door, AStartByHandSaysWhatIsWrongAtOnce)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "Fatal: Error:  Invalid command parameters. Logged in "},
        {{"KAYSTASH.CNF", "C:\\PCB"}, "Fatal: Error: [108] Can't open: C:\\PCB\\PCBOARD.DAT. Logged in "},
    };
    write_board();
    std::filesystem::remove(board / "PCB/PCBOARD.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        DoorOptions o = options(c.arguments);
        o.caller_on_pipes = true;
        o.environment["COMDEV"] = "";  // as a sysop at a shell has it
        o.wrapper = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};  // standard error into the pipe read
        DoorProcess door(o);
        ASSERT_TRUE(door.wait_for(c.reason, 1000)) << door.received();
        const std::string said = door.received().substr(door.received().find(c.reason));
        EXPECT_NE(said.find((board / "$door.err").string() + ". No sysop terminal (standard output is not a "
                                                             "terminal and SYSOP_TTY is not set): the local screen "
                                                             "went nowhere"),
                  std::string::npos)
            << said;
        EXPECT_EQ(door.exit_status(), std::nullopt) << "the 15-second delay still runs";
    }
}

// inetd passes the caller's connection as standard error too: the sysop's
// lines, with the board's paths in them, must not reach the caller there.
TEST_F(Door, UnderInetdTheReasonStaysOffTheCallersConnection)
{
    write_board();
    std::filesystem::remove(board / "PCB/PCBOARD.DAT");
    const auto pair = platform::testing::open_socket_pair();
    ASSERT_TRUE(pair);
    DoorOptions o = options();
    o.caller_on_stdio = false;
    o.caller_socket = pair->near_end;
    o.socket_on_stdio = true;
    DoorProcess door(o);
    platform::testing::close_descriptor(pair->near_end);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(board / "$door.err") && std::chrono::steady_clock::now() < deadline) {
        door.wait_for("\x01never", 20);
    }
    ASSERT_TRUE(std::filesystem::exists(board / "$door.err"));
    const std::string shown = platform::testing::read_with_timeout(pair->far_end, 4096, 300);
    platform::testing::close_descriptor(pair->far_end);
    EXPECT_EQ(shown.find("Fatal:"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("$door.err"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("3.44 of 03-31-92"), std::string::npos) << shown;
}

// At the sysop's terminal the reason for a fatal start is on the local
// screen too, although no caller's output is shown there yet.
TEST_F(Door, AFatalStartShowsItsReasonOnTheLocalScreen)
{
    write_board();
    std::filesystem::remove(board / "PCB/PCBOARD.SYS");
    DoorOptions o = options();
    o.sysop_terminal = true;
    DoorProcess door(o);
    EXPECT_TRUE(door.wait_for_sysop("Error: [9,990] Can't open: C:\\PCB\\PCBOARD.SYS")) << door.sysop_received();
    door.sysop_type("\r");
    EXPECT_EQ(door.wait_exit(10000), 99);
}

}  // namespace
