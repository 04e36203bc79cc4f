// The real door killed with SIGKILL at instants spread over whole visits,
// the closing included, then a visit that recovers: every caller's credit
// plus balance must be what it was before the visit or after it, every bank
// record whole, PCBOARD.SYS whole. KILL_CAMPAIGN_ROUNDS sets the rounds of
// each scenario for soak runs.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "tests/e2e/door_fixture.h"

namespace {

using namespace e2e_test;

constexpr int signal_kill = 9;
constexpr int default_rounds = 30;

struct Scenario {
    const char* name;
    std::uint16_t credit;
    std::optional<std::int32_t> balance;  // none: a new caller
    const char* typed_ahead;              // PCBDOOR
    bool carrier_dropped;                 // the caller hangs up at the menu after the transfer
    std::uint16_t credit_after;
    std::int32_t balance_after;
};

const Scenario scenarios[] = {
    {"deposit", 500, 300, "D 100 Q", false, 400, 400},
    {"withdrawal", 500, 300, "W 100 Q", false, 600, 200},
    {"new caller", 500, std::nullopt, "D 100 Q", false, 400, 100},
    {"carrier dropped after a deposit", 500, 300, "D 100", true, 400, 400},
};

// Where a visit stood when it was killed, read from its files.
enum class Window { before_intent, intent_only, bank_written, both_written, retired, finished, count_ };

constexpr std::array<const char*, static_cast<std::size_t>(Window::count_)> window_names = {
    "killed before the intent was written",
    "intent pending, bank not yet written",
    "bank written, USERS not yet",
    "USERS written, intent not yet retired",
    "intent retired, closing not finished",
    "visit finished before the kill"};

std::string journal_states(const std::string& journal)
{
    std::string states;
    for (std::size_t at = 63; at < journal.size(); at += 64) {
        states += journal[at];
    }
    return states;
}

int rounds_per_scenario()
{
    const char* text = std::getenv("KILL_CAMPAIGN_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : default_rounds;
}

class KillCampaign : public Door {
protected:
    static constexpr std::int32_t other_balance = 77;

    void prepare(const Scenario& scenario)
    {
        users[1].kbyte_credit = scenario.credit;
        write_board();
        std::string file = bank_record("OTHER CALLER", other_balance);
        if (scenario.balance) {
            file += bank_record("JOHN DOE", *scenario.balance);
        }
        write_all(board / "KAYSTASH.DAT", file);
        std::filesystem::remove(board / "KAYSTASH.JNL");
        std::filesystem::remove(board / "$door.err");
    }

    [[nodiscard]] std::optional<std::int32_t> caller_balance() const
    {
        const std::string file = bank();
        if (file.size() < 128) {
            return std::nullopt;
        }
        return balance_in(file, 1);
    }

    // One visit, killed kill_ms after it started (or after the hang-up);
    // a negative kill_ms lets it finish. The visit's own time in ms.
    double run_visit(const Scenario& scenario, int kill_ms, bool& finished)
    {
        DoorOptions o = options();
        o.environment["PCBDOOR"] = scenario.typed_ahead;
        DoorProcess door(o);
        EXPECT_TRUE(door.started());
        if (scenario.carrier_dropped) {
            EXPECT_TRUE(door.wait_for("Command? ")) << door.received();
            door.hang_up();
        }
        const auto start = std::chrono::steady_clock::now();
        const std::optional<int> exit_code = door.wait_exit(kill_ms < 0 ? 30000 : kill_ms);
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        finished = exit_code.has_value();
        if (finished) {
            EXPECT_EQ(*exit_code, 0) << door.received();
        } else {
            door.signal(signal_kill);
            EXPECT_TRUE(door.wait_exit(10000).has_value());
        }
        return took;
    }

    Window window_of(const Scenario& scenario, bool finished) const
    {
        if (finished) {
            return Window::finished;
        }
        const bool pending = journal_states(read_all(board / "KAYSTASH.JNL")).find('P') != std::string::npos;
        const bool users_after = credit_of(1) == scenario.credit_after;
        const std::optional<std::int32_t> balance = caller_balance();
        const bool bank_after = balance == scenario.balance_after;
        if (pending) {
            return users_after ? Window::both_written : bank_after ? Window::bank_written : Window::intent_only;
        }
        if (users_after) {
            return Window::retired;
        }
        // No intent and USERS as before: the bank must not have moved yet.
        EXPECT_FALSE(bank_after) << scenario.name << ": the bank changed with no intent on the disk";
        return Window::before_intent;
    }

    // What the next visit finds must be whole, and once it has run, every
    // caller's credit and balance are as before the visit or as after it.
    void check_recovered(const Scenario& scenario, const std::string& pcbsys_before)
    {
        const std::string pcbsys = read_all(board / "PCB/PCBOARD.SYS");
        ASSERT_EQ(pcbsys.size(), pcbsys_before.size()) << scenario.name << ": PCBOARD.SYS not whole";
        EXPECT_EQ(pcbsys.substr(0, 9), pcbsys_before.substr(0, 9));
        // PCBoard writes PCBOARD.SYS afresh for the next caller.
        write_all(board / "PCB/PCBOARD.SYS", pcbsys_before);
        DoorOptions o = options();
        o.environment["PCBDOOR"] = "Q";
        DoorProcess next(o);
        ASSERT_EQ(next.wait_exit(30000), 0) << scenario.name << next.received();
        const std::string file = bank();
        ASSERT_EQ(file.size() % 64, 0U) << scenario.name;
        ASSERT_GE(file.size(), 128U) << scenario.name;
        EXPECT_EQ(file.substr(0, 64), bank_record("OTHER CALLER", other_balance));
        const std::uint16_t credit = credit_of(1);
        const std::int32_t balance = balance_in(file, 1);
        const bool before = credit == scenario.credit && balance == scenario.balance.value_or(0);
        const bool after = credit == scenario.credit_after && balance == scenario.balance_after;
        EXPECT_TRUE(before || after) << scenario.name << ": credit " << credit << ", balance " << balance;
        EXPECT_EQ(journal_states(read_all(board / "KAYSTASH.JNL")).find('P'), std::string::npos);
    }
};

TEST_F(KillCampaign, EveryCallerKeepsCreditPlusBalance)
{
    const int rounds = rounds_per_scenario();
    std::map<Window, int> hits;
    std::mt19937 instants(20261223);  // a fixed sequence: a failing round can be found again
    for (const Scenario& scenario : scenarios) {
        // The visit's length, measured once without a kill, spreads the
        // instants over all of it.
        prepare(scenario);
        const std::string pcbsys_before = read_all(board / "PCB/PCBOARD.SYS");
        bool finished = false;
        const double length = run_visit(scenario, -1, finished);
        ASSERT_TRUE(finished) << scenario.name;
        // Every other instant falls in the visit's last part, where the
        // writes are: start-up alone would take most of them otherwise.
        const int end = static_cast<int>(length * 1.05) + 1;
        std::uniform_int_distribution<int> anywhere(0, end);
        std::uniform_int_distribution<int> near_the_end(static_cast<int>(length * 0.6), end);
        for (int round = 0; round < rounds; ++round) {
            prepare(scenario);
            const int kill_ms = round % 2 == 0 ? anywhere(instants) : near_the_end(instants);
            run_visit(scenario, kill_ms, finished);
            ++hits[window_of(scenario, finished)];
            check_recovered(scenario, pcbsys_before);
            if (HasFailure()) {
                FAIL() << scenario.name << ", round " << round << ", killed at " << kill_ms << " ms";
            }
        }
    }
    std::printf("kill campaign: %d rounds of each of %zu scenarios\n", rounds, std::size(scenarios));
    int windows_hit = 0;
    for (std::size_t w = 0; w < window_names.size(); ++w) {
        const int count = hits[static_cast<Window>(w)];
        windows_hit += count > 0 ? 1 : 0;
        std::printf("  %-40s %5d\n", window_names[w], count);
    }
    std::printf("  windows hit: %d of %zu\n", windows_hit, window_names.size());
    // The windows that matter: before the bank write, between the writes.
    EXPECT_GT(hits[Window::before_intent] + hits[Window::intent_only], 0);
    EXPECT_GT(hits[Window::bank_written], 0);
}

TEST_F(KillCampaign, NodesKilledMidTransferThenStartedTogetherSettleEachOnce)
{
    constexpr int nodes = 5;
    caller.connect_speed = "2400 ";  // a slower modem: the hang-up waits 5 s before USERS is written
    std::string users_file;
    std::string bank_file;
    users_file += kit_test::user_bytes(UserFields{.name = "SYSOP"});
    for (int node = 1; node <= nodes; ++node) {
        const std::string name = "CALLER NUMBER " + std::to_string(node);
        users_file += kit_test::user_bytes(UserFields{.name = name, .kbyte_credit = 500});
        bank_file += bank_record(name, 300);
        PcbSysFields fields = caller;
        fields.full_name = name;
        fields.user_record = static_cast<std::uint16_t>(node + 1);
        make_node(node, fields);
    }
    write_all(board / "PCB/MAIN/USERS", users_file);
    write_all(board / "KAYSTASH.DAT", bank_file);
    const auto node_options = [&](int node, const char* typed) {
        DoorOptions o = options({"KAYSTASH.CNF", "C:\\NODE" + std::to_string(node)});
        o.environment["PCBDOOR"] = typed;
        o.sysop_terminal = true;
        return o;
    };

    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int node = 1; node <= nodes; ++node) {
        doors.push_back(std::make_unique<DoorProcess>(node_options(node, "D 100")));
    }
    for (auto& door : doors) {
        ASSERT_TRUE(door->wait_for("Command? ")) << door->received();
        door->hang_up();
    }
    // The bank is written at the end of the dialogue; USERS only after the
    // hang-up, which has begun once "Drop Carrier" shows on the local screen.
    for (auto& door : doors) {
        ASSERT_TRUE(door->wait_for_sysop("Drop Carrier")) << door->sysop_received();
    }
    for (auto& door : doors) {
        door->signal(signal_kill);
        ASSERT_TRUE(door->wait_exit(10000).has_value());
    }
    EXPECT_EQ(journal_states(read_all(board / "KAYSTASH.JNL")), std::string(nodes, 'P'));
    for (int node = 1; node <= nodes; ++node) {
        EXPECT_EQ(balance_in(bank(), static_cast<std::size_t>(node - 1)), 400);  // written, USERS not
    }

    doors.clear();
    for (int node = 1; node <= nodes; ++node) {
        doors.push_back(std::make_unique<DoorProcess>(node_options(node, "Q")));
    }
    for (auto& door : doors) {
        ASSERT_EQ(door->wait_exit(60000), 0) << door->received();
    }
    int settlements = 0;
    for (int node = 1; node <= nodes; ++node) {
        const std::string log = read_all(board / ("NODE" + std::to_string(node)) / "CALLER");
        for (std::size_t at = log.find("Kaystash undone: "); at != std::string::npos;
             at = log.find("Kaystash undone: ", at + 1)) {
            ++settlements;
        }
        EXPECT_EQ(balance_in(bank(), static_cast<std::size_t>(node - 1)), 300);
        EXPECT_EQ(word_at(read_all(board / "PCB/MAIN/USERS"), static_cast<std::size_t>(node) * 400 + 396), 500);
    }
    EXPECT_EQ(settlements, nodes);  // each transfer settled once, by whichever node came first
    EXPECT_EQ(journal_states(read_all(board / "KAYSTASH.JNL")), std::string(nodes, 'R'));
}

}  // namespace
