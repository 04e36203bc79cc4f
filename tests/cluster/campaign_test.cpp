// Whole-program campaigns on the cluster: real doors on three machines
// sharing one board over GlusterFS, killed with SIGKILL at random instants,
// a machine killed (its FUSE client) and a machine cut off from the server.
// After every round, every caller's credit + balance is what it was before
// the visit or after it, every bank record whole, and every transfer that a
// kill left in flight settled exactly once, by whichever node came first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "tests/cluster/cluster_board.h"

namespace {

using namespace cluster_test;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t credit_before = 500;
constexpr std::int32_t balance_before = 300;
constexpr std::int32_t other_balance = 77;
const char* const settled_lines[] = {"Kaystash completed: ", "Kaystash undone: ", "Kaystash left as found: "};

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// One caller's visit: who, on which machine and node, typing what, and
// what the visit leaves when it finishes.
struct Visit {
    Caller caller;
    int machine = 1;
    int node = 1;
    const char* typed = "D 100 Q";
    std::uint16_t credit_after = 400;
    std::int32_t balance_after = 400;
};

class Campaign : public ClusterBoard {
protected:
    // The board for a round: USERS with every caller at the same credit,
    // the bank with OTHER CALLER first and then every caller's record (none
    // for new callers), no journal, empty caller logs.
    void prepare(std::vector<Visit>& visits, bool new_callers = false)
    {
        std::vector<Caller> callers;
        callers.reserve(visits.size());
        for (const Visit& visit : visits) {
            callers.push_back(visit.caller);
        }
        write_users(callers, credit_before);
        std::string file = bank_record("OTHER CALLER", other_balance);
        for (std::size_t i = 0; i < visits.size(); ++i) {
            visits[i].caller = callers[i];
            if (!new_callers) {
                file += bank_record(callers[i].name, balance_before);
            }
            write_all(board(1) / node_name(visits[i].node) / "CALLER", "");
            prepare_node(visits[i].node, visits[i].caller);
        }
        write_all(board(1) / "KAYSTASH.DAT", file);
        std::filesystem::remove(board(1) / "KAYSTASH.JNL");
    }

    // Every visit started at once; each killed kill_ms[i] after the start
    // (none: let it finish). Whether each finished. The slowest visit's time.
    double run_all(const std::vector<Visit>& visits, const std::vector<std::optional<int>>& kill_ms,
                   std::vector<bool>& finished)
    {
        doors.clear();
        const auto start = Clock::now();
        for (const Visit& visit : visits) {
            start_door(visit.machine, visit.node, visit.typed);
        }
        finished.assign(visits.size(), false);
        std::vector<bool> done(visits.size(), false);
        double slowest = 0;
        while (std::find(done.begin(), done.end(), false) != done.end()) {
            for (std::size_t i = 0; i < visits.size(); ++i) {
                if (done[i]) {
                    continue;
                }
                DoorProcess& door = *doors[i];
                if (const std::optional<int> status = door.wait_exit(1)) {
                    EXPECT_EQ(*status, 0) << visits[i].caller.name << ": " << door.received();
                    done[i] = true;
                    finished[i] = true;
                    slowest = std::max(slowest, ms_since(start));
                } else if (kill_ms[i] && ms_since(start) >= *kill_ms[i]) {
                    door.signal(signal_kill);
                    EXPECT_TRUE(door.wait_exit(10000).has_value());
                    done[i] = true;
                } else if (ms_since(start) > 60000) {
                    ADD_FAILURE() << visits[i].caller.name << " still runs after 60 s: " << door.received();
                    door.signal(signal_kill);
                    door.wait_exit(10000);
                    done[i] = true;
                }
            }
        }
        return slowest;
    }

    [[nodiscard]] int pending() const
    {
        const std::string states = journal_states(journal());
        return static_cast<int>(std::count(states.begin(), states.end(), 'P'));
    }

    [[nodiscard]] int settlements(int nodes) const
    {
        int count = 0;
        for (const char* line : settled_lines) {
            count += log_lines_with(line, nodes);
        }
        return count;
    }

    // Each caller's visit again, typing only Q, on the next machine along
    // (never on a machine that is down): whichever starts first settles what
    // the kills left.
    void recover(const std::vector<Visit>& visits, int machine_down = 0)
    {
        std::vector<Visit> again = visits;
        for (Visit& visit : again) {
            do {
                visit.machine = visit.machine % machines + 1;
            } while (visit.machine == machine_down);
            visit.typed = "Q";
        }
        std::vector<bool> finished;
        run_all(again, std::vector<std::optional<int>>(again.size()), finished);
    }

    // Every record whole, OTHER CALLER untouched, each caller once, with a
    // credit and balance from before the visit or from after it.
    void check_round(const std::vector<Visit>& visits, bool new_callers = false)
    {
        const std::string file = bank();
        ASSERT_EQ(file.size() % 64, 0U);
        EXPECT_EQ(file.substr(0, 64), bank_record("OTHER CALLER", other_balance));
        for (const Visit& visit : visits) {
            const std::string field = bank_record(visit.caller.name, 0).substr(0, 25);
            std::optional<std::size_t> record;
            for (std::size_t at = 64; at + 64 <= file.size(); at += 64) {
                if (file.compare(at, 25, field) == 0) {
                    EXPECT_FALSE(record.has_value()) << visit.caller.name << " has two records";
                    record = at / 64;
                }
            }
            const std::uint16_t credit = credit_of(visit.caller);
            const std::int32_t balance = record ? balance_in(file, *record) : 0;
            const bool before = credit == credit_before && balance == (new_callers ? 0 : balance_before);
            const bool after = credit == visit.credit_after && balance == visit.balance_after;
            EXPECT_TRUE(before || after) << visit.caller.name << ": credit " << credit << ", balance " << balance;
            EXPECT_TRUE(record || !new_callers || before) << visit.caller.name << ": no record";
        }
        EXPECT_EQ(pending(), 0) << journal_states(journal());
    }

    // Two nodes on each machine, each with a caller of its own; deposits
    // and withdrawals by turns.
    static std::vector<Visit> two_per_machine(const char* prefix)
    {
        std::vector<Visit> visits;
        for (int m = 1; m <= machines; ++m) {
            for (int k = 0; k < 2; ++k) {
                Visit visit;
                visit.caller.name = std::string(prefix) + " " + std::to_string(m) + char('A' + k);
                visit.machine = m;
                visit.node = (m - 1) * 2 + k + 1;
                if (k == 1) {
                    visit.typed = "W 50 Q";
                    visit.credit_after = 550;
                    visit.balance_after = 250;
                }
                visits.push_back(visit);
            }
        }
        return visits;
    }
};

TEST_F(Campaign, DifferentCallersOnEveryMachineKilledAtRandomInstants)
{
    std::vector<Visit> visits = two_per_machine("CALLER");
    const int nodes = static_cast<int>(visits.size());
    prepare(visits);
    std::vector<bool> finished;
    const double length = run_all(visits, std::vector<std::optional<int>>(visits.size()), finished);
    check_round(visits);
    ASSERT_FALSE(HasFailure());
    std::printf("six visits on three machines at once: %.0f ms\n", length);

    const int round_count = rounds(12, 100);
    std::mt19937 instants(20270102);  // a fixed sequence: a failing round can be found again
    // Half the instants fall in the visit's last part, where the writes are.
    std::uniform_int_distribution<int> anywhere(0, static_cast<int>(length * 1.05));
    std::uniform_int_distribution<int> near_the_end(static_cast<int>(length * 0.5), static_cast<int>(length * 1.05));
    int killed = 0;
    int in_flight = 0;
    for (int round = 0; round < round_count; ++round) {
        prepare(visits);
        std::vector<std::optional<int>> kill_ms;
        for (std::size_t i = 0; i < visits.size(); ++i) {
            kill_ms.emplace_back(round % 2 == 0 ? anywhere(instants) : near_the_end(instants));
        }
        run_all(visits, kill_ms, finished);
        killed += static_cast<int>(std::count(finished.begin(), finished.end(), false));
        const int left = pending();
        in_flight += left;
        recover(visits);
        check_round(visits);
        EXPECT_EQ(settlements(nodes), left) << "each transfer the kills left settled once";
        if (HasFailure()) {
            FAIL() << "round " << round;
        }
    }
    std::printf("%d rounds: %d visits killed, %d transfers left in flight and settled once each\n", round_count,
                killed, in_flight);
    EXPECT_GT(in_flight, 0) << "no kill landed between the announcement and the USERS write";
}

TEST_F(Campaign, NewCallersAppendedFromEveryMachineAtOnce)
{
    const int round_count = rounds(2, 10);
    for (int round = 0; round < round_count; ++round) {
        std::vector<Visit> visits;
        for (int m = 1; m <= machines; ++m) {
            for (int k = 0; k < 3; ++k) {
                Visit visit;
                visit.caller.name = "NEW CALLER " + std::to_string(round) + "-" + std::to_string(m) + char('A' + k);
                visit.machine = m;
                visit.node = (m - 1) * 3 + k + 1;
                visit.typed = "D 10 Q";
                visit.credit_after = credit_before - 10;
                visit.balance_after = 10;
                visits.push_back(visit);
            }
        }
        prepare(visits, true);
        std::vector<bool> finished;
        run_all(visits, std::vector<std::optional<int>>(visits.size()), finished);
        EXPECT_EQ(bank().size(), 64U * (visits.size() + 1));
        check_round(visits, true);
        for (const Visit& visit : visits) {
            EXPECT_EQ(credit_of(visit.caller), visit.credit_after) << visit.caller.name;
        }
        if (HasFailure()) {
            FAIL() << "round " << round;
        }
    }
}

// A machine dies: its FUSE client is killed, and its doors with it, in the
// last part of their visits. The server lets go of every lock the machine
// held at once (its connection is gone), and the next door on another
// machine settles the dead machine's transfers.
TEST_F(Campaign, AMachineKilledMidTransferIsSettledByAnother)
{
    constexpr int dead = 2;
    std::vector<Visit> visits = two_per_machine("MACHINE");
    const int nodes = static_cast<int>(visits.size());
    prepare(visits);
    std::vector<bool> finished;
    const double length = run_all(visits, std::vector<std::optional<int>>(visits.size()), finished);
    const int round_count = rounds(4, 20);
    std::mt19937 instants(20270103);
    std::uniform_int_distribution<int> near_the_end(static_cast<int>(length * 0.4), static_cast<int>(length * 1.05));
    std::vector<double> settle_ms;
    int in_flight = 0;
    for (int round = 0; round < round_count; ++round) {
        // Every other round the dying machine's callers have slower modems
        // and hang up after their transfers, and it dies once both are in
        // flight (the bank written, the hang-up waiting 5 s before USERS);
        // else at a random instant late in the visits.
        const bool in_the_closing = round % 2 == 1;
        prepare(visits);
        doors.clear();
        for (const Visit& visit : visits) {
            if (in_the_closing && visit.machine == dead) {
                prepare_node(visit.node, visit.caller, "2400 ");
                const std::string typed = visit.typed;
                start_door(visit.machine, visit.node, typed.substr(0, typed.size() - 2));  // without the Q
            } else {
                start_door(visit.machine, visit.node, visit.typed);
            }
        }
        const int kill_at = near_the_end(instants);
        const auto start = Clock::now();
        if (in_the_closing) {
            for (std::size_t i = 0; i < visits.size(); ++i) {
                if (visits[i].machine == dead) {
                    EXPECT_TRUE(doors[i]->wait_for("Command? ")) << doors[i]->received();
                    doors[i]->hang_up();
                } else {
                    EXPECT_EQ(doors[i]->wait_exit(30000), 0) << doors[i]->received();  // its transfer retired
                }
            }
            EXPECT_TRUE(eventually([this] { return pending() == 2; }, 20000)) << journal_states(journal());
        } else {
            while (ms_since(start) < kill_at) {
                doors.front()->wait_exit(1);
            }
        }
        ASSERT_TRUE(harness("kill-client", dead));
        const auto died = Clock::now();
        for (std::size_t i = 0; i < visits.size(); ++i) {
            if (visits[i].machine == dead) {
                doors[i]->signal(signal_kill);
            }
        }
        for (std::size_t i = 0; i < visits.size(); ++i) {
            const std::optional<int> status = doors[i]->wait_exit(30000);
            ASSERT_TRUE(status.has_value());
            if (visits[i].machine != dead) {
                EXPECT_EQ(*status, 0) << visits[i].caller.name << ": " << doors[i]->received();
            }
        }
        const int left = pending();
        in_flight += left;
        // One door on machine 1 first, whose start settles everything left.
        DoorProcess& first = start_door(1, visits[0].node, "Q");
        EXPECT_EQ(first.wait_exit(30000), 0) << first.received();
        if (left > 0) {
            settle_ms.push_back(ms_since(died));
            EXPECT_EQ(pending(), 0) << "the dead machine's transfers are still locked";
        }
        recover(visits, dead);
        check_round(visits);
        EXPECT_EQ(settlements(nodes), left);
        ASSERT_TRUE(harness("remount", dead));
        if (HasFailure()) {
            FAIL() << "round " << round << (in_the_closing ? ", killed in the closing" : ", killed at ")
                   << (in_the_closing ? "" : std::to_string(kill_at) + " ms");
        }
    }
    std::sort(settle_ms.begin(), settle_ms.end());
    std::printf("%d rounds: %d transfers of a dead machine settled by another", round_count, in_flight);
    if (!settle_ms.empty()) {
        std::printf(", %.0f ms after it died (median, the next door's whole visit included)",
                    settle_ms[settle_ms.size() / 2]);
    }
    std::printf("\n");
    EXPECT_GT(in_flight, 0);
}

class CutOff : public Campaign {
protected:
    static constexpr int cut = 2;

    static bool exists(const std::filesystem::path& path)
    {
        std::error_code error;  // "Transport endpoint is not connected" while the machine is cut off
        return std::filesystem::exists(path, error);
    }
    // The machine's mount answers again.
    [[nodiscard]] bool answers(int machine) const { return exists(board(machine) / "KAYSTASH.CNF"); }

    void TearDown() override
    {
        if (cluster_dir() != nullptr) {
            harness("join", cut);  // whatever became of the test, the machine is back
            EXPECT_TRUE(eventually([this] { return answers(cut); }, 30000));
        }
        Campaign::TearDown();
    }

    void at_the_menu();
    void in_the_closing();

    // The door's fatal end: once $door.err is there, a key at the sysop's
    // terminal lets it go without the 15-second wait.
    std::optional<int> fatal_end(DoorProcess& door)
    {
        eventually([this] { return exists(board(1) / "$door.err"); }, 60000);
        door.sysop_type("\r");
        const std::optional<int> status = door.wait_exit(30000);
        std::printf("the cut-off door's end: %s\n", read_all(board(1) / "$door.err").c_str());
        return status;
    }
};

// Cut off while its caller sits at the menu: the machine's locks go on the
// server, the sysop adjusts the caller's balance from another machine
// meanwhile, and when the link is back and the caller deposits, the door
// finds its record's lock lost and ends with nothing written.
TEST_F(CutOff, AtTheMenuTheDoorEndsWithNothingWritten)
{
    for (int round = 0; round < rounds(1, 3) && !HasFailure(); ++round) {
        at_the_menu();
    }
}

void CutOff::at_the_menu()
{
    std::filesystem::remove(board(1) / "$door.err");
    doors.clear();
    std::vector<Visit> visits(1);
    visits[0].caller.name = "CUT OFF CALLER";
    visits[0].machine = cut;
    prepare(visits);
    DoorProcess& door = start_door(cut, visits[0].node, "", true);
    ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
    ASSERT_TRUE(harness("cut", cut));
    const auto started = Clock::now();
    const std::vector<std::string> adjust = {"adjust", visits[0].caller.name, "+5", "--reason", "cut off",
                                             "--log", (board(1) / "ADJUST.LOG").string()};
    ASSERT_TRUE(eventually([&] { return bank_tool(1, adjust) == 0; }, 60000))
        << "the cut-off machine's lock on the record was never let go";
    std::printf("the server let go of a cut-off machine's lock after %.1f s\n", ms_since(started) / 1000);
    ASSERT_TRUE(harness("join", cut));
    ASSERT_TRUE(eventually([this] { return answers(cut); }, 30000));
    door.type("D 100 Q\r");
    EXPECT_EQ(fatal_end(door), 99);
    EXPECT_NE(read_all(board(1) / "$door.err").find("lock on the caller's record was lost"), std::string::npos);
    EXPECT_EQ(balance_in(bank(), 1), balance_before + 5) << "the sysop's change was written over";
    EXPECT_EQ(credit_of(visits[0].caller), credit_before);
    EXPECT_EQ(pending(), 0);
}

// Cut off in the closing, after the bank was written and before USERS: the
// transfer's lock goes on the server and another machine undoes the
// transfer; when the link is back the door must not write the new credit.
TEST_F(CutOff, InTheClosingTheTransferIsUndoneElsewhereAndUsersNotWritten)
{
    for (int round = 0; round < rounds(1, 3) && !HasFailure(); ++round) {
        in_the_closing();
    }
}

void CutOff::in_the_closing()
{
    std::filesystem::remove(board(1) / "$door.err");
    doors.clear();
    std::vector<Visit> visits(2);
    visits[0].caller.name = "CUT OFF CALLER";
    visits[0].machine = cut;
    visits[0].node = 1;
    visits[1].caller.name = "OTHER MACHINE CALLER";
    visits[1].machine = 1;
    visits[1].node = 2;
    prepare(visits);
    prepare_node(1, visits[0].caller, "2400 ");  // a slower modem: the hang-up waits 5 s before USERS
    DoorProcess& door = start_door(cut, 1, "D 100", true);
    ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
    door.hang_up();
    ASSERT_TRUE(door.wait_for_sysop("Drop Carrier")) << door.sysop_received();
    ASSERT_TRUE(harness("cut", cut));
    ASSERT_EQ(pending(), 1);
    ASSERT_EQ(balance_in(bank(), 1), balance_before + 100);
    const auto started = Clock::now();
    ASSERT_TRUE(eventually(
        [&] {
            DoorProcess& other = start_door(1, 2, "Q");
            EXPECT_EQ(other.wait_exit(30000), 0) << other.received();
            return node_log(2).find("Kaystash undone: CUT OFF CALLER") != std::string::npos;
        },
        60000))
        << "the cut-off machine's transfer was never let go";
    std::printf("another machine settled the cut-off machine's transfer after %.1f s\n", ms_since(started) / 1000);
    ASSERT_TRUE(harness("join", cut));
    EXPECT_EQ(fatal_end(door), 99);
    // USERS is opened again once the machine is back (the DOS layer's
    // retries), and its write refused: the caller's record and the
    // transfer's slot were let go by the server, the record checked first.
    EXPECT_NE(read_all(board(1) / "$door.err").find("lock on the caller's record was lost"), std::string::npos)
        << door.sysop_received();
    EXPECT_EQ(credit_of(visits[0].caller), credit_before) << "USERS written after the transfer was undone";
    EXPECT_EQ(balance_in(bank(), 1), balance_before);
    EXPECT_EQ(pending(), 0);
}

// One caller on two machines at once, a deposit on one and a withdrawal on
// the other, some killed. Whatever the order, the result is the start with
// some of the transfers applied one after the other: every visit that
// finished having logged its transfer, none that finished without one (a
// visit the other kept out), and any killed one: one visit per caller at a
// time, the second waiting for the first, or the two would write over each
// other's result.
TEST_F(Campaign, OneCallerOnTwoMachinesKeepsEveryFinishedTransfer)
{
    std::vector<Visit> visits(2);
    visits[0].caller.name = "SAME CALLER";
    visits[0].machine = 1;
    visits[0].node = 1;
    visits[1] = visits[0];
    visits[1].machine = 2;
    visits[1].node = 2;
    visits[1].typed = "W 50 Q";
    visits[1].credit_after = 550;
    visits[1].balance_after = 250;
    const int round_count = rounds(6, 40);
    std::mt19937 instants(20270104);
    std::uniform_int_distribution<int> instant(0, 600);
    for (int round = 0; round < round_count; ++round) {
        // Both nodes serve the one USERS record.
        std::vector<Visit> one(visits.begin(), visits.begin() + 1);
        prepare(one);
        visits[1].caller = visits[0].caller = one[0].caller;
        prepare_node(2, visits[1].caller);
        write_all(board(1) / node_name(2) / "CALLER", "");
        std::vector<std::optional<int>> kill_ms;
        for (std::size_t i = 0; i < visits.size(); ++i) {
            kill_ms.emplace_back(round % 3 == 0 ? std::optional<int>{} : std::optional<int>{instant(instants)});
        }
        std::vector<bool> finished;
        run_all(visits, kill_ms, finished);
        std::vector<bool> transferred;
        for (const Visit& visit : visits) {
            const std::string log = node_log(visit.node);
            transferred.push_back(log.find("Kaystash Deposit: ") != std::string::npos ||
                                  log.find("Kaystash Withdrawal: ") != std::string::npos);
        }
        recover(one);
        const std::uint16_t credit = credit_of(visits[0].caller);
        const std::int32_t balance = balance_in(bank(), 1);
        bool serial = false;
        for (unsigned applied = 0; applied < 4; ++applied) {
            int expected_credit = credit_before;
            std::int32_t expected_balance = balance_before;
            bool possible = true;
            for (std::size_t i = 0; i < visits.size(); ++i) {
                const bool in = (applied & (1U << i)) != 0;
                possible = possible && (!finished[i] || in == transferred[i]);
                if (in) {
                    expected_credit += visits[i].credit_after - credit_before;
                    expected_balance += visits[i].balance_after - balance_before;
                }
            }
            serial = serial || (possible && credit == expected_credit && balance == expected_balance);
        }
        EXPECT_TRUE(serial) << "credit " << credit << ", balance " << balance << ", finished " << finished[0]
                            << finished[1];
        EXPECT_EQ(pending(), 0);
        if (HasFailure()) {
            FAIL() << "round " << round;
        }
    }
}

}  // namespace
