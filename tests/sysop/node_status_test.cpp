#include "kit/sysop/node_status.h"

#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/key_input.h"
#include "kit/output/output_core.h"
#include "kit/sysop/node_chat.h"
#include "kit/sysop/sysop_keys.h"
#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "tests/kit_test.h"
#include "tests/sysop/sysop_fixture.h"

namespace {

using namespace dorvex;
using input_test::count_of;
using kit_test::field;

constexpr std::uint8_t alt_m = 0x32;

struct Node {
    char status;
    const char* node;
    const char* name;
    const char* city;
};

// One 53-byte record: status, an unread byte, the node field, name, city.
std::string node_record(const Node& n)
{
    std::string record = std::string(1, n.status) + "?" + field(n.node, 2) + field(n.name, 25) + field(n.city, 24);
    EXPECT_EQ(record.size(), node_record_size);
    return record;
}

class NodeStatus : public sysop_test::OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        sysop_test::set_text(node_status_file, "USERNET.DAT");
        line_count = 1;
    }

    void put_nodes(const std::vector<Node>& nodes) const
    {
        std::string bytes;
        for (const Node& n : nodes) {
            bytes += node_record(n);
        }
        write_file("USERNET.DAT", bytes);
    }

    // One row of the listing as the caller receives it (no colour).
    static std::string listed(const char* node, const char* status, const char* rest)
    {
        return std::string(" ") + node + "    " + field(status, 21) + "   " + rest + "\x1b[K\r\n";
    }
};

TEST_F(NodeStatus, ListShowsEveryNodeInUseWithItsStatusAndCaller)
{
    put_nodes({{' ', "1", "", ""},
               {'D', "2", "JOHN DOE", "SPRINGFIELD, IL"},
               {'A', " 3", "NOT IN USE", "ANYWHERE"},
               {'3', "4", "MARY JONES", " LEADING BLANK"},
               {'@', "12", "", ""}});
    node_status_list();
    EXPECT_EQ(sent(), "\r\nNode          Status                     Caller\r\n"
                      "----   ---------------------   -------------------------\r\n" +
                          listed("1 ", "No caller online", "") +
                          listed("2 ", "Running a DOOR", "JOHN DOE - SPRINGFIELD, IL") +
                          listed("4 ", "Chatting with node", "MARY JONES") + listed("12", "Node going down", ""));
}

TEST_F(NodeStatus, EveryStatusCodeHasItsText)
{
    for (const NodeStatusText& entry : node_status_table) {
        EXPECT_EQ(node_status_text(entry.code), entry.text);
    }
    EXPECT_EQ(node_status_text('T'), "Transfering a File");
    for (const char code : {'3', 'Z', 'a', '\0'}) {
        EXPECT_EQ(node_status_text(code), "Chatting with node");
    }
}

TEST_F(NodeStatus, AFileThatCannotBeOpenedListsNothing)
{
    sysop_test::set_text(node_status_file, "MISSING.DAT");
    node_status_list();
    EXPECT_EQ(sent(), "");
}

TEST_F(NodeStatus, AltMPagesAndStopsAtNo)
{
    caller_record.set_byte(UserRecord::page_length, 6);
    put_nodes(std::vector<Node>(10, Node{'D', "5", "SAME CALLER", ""}));
    platform::test_push_keys("N\r");
    dispatch_sysop_key(alt_m);
    const std::string all = sent();
    EXPECT_EQ(count_of(all, "Running a DOOR"), 3);
    EXPECT_EQ(count_of(all, "More:"), 1);
    EXPECT_EQ(line_count, lines_cancelled);
}

class NodeChat : public NodeStatus {
protected:
    void SetUp() override
    {
        NodeStatus::SetUp();
        networked = true;
        sysop_test::set_text(node_text, "2");
        chat_check_seconds = 30;
    }

    static void set_clock(std::uint8_t hour, std::uint8_t minute, std::uint8_t second)
    {
        platform::DosDateTime moment;
        moment.year = 1992;
        moment.month = 4;
        moment.day = 7;
        moment.hour = hour;
        moment.minute = minute;
        moment.second = second;
        platform::set_test_clock(moment);
    }
};

TEST_F(NodeChat, EveryRequestForThisNodeIsAnnouncedOnceAVisit)
{
    put_nodes({{'R', "2", "ALICE", "X"}, {'R', "3", "CAROL", ""}, {'R', " 2", "DAVE", ""}, {'R', "2", "BOB", ""}});
    put_text("Command? ");
    (void)sent();
    check_chat_requests();
    const std::string all = sent();
    EXPECT_TRUE(all.starts_with("\r" + std::string(9, ' ') + "\r"));  // the prompt was erased
    EXPECT_EQ(count_of(all, "wants to CHAT"), 2);
    EXPECT_NE(all.find("(ALICE) on node (1) wants to CHAT with you!\a\r\n"), std::string::npos);
    EXPECT_NE(all.find("(BOB) on node (4) wants to CHAT with you!\a\r\n"), std::string::npos);
    EXPECT_FALSE(node_chat_checks);
    EXPECT_EQ(line_count, lines_cancelled);
    platform::advance_test_clock(60000);
    check_chat_requests();
    EXPECT_EQ(sent(), "");
}

TEST_F(NodeChat, ASingleNodeBoardNeverLooks)
{
    networked = false;
    put_nodes({{'R', "2", "ALICE", ""}});
    check_chat_requests();
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(last_chat_check, 0);
    EXPECT_TRUE(node_chat_checks);
}

TEST_F(NodeChat, ChecksAreChatCheckSecondsApart)
{
    put_nodes({{'R', "3", "CAROL", ""}});
    check_chat_requests();
    EXPECT_EQ(last_chat_check, 10 * 3600);
    put_nodes({{'R', "2", "ALICE", ""}});
    platform::advance_test_clock(10000);
    check_chat_requests();
    EXPECT_EQ(sent(), "");
    platform::advance_test_clock(20000);
    check_chat_requests();
    EXPECT_NE(sent().find("(ALICE) on node (1)"), std::string::npos);
}

TEST_F(NodeChat, TheSpacingHoldsAcrossMidnight)
{
    put_nodes({{'R', "3", "CAROL", ""}});
    set_clock(23, 59, 50);
    check_chat_requests();
    put_nodes({{'R', "2", "ALICE", ""}});
    set_clock(0, 0, 10);
    check_chat_requests();
    EXPECT_EQ(sent(), "");
    set_clock(0, 0, 25);
    check_chat_requests();
    EXPECT_NE(sent().find("(ALICE) on node (1)"), std::string::npos);
}

}  // namespace
