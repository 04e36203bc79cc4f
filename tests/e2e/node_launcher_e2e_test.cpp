// kaystash-node in front of the real door, one connection at a time as
// inetd or a systemd socket hands them over: each caller on a node of
// their own while one is free, the next one told so and let go.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/far_side.h"
#include "tests/e2e/door_fixture.h"

#ifndef KAYSTASH_NODE
#error "KAYSTASH_NODE names the node launcher"
#endif

namespace {

using namespace e2e_test;
namespace testing_host = platform::testing;

class NodeLauncher : public Door {
protected:
    void SetUp() override
    {
        Door::SetUp();
        // NODE2 and NODE3 keep callers of their own (VISIT.SYS in the node
        // folder), so that three connections at once are three callers.
        users.push_back(UserFields{.name = "MARY SMITH", .kbyte_credit = 100});
        users.push_back(UserFields{.name = "BOB JONES", .kbyte_credit = 100});
        write_board();
        for (const auto& [node, record, name] : {std::tuple{"2", 3, "MARY SMITH"}, std::tuple{"3", 4, "BOB JONES"}}) {
            kit_test::PcbSysFields own = caller;
            own.user_record = static_cast<std::uint16_t>(record);
            own.full_name = name;
            own.first_name = std::string(name).substr(0, std::string(name).find(' '));
            own.logon_minute = 0;
            own.logon_time = "00:00";
            write_all(board / "PCB" / (std::string("NODE") + node) / "VISIT.SYS", kit_test::pcbsys_bytes(own));
        }
        for (const char* node : {"1", "2", "3"}) {
            write_all(board / "PCB" / (std::string("NODE") + node) / "PCBOARD.DAT",
                      kit_test::pcboard_dat_text({{89, "0"}, {90, "-1"}, {91, node}}));
        }
        caller.logon_minute = 0;  // the template's own logon, long past: the launcher makes it now
        caller.logon_time = "00:00";
        write_all(board / "VISIT.SYS", kit_test::pcbsys_bytes(caller));
    }

    // One connection: the launcher with the far end of a socket pair as its
    // standard input and output, the test holding the near end.
    struct Connection {
        std::unique_ptr<DoorProcess> process;
        int line = -1;
        std::string received;
    };
    Connection connect(std::map<std::string, std::string> environment = {})
    {
        Connection c;
        const auto pair = testing_host::open_socket_pair();
        if (!pair) {
            return c;
        }
        DoorOptions o = options({"--door", KAYSTASH_DOOR, "KAYSTASH.CNF", "C:\\PCB\\NODE1", "C:\\PCB\\NODE2",
                                 "C:\\PCB\\NODE3"});
        o.program = KAYSTASH_NODE;
        o.caller_on_stdio = false;
        o.caller_socket = pair->near_end;
        o.socket_on_stdio = true;
        o.environment.insert(environment.begin(), environment.end());
        c.process = std::make_unique<DoorProcess>(o);
        testing_host::close_descriptor(pair->near_end);
        c.line = pair->far_end;
        return c;
    }

    // Reads the connection until the text has come; false when it has not
    // within ten seconds or the connection closed first.
    static bool wait_for(Connection& c, const std::string& text)
    {
        return testing_host::read_until(c.line, c.received, text);
    }

    // The node folder a running door was given: its second parameter.
    static std::string node_of(const DoorProcess& door)
    {
        std::ifstream in("/proc/" + std::to_string(door.pid()) + "/cmdline", std::ios::binary);
        const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t end = line.find('\0', at);
            words.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        return words.size() == 3 ? words[2] : "(" + line + ")";
    }
};

TEST_F(NodeLauncher, ThreeCallersGetThreeNodesAndAFourthIsToldAllAreBusy)
{
    std::vector<Connection> callers;
    for (int n = 0; n < 3; ++n) {
        callers.push_back(connect());
        ASSERT_TRUE(wait_for(callers.back(), "Command? ")) << callers.back().received;
        // The visit starts now, not at the template's midnight logon (a
        // minute may turn meanwhile).
        const std::string& got = callers.back().received;
        EXPECT_TRUE(got.find("60 left") != std::string::npos || got.find("59 left") != std::string::npos) << got;
    }
    EXPECT_EQ(node_of(*callers[0].process), "C:\\PCB\\NODE1");
    EXPECT_EQ(node_of(*callers[1].process), "C:\\PCB\\NODE2");
    EXPECT_EQ(node_of(*callers[2].process), "C:\\PCB\\NODE3");

    Connection fourth = connect();
    ASSERT_TRUE(wait_for(fourth, "All nodes are busy; please call again later.\r\n")) << fourth.received;
    testing_host::close_descriptor(fourth.line);  // the caller hangs up on reading it
    EXPECT_EQ(fourth.process->wait_exit(5000), 0);

    // A door killed outright frees its node: the lock was its process's.
    callers[1].process->signal(9);
    ASSERT_TRUE(callers[1].process->wait_exit(5000));
    Connection next = connect();
    ASSERT_TRUE(wait_for(next, "Command? ")) << next.received;
    EXPECT_EQ(node_of(*next.process), "C:\\PCB\\NODE2");
    for (Connection* c : {&callers[0], &callers[2], &next}) {
        testing_host::write_all(c->line, "Q\r");
        EXPECT_EQ(c->process->wait_exit(10000), 0);
        testing_host::close_descriptor(c->line);
    }
    callers[1].process.reset();
    testing_host::close_descriptor(callers[1].line);
}

// A caller on a raw socket (websockify in front, no telnet) with a UTF-8
// terminal: no telnet command reaches them, and the bank works as ever.
TEST_F(NodeLauncher, ARawSocketWithAUtf8Terminal)
{
    Connection c = connect({{"COMDEV", "-"}, {"CALLER_CHARSET", "utf-8"}});
    ASSERT_TRUE(wait_for(c, "Command? ")) << c.received;
    EXPECT_EQ(c.received.find('\xff'), std::string::npos) << "a telnet command on a raw socket";
    testing_host::write_all(c.line, "D 100\r");
    ASSERT_TRUE(wait_for(c, "Kaystash Deposit: 100, Balance: 100")) << c.received;
    testing_host::write_all(c.line, "Q\r");
    EXPECT_EQ(c.process->wait_exit(10000), 0);
    testing_host::close_descriptor(c.line);
    EXPECT_EQ(balance_in(bank(), 0), 100);
}

}  // namespace
