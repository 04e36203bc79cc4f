// The same caller on two nodes at once, with the real door: one visit holds
// the caller's bank record until its closing has written USERS, and the
// other waits for it or is refused, so that credit plus balance stays what
// it was whatever the two do. SAME_CALLER_ROUNDS sets the campaign's rounds
// for soak runs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "tests/e2e/door_fixture.h"

namespace {

using namespace e2e_test;

constexpr int signal_kill = 9;

// The number shown after a label, past any colour sequences.
std::string value_after(const std::string& text, std::string_view label)
{
    std::size_t at = text.find(label);
    if (at == std::string::npos) {
        return {};
    }
    at += label.size();
    while (at < text.size() && text[at] == '\x1b') {
        at = text.find('m', at);
        at = at == std::string::npos ? text.size() : at + 1;
    }
    std::string digits;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        digits += text[at++];
    }
    return digits;
}

class SameCaller : public Door {
protected:
    DoorOptions node_options(int node, std::optional<std::string> typed = std::nullopt)
    {
        DoorOptions o = options({"KAYSTASH.CNF", "C:\\NODE" + std::to_string(node)});
        if (typed) {
            o.environment["PCBDOOR"] = *typed;
        }
        o.sysop_terminal = true;
        return o;
    }
    [[nodiscard]] std::uint16_t credit_in_record(std::size_t record) const
    {
        return word_at(users_file(), record * 400 + 396);
    }
    // Waits (real time) until the caller's bank record shows the balance.
    bool bank_shows(std::size_t record, std::int32_t balance) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string file = bank();
            if (file.size() >= (record + 1) * 64 && balance_in(file, record) == balance) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// JOHN DOE (USERS record 2, credit 500, bank 300) on node 1, connected at
// 9600 so that its hang-up waits 5 s between the bank write and the USERS
// write; node 2 is started once the bank shows node 1's deposit. Node 2
// waits for node 1's closing and works from what it left: nothing is made
// or destroyed.
TEST_F(SameCaller, ASecondNodeStartedBetweenTheWritesWaitsForTheFirst)
{
    struct Case {
        const char* typed;  // on node 2
        std::uint16_t credit;
        std::int32_t balance;
        const char* line;
    };
    const Case cases[] = {
        {"D 100 Q", 300, 500, "Kaystash Deposit: 100, Balance: 500"},
        {"W 100 Q", 500, 300, "Kaystash Withdrawal: 100, Balance: 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        users[1].kbyte_credit = 500;
        write_board();
        write_all(board / "KAYSTASH.DAT", bank_record("JOHN DOE", 300));
        std::filesystem::remove(board / "KAYSTASH.JNL");
        PcbSysFields slow = caller;
        slow.connect_speed = "9600 ";
        make_node(1, slow);
        make_node(2, caller);
        DoorProcess first(node_options(1, "D 100"));
        ASSERT_TRUE(first.wait_for("Command? ")) << first.received();
        first.hang_up();
        ASSERT_TRUE(bank_shows(0, 400));
        EXPECT_EQ(credit_of(1), 500);  // node 1 in its hang-up, USERS not yet written
        DoorProcess second(node_options(2, c.typed));
        EXPECT_TRUE(second.wait_for_sysop("in use on another node, waiting up to")) << second.sysop_received();
        ASSERT_EQ(second.wait_exit(30000), 0) << second.received();
        ASSERT_EQ(first.wait_exit(30000), 0) << first.received();
        EXPECT_NE(second.received().find(c.line), std::string::npos) << second.received();
        EXPECT_EQ(credit_of(1), c.credit);
        EXPECT_EQ(balance_in(bank(), 0), c.balance);
    }
}

// Both nodes at the caller's menu is no longer possible: node 2 waits at
// the search while node 1's caller deposits and hangs up, then gets the
// record with what node 1 left, and its Q changes nothing.
TEST_F(SameCaller, ASecondNodeNeverWorksFromAStaleCopy)
{
    users[1].kbyte_credit = 500;
    write_board();
    write_all(board / "KAYSTASH.DAT", bank_record("JOHN DOE", 300));
    PcbSysFields slow = caller;
    slow.connect_speed = "9600 ";
    make_node(1, slow);
    make_node(2, caller);
    DoorProcess first(node_options(1));
    ASSERT_TRUE(first.wait_for("Command? ")) << first.received();
    DoorProcess second(node_options(2));
    ASSERT_TRUE(second.wait_for_sysop("in use on another node, waiting up to")) << second.sysop_received();
    first.type("D\r");
    ASSERT_TRUE(first.wait_for("K Bytes to deposit, up to 500: "));
    first.type("100\r");
    ASSERT_TRUE(first.wait_for("Kaystash Deposit: 100, Balance: 400"));
    first.hang_up();
    ASSERT_TRUE(second.wait_for("Command? ", 30000)) << second.received();
    EXPECT_EQ(value_after(second.received(), "Current K bytes available = "), "400") << second.received();
    EXPECT_EQ(value_after(second.received(), "Current K bytes in bank   = "), "400");
    second.type("Q\r");
    ASSERT_EQ(second.wait_exit(30000), 0) << second.received();
    ASSERT_EQ(first.wait_exit(30000), 0) << first.received();
    EXPECT_EQ(credit_of(1), 400);
    EXPECT_EQ(balance_in(bank(), 0), 400);
}

int campaign_rounds()
{
    const char* text = std::getenv("SAME_CALLER_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 3;
}

// Twenty nodes, ten callers each on two of them, started together with
// deposits and withdrawals typed ahead; in every other round some nodes are
// killed at random instants. After a visit that settles what the dead
// left, every caller's credit plus balance is what it was, every bank
// record whole, no transfer pending.
TEST_F(SameCaller, TwentyNodesWithEveryCallerOnTwo)
{
    constexpr int callers = 10;
    constexpr int nodes = 2 * callers;
    constexpr std::uint16_t credit = 500;
    constexpr std::int32_t balance = 300;
    const char* const typed[] = {"D 100 Q", "W 50 Q", "D 30 W 10 Q", "D 250 Q"};
    std::mt19937 random(20260412);  // a fixed sequence: a failing round can be found again
    const int rounds = campaign_rounds();
    int killed_in_all = 0;
    int refused_in_all = 0;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool kills = round % 2 == 1;
        SCOPED_TRACE(kills ? "with kills" : "without kills");
        std::string users_file = kit_test::user_bytes(UserFields{.name = "SYSOP"});
        std::string bank_file;
        for (int c = 1; c <= callers; ++c) {
            const std::string name = "CALLER NUMBER " + std::to_string(c);
            users_file += kit_test::user_bytes(UserFields{.name = name, .kbyte_credit = credit});
            bank_file += bank_record(name, balance);
        }
        write_all(board / "PCB/MAIN/USERS", users_file);
        write_all(board / "KAYSTASH.DAT", bank_file);
        std::filesystem::remove(board / "KAYSTASH.JNL");
        std::vector<std::string> pcbsys(nodes + 1);
        for (int node = 1; node <= nodes; ++node) {
            const int c = (node + 1) / 2;
            PcbSysFields fields = caller;
            fields.full_name = "CALLER NUMBER " + std::to_string(c);
            fields.user_record = static_cast<std::uint16_t>(c + 1);
            make_node(node, fields);
            pcbsys[static_cast<std::size_t>(node)] = kit_test::pcbsys_bytes(fields);
        }
        std::vector<std::unique_ptr<DoorProcess>> doors;
        std::uniform_int_distribution<std::size_t> pick(0, std::size(typed) - 1);
        for (int node = 1; node <= nodes; ++node) {
            doors.push_back(std::make_unique<DoorProcess>(node_options(node, typed[pick(random)])));
        }
        std::set<int> killed;
        if (kills) {
            std::uniform_int_distribution<int> who(0, nodes - 1);
            std::uniform_int_distribution<int> when(0, 1500);
            for (int k = 0; k < 6; ++k) {
                killed.insert(who(random));
            }
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::pair<int, int>> order;
            order.reserve(killed.size());
            for (const int node : killed) {
                order.emplace_back(when(random), node);
            }
            std::sort(order.begin(), order.end());
            for (const auto& [at, node] : order) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(at));
                doors[static_cast<std::size_t>(node)]->signal(signal_kill);
            }
            killed_in_all += static_cast<int>(killed.size());
        }
        for (std::size_t node = 0; node < doors.size(); ++node) {
            const std::optional<int> status = doors[node]->wait_exit(60000);
            ASSERT_TRUE(status.has_value()) << "node " << node + 1;
            if (killed.count(static_cast<int>(node)) == 0) {
                EXPECT_EQ(*status, 0) << "node " << node + 1 << doors[node]->received();
            }
            if (doors[node]->received().find("in use on another node") != std::string::npos) {
                ++refused_in_all;
            }
            const std::string now = read_all(board / ("NODE" + std::to_string(node + 1)) / "PCBOARD.SYS");
            EXPECT_EQ(now.size(), pcbsys[node + 1].size()) << "node " << node + 1 << ": PCBOARD.SYS not whole";
        }
        // One more visit settles whatever the killed doors left.
        DoorProcess settle(node_options(1, "Q"));
        ASSERT_EQ(settle.wait_exit(30000), 0) << settle.received();
        const std::string file = bank();
        ASSERT_GE(file.size(), std::size_t{callers} * 64);
        EXPECT_EQ(file.size() % 64, 0U);
        for (int c = 1; c <= callers; ++c) {
            const auto sum = static_cast<std::int32_t>(credit_in_record(static_cast<std::size_t>(c))) +
                             balance_in(file, static_cast<std::size_t>(c - 1));
            EXPECT_EQ(sum, credit + balance) << "caller " << c << ", round " << round;
        }
        const std::string journal = read_all(board / "KAYSTASH.JNL");
        for (std::size_t at = 63; at < journal.size(); at += 64) {
            EXPECT_NE(journal[at], 'P') << "slot " << at / 64 + 1 << ", round " << round;
        }
        if (HasFailure()) {
            FAIL() << "round " << round;
        }
    }
    std::printf("same caller on two nodes: %d rounds of %d nodes, %d doors killed, %d visits refused\n", 2 * rounds,
                nodes, killed_in_all, refused_in_all);
}

}  // namespace
