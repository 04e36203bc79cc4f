// Callers over telnet: a real telnet client on a pty of its own, connected
// over a loopback socket to the real door, its screen rendered by a
// terminal emulator.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"
#include "tests/e2e/door_fixture.h"
#include "tests/platform_console/terminal_screen.h"

#ifndef TELNET_CLIENT
#error "TELNET_CLIENT names the telnet client"
#endif

namespace {

using namespace e2e_test;

// A caller with a real telnet client on a pty of its own, connected over a
// loopback socket to the door, which has the socket on standard input and
// output (inetd, systemd) or as descriptor 3 (a BBS host).
class TelnetCaller : public Door {
protected:
    struct Visit {
        std::unique_ptr<DoorProcess> client;
        std::unique_ptr<DoorProcess> door;
    };

    // The door, or the command given, serves the connection.
    Visit connect(bool on_stdio, std::map<std::string, std::string> environment = {},
                  std::vector<std::string> command = {})
    {
        Visit visit;
        const std::optional<platform::testing::Listener> listener = platform::testing::listen_on_loopback();
        if (!listener) {
            return visit;
        }
        DoorOptions client;
        client.program = TELNET_CLIENT;
        client.arguments = {"127.0.0.1", std::to_string(listener->port)};
        client.directory = board.string();
        client.environment = std::move(environment);
        visit.client = std::make_unique<DoorProcess>(client);
        const int socket = platform::testing::accept_connection(*listener, 10000);
        platform::testing::close_descriptor(listener->fd);
        if (socket < 0) {
            return visit;
        }
        DoorOptions o = options();
        o.caller_on_stdio = false;
        o.caller_socket = socket;
        o.socket_on_stdio = on_stdio;
        o.environment.insert(door_environment.begin(), door_environment.end());
        if (!command.empty()) {
            o.program = command.front();
            o.arguments.assign(command.begin() + 1, command.end());
        }
        visit.door = std::make_unique<DoorProcess>(o);
        platform::testing::close_descriptor(socket);  // the door's alone now
        return visit;
    }

    // What the caller's terminal shows now.
    static std::vector<std::string> screen(const DoorProcess& client)
    {
        console_test::TerminalScreen shown(25, 80);
        shown.feed(client.received());
        std::vector<std::string> rows;
        for (int row = 1; row <= 25; ++row) {
            rows.push_back(shown.row_text(row));
        }
        return rows;
    }

    static std::string screen_text(const DoorProcess& client)
    {
        std::string text;
        for (const std::string& row : screen(client)) {
            text += row + "\n";
        }
        return text;
    }

    static std::size_t count_of(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    // Reads until `text` has come `count` times; false after ten seconds.
    static bool wait_for_count(DoorProcess& client, const std::string& text, std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count_of(client.received(), text) < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            client.wait_for("\x01never", 50);
        }
        return true;
    }

    std::map<std::string, std::string> door_environment;
};

TEST_F(TelnetCaller, DepositAndWithdrawalThroughARealTelnetClient)
{
    for (const bool on_stdio : {false, true}) {
        SCOPED_TRACE(on_stdio ? "telnet:-" : "telnet:fd:3");
        std::filesystem::remove(board / "KAYSTASH.DAT");
        write_board();
        Visit visit = connect(on_stdio);
        ASSERT_TRUE(visit.door && visit.door->started());
        DoorProcess& client = *visit.client;
        ASSERT_TRUE(client.wait_for("Command? ")) << client.received();

        // The first screen is whole: no negotiation byte was taken for a key.
        const std::string first = screen_text(client);
        EXPECT_NE(first.find("Welcome to Kaystash, the Kaystash Door!"), std::string::npos) << first;
        EXPECT_NE(first.find("left) Command?"), std::string::npos) << first;

        // Enter as CR NUL (the client's default); the client echoes nothing itself.
        client.type("D 100\r");
        ASSERT_TRUE(client.wait_for("Kaystash Deposit: 100, Balance: 100")) << client.received();
        ASSERT_TRUE(wait_for_count(client, "Command? ", 2)) << client.received();
        EXPECT_NE(screen_text(client).find("Command? D 100\n"), std::string::npos) << screen_text(client);
        EXPECT_EQ(client.received().find('\x18'), std::string::npos);  // no NUL was taken for a key

        // Enter as CR LF: still one Enter, so one new prompt for each line.
        client.type("\x1D");
        ASSERT_TRUE(client.wait_for("telnet> ")) << client.received();
        client.type("toggle crlf\n");  // the command line is read in the mode the pty started in
        ASSERT_TRUE(client.wait_for("CR")) << client.received();
        client.type("W 50\r");
        ASSERT_TRUE(client.wait_for("Kaystash Withdrawal: 50, Balance: 50")) << client.received();
        client.type("Q\r");
        ASSERT_EQ(visit.door->wait_exit(), 0) << client.received();
        ASSERT_TRUE(client.wait_for("Returning to system.")) << client.received();
        EXPECT_EQ(count_of(client.received(), "Command? "), 3U);
        const std::string last = screen_text(client);
        EXPECT_NE(last.find(" W 50\n"), std::string::npos) << last;
        EXPECT_EQ(last.find("WW"), std::string::npos) << last;
        EXPECT_TRUE(client.wait_exit(10000).has_value());  // the door closed the connection
        EXPECT_EQ(balance_in(bank(), 0), 50);
        EXPECT_EQ(credit_of(1), 200);
    }
}

// A host that writes DOOR32.SYS hands the door the caller's socket as its
// handle, telnet still on it; PCBDAT names PCBoard's configuration.
TEST_F(TelnetCaller, UnderDoor32SysTheCallersSocketIsTheHandle)
{
    write_board();
    const std::string door32 = "2\r\n3\r\n38400\r\nA host 1.0\r\n2\r\nJOHN DOE\r\nJOHNNY\r\n20\r\n45\r\n1\r\n4\r\n";
    write_all(board / "NODE4/door32.sys", door32);
    door_environment["COMDEV"] = "";  // the drop file names the line
    door_environment["PCBDAT"] = "C:\\PCB\\PCBOARD.DAT";
    Visit visit = connect(false, {}, {KAYSTASH_DOOR, "KAYSTASH.CNF", (board / "NODE4/door32.sys").string()});
    ASSERT_TRUE(visit.door && visit.door->started());
    DoorProcess& client = *visit.client;
    ASSERT_TRUE(client.wait_for("Command? ")) << client.received();
    EXPECT_NE(screen_text(client).find("(0 used, 45 left) Command?"), std::string::npos) << screen_text(client);
    client.type("D 100\r");
    ASSERT_TRUE(client.wait_for("Kaystash Deposit: 100, Balance: 100")) << client.received();
    client.type("Q\r");
    ASSERT_EQ(visit.door->wait_exit(), 0) << client.received();
    EXPECT_TRUE(client.wait_exit(10000).has_value());  // the door closed the connection
    EXPECT_EQ(balance_in(bank(), 0), 100);
    EXPECT_EQ(credit_of(1), 150);
    EXPECT_EQ(read_all(board / "NODE4/door32.sys"), door32);
}

// No display file reaches a caller who is still there in the bank's
// dialogue, so the caller's name from PCBOARD.SYS carries the bytes.
TEST_F(TelnetCaller, EveryByteTheDoorSendsReachesTheClient)
{
    struct Case {
        const char* charset;
        std::string received;  // as the client's terminal got it
    };
    const std::vector<Case> cases = {
        {"cp437", "for JOHN D\xFF\xC9\xCD in KAYSTASH"},
        {"utf-8", "for JOHN D\u00A0╔═ in KAYSTASH"},
    };
    caller.full_name = "JOHN D\xFF\xC9\xCD";
    users[1].name = caller.full_name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        write_board();
        door_environment["CALLER_CHARSET"] = c.charset;
        Visit visit = connect(false);
        ASSERT_TRUE(visit.door && visit.door->started());
        DoorProcess& client = *visit.client;
        ASSERT_TRUE(client.wait_for("Command? ")) << client.received();
        EXPECT_NE(client.received().find(c.received), std::string::npos) << client.received();
        client.type("Q\r");
        ASSERT_EQ(visit.door->wait_exit(), 0) << client.received();
    }
}

// The README's way to try the door as a caller: the script's launcher
// writes a visit that starts now on a free node (the sample's VISIT.SYS has
// a 21:00 logon) and runs the door on the inetd-style connection.
TEST_F(TelnetCaller, TheSampleVisitScriptServesTheSampleBoard)
{
    door_environment["KAYSTASH_SCRATCH"] = (board / "sample").string();
    Visit visit = connect(true, {}, {"/bin/sh", KAYSTASH_SOURCE_DIR "/scripts/sample-visit.sh", KAYSTASH_DOOR});
    ASSERT_TRUE(visit.door && visit.door->started());
    DoorProcess& client = *visit.client;
    ASSERT_TRUE(client.wait_for("Command? ")) << client.received();
    const std::string shown = screen_text(client);  // a minute may have turned since the script ran
    EXPECT_TRUE(shown.find("(0 used, 60 left) Command?") != std::string::npos ||
                shown.find("(1 used, 59 left) Command?") != std::string::npos)
        << shown;
    client.type("D 100\r");
    EXPECT_TRUE(client.wait_for("Kaystash Deposit: 100, Balance: 100")) << client.received();
    client.type("Q\r");
    ASSERT_EQ(visit.door->wait_exit(), 0) << client.received();
    EXPECT_EQ(balance_in(read_all(board / "sample/KAYSTASH.DAT"), 0), 100);
}

// Under inetd the connection is standard error as well: what the local
// screen copies there (here the hang-up's progress) must not reach the
// caller past the telnet layer.
TEST_F(TelnetCaller, StandardErrorOnTheConnectionStaysOffIt)
{
    caller.time_allowed = 30;
    caller.logon_minute = static_cast<std::int16_t>((minute_now() + 1440 - 31) % 1440);
    write_board();
    Visit visit = connect(true);
    ASSERT_TRUE(visit.door && visit.door->started());
    ASSERT_EQ(visit.door->wait_exit(30000), 0);
    ASSERT_TRUE(visit.client->wait_for("Minutes Used")) << visit.client->received();
    ASSERT_TRUE(visit.client->wait_exit(10000).has_value());  // and all it showed before it ended
    EXPECT_EQ(visit.client->received().find("Drop Carrier"), std::string::npos) << visit.client->received();
}

TEST_F(TelnetCaller, AUtf8CallersKeysArriveAsCp437)
{
    write_board();
    door_environment["CALLER_CHARSET"] = "utf-8";
    Visit visit = connect(true);
    ASSERT_TRUE(visit.door && visit.door->started());
    DoorProcess& client = *visit.client;
    ASSERT_TRUE(client.wait_for("Command? ")) << client.received();
    EXPECT_NE(screen_text(client).find("Welcome to Kaystash, the Kaystash Door!"), std::string::npos);
    // Each typed character arrives as one CP437 code: "½" (ABh) is taken and
    // rubbed out again, "é" (82h) is one the line editor refuses silently;
    // as two bytes each they would have left "┬╜├⌐" in the line. Ctrl-A gets
    // the refused-key echo, which shows as the PC showed it: arrows.
    client.type("½\bD 1é\x01\r");
    ASSERT_TRUE(client.wait_for("Kaystash Deposit: 1, Balance: 1")) << client.received();
    EXPECT_NE(client.received().find("½"), std::string::npos) << client.received();
    EXPECT_EQ(count_of(client.received(), "↑↑↑\b\b\b   \b\b\b"), 1U) << client.received();
    client.type("Q\r");
    ASSERT_EQ(visit.door->wait_exit(), 0) << client.received();
    EXPECT_EQ(balance_in(bank(), 0), 1);
}

}  // namespace
