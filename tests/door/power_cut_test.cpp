// A machine that loses power during a visit: every state its disk may be
// left in (crash_states.h), each followed by the next start of the door,
// which must find PCBOARD.SYS whole and every bank record whole, and leave
// each caller's credit and balance as they were before the visit or after
// it, with no transfer pending. A deposit, a withdrawal, a new caller, a
// recovery cut by a second power failure, and two nodes' transfers mixed.
// POWER_CUT_SOAK=1 takes every state where the test takes a sample.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "door/bank_dialogue.h"
#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/startup.h"
#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"
#include "platform/testing/memory_files.h"
#include "tests/bank_images.h"
#include "tests/board_images.h"
#include "tests/door/crash_states.h"
#include "tests/kit_test.h"

namespace {

using crash_test::DiskState;
using kit_test::balance_in;
using kit_test::bank_record;
using kit_test::PcbSysFields;
using kit_test::UserFields;

const std::vector<std::string> watched = {"\\KAYSTASH.DAT", "\\KAYSTASH.JNL", "\\USERS", "\\PCBOARD.SYS",
                                          "\\PCBOARD.$$$"};

bool soak() { return std::getenv("POWER_CUT_SOAK") != nullptr; }

std::size_t per_point_limit() { return soak() ? 1U << 16 : 256; }

// A caller of the board: USERS record (from 1), bank name, and the credit
// and balance before and after the visit (no balance: no bank record).
struct Caller {
    std::string name;
    std::uint16_t users_record;
    std::uint16_t credit_before;
    std::optional<std::int32_t> balance_before;
    std::uint16_t credit_after;
    std::int32_t balance_after;
};

// One visit in this process, as main_routine runs it.
void visit()
{
    kaystash::init_bank_file();
    kaystash::init_transfer_intent();
    dorvex::kit_start();
    kaystash::bank_dialogue();
    dorvex::kit_close();
}

struct Counts {
    std::size_t points = 0;
    std::size_t produced = 0;
    std::size_t distinct = 0;
    std::size_t checked = 0;
    bool sampled = false;

    void add(const crash_test::CrashStates& states, std::size_t checked_now)
    {
        points += states.points;
        produced += states.produced;
        distinct += states.states.size();
        checked += checked_now;
        sampled = sampled || states.sampled;
    }
};

void print(const char* scenario, const Counts& counts)
{
    std::printf("power cut, %-36s %5zu points, %6zu states (%5zu distinct%s), %5zu checked\n", scenario,
                counts.points, counts.produced, counts.distinct, counts.sampled ? ", some sampled" : "",
                counts.checked);
}

// A state for a failure's message: each file's size, and the bank's,
// journal's and USERS credits' bytes that matter.
std::string described(const DiskState& state)
{
    std::string text;
    for (const auto& [key, bytes] : state.files) {
        text += key + ": " + std::to_string(bytes.size()) + " bytes";
        if (key.ends_with("KAYSTASH.DAT")) {
            for (std::size_t r = 0; r + 64 <= bytes.size(); r += 64) {
                text += " [" + bytes.substr(r, 12) + " " + std::to_string(balance_in(bytes, r / 64)) + "]";
            }
        } else if (key.ends_with("KAYSTASH.JNL")) {
            for (std::size_t at = 63; at < bytes.size(); at += 64) {
                text += std::string(" slot ") + (bytes[at] == '\0' ? '0' : bytes[at]);
            }
        } else if (key.ends_with("USERS")) {
            for (std::size_t at = 396; at + 2 <= bytes.size(); at += 400) {
                text += " credit " + std::to_string(static_cast<unsigned char>(bytes[at]) |
                                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
            }
        }
        text += '\n';
    }
    return text;
}

class PowerCut : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        platform::use_memory_files(true);
    }
    void TearDown() override
    {
        platform::use_memory_files(false);
        KitTest::TearDown();
    }

    // The board: the callers in USERS (SYSOP first) and the bank, each
    // node's PCBOARD.SYS naming its caller.
    void build_board(const std::vector<Caller>& callers, bool bank_file = true)
    {
        platform::clear_memory_files();
        for (const char* folder : {"C:\\PCB", "C:\\PCB\\MAIN", "C:\\NODE2"}) {
            platform::make_memory_directory(folder);
        }
        put("C:\\KAYSTASH.CNF", "BIOS\r\n");
        put("C:\\PCB\\PCBOARD.DAT", kit_test::pcboard_dat_text());
        put("C:\\NODE2\\PCBOARD.DAT", kit_test::pcboard_dat_text({{30, "C:\\NODE2\\CALLER"}}));
        put("C:\\PCB\\MAIN\\CALLER", "");
        put("C:\\NODE2\\CALLER", "");
        std::string users = kit_test::user_bytes(UserFields{.name = "SYSOP"});
        std::string bank = bank_record("OTHER CALLER", 40);
        for (std::size_t i = 0; i < callers.size(); ++i) {
            const Caller& c = callers[i];
            users += kit_test::user_bytes(UserFields{.name = c.name, .kbyte_credit = c.credit_before});
            if (c.balance_before) {
                bank += bank_record(c.name, *c.balance_before);
            }
            const PcbSysFields fields{.connect_speed = "38400", .user_record = c.users_record, .full_name = c.name};
            put(i == 0 ? "C:\\PCB\\PCBOARD.SYS" : "C:\\NODE2\\PCBOARD.SYS", kit_test::pcbsys_bytes(fields));
        }
        put("C:\\PCB\\MAIN\\USERS", users);
        if (bank_file) {
            put("C:\\KAYSTASH.DAT", bank);
        }
    }
    static void put(const char* name, const std::string& bytes) { ASSERT_TRUE(platform::put_memory_file(name, bytes)); }

    // A visit on node 1 (C:\PCB) or 2 (C:\NODE2) with the words typed
    // ahead; its exit code. The process ends with it: its handles and
    // locks go.
    static int run_visit(int node, const char* typed)
    {
        dorvex::set_command_line({"KAYSTASH.CNF", node == 1 ? "C:\\PCB" : "C:\\NODE2"});
        platform::set_test_env("PCBDOOR", typed);
        restart_units();
        simulate_caller_on_com1();
        const int code = dorvex::run_program(visit);
        platform::reset_dos_files();
        return code;
    }

    // The changes of one visit from the state, and the state it leaves.
    struct Trace {
        std::vector<platform::MemoryImage> start;
        std::vector<platform::MemoryChange> changes;
        DiskState end;
    };
    static Trace trace_visit(const DiskState& from, int node, const char* typed, int expected_code = 0)
    {
        crash_test::load(from);
        Trace trace;
        trace.start = platform::memory_snapshot();
        platform::record_memory_changes(true);
        EXPECT_EQ(run_visit(node, typed), expected_code);
        trace.changes = platform::memory_changes();
        platform::record_memory_changes(false);
        trace.end = crash_test::state_of(platform::memory_snapshot());
        return trace;
    }

    // What the disk holds just after the power cut: PCBOARD.SYS of each
    // node as before the visit or as it wrote it, every bank record whole,
    // every pending slot of the journal whole.
    static void check_crash_state(const DiskState& state, const DiskState& before, const DiskState& after)
    {
        for (const std::string pcbsys : {"\\PCB\\PCBOARD.SYS", "\\NODE2\\PCBOARD.SYS"}) {
            if (before.file_ending(pcbsys) == nullptr) {
                continue;  // a node without a caller
            }
            const std::string* now = state.file_ending(pcbsys);
            ASSERT_NE(now, nullptr) << pcbsys << " gone";
            EXPECT_TRUE(*now == *before.file_ending(pcbsys) || *now == *after.file_ending(pcbsys))
                << pcbsys << " neither old nor new";
        }
        if (const std::string* bank = state.file_ending("\\KAYSTASH.DAT")) {
            EXPECT_EQ(bank->size() % 64, 0U) << "a bank record not whole";
        }
        if (const std::string* journal = state.file_ending("\\KAYSTASH.JNL")) {
            for (std::size_t at = 0; at + 64 <= journal->size(); at += 64) {
                kaystash::IntentRecord image;
                std::copy_n(journal->begin() + static_cast<std::ptrdiff_t>(at), 64, image.bytes.begin());
                if (image.character(kaystash::IntentRecord::state) == kaystash::intent_pending) {
                    EXPECT_TRUE(kaystash::intent_whole(image)) << "slot " << at / 64 + 1 << " pending and not whole";
                }
            }
        }
    }

    // After the next start: each caller as before or after, no transfer
    // pending or damaged, the bank whole.
    static void check_settled(const std::vector<Caller>& callers)
    {
        const std::string bank = platform::memory_file("C:\\KAYSTASH.DAT").value_or("");
        const std::string users = platform::memory_file("C:\\PCB\\MAIN\\USERS").value_or("");
        const std::string journal = platform::memory_file("C:\\KAYSTASH.JNL").value_or("");
        ASSERT_EQ(bank.size() % 64, 0U);
        for (const Caller& c : callers) {
            const std::size_t at = (c.users_record - 1U) * 400U + 396U;
            const auto credit = static_cast<std::uint16_t>(static_cast<unsigned char>(users.at(at)) |
                                                           (static_cast<unsigned char>(users.at(at + 1)) << 8));
            std::optional<std::int32_t> balance;
            for (std::size_t r = 0; r < bank.size() / 64; ++r) {
                if (bank.substr(r * 64, 25) == kit_test::field(c.name, 25)) {
                    balance = balance_in(bank, r);
                    break;
                }
            }
            const bool before = credit == c.credit_before && balance.value_or(0) == c.balance_before.value_or(0);
            const bool after = credit == c.credit_after && balance == c.balance_after;
            EXPECT_TRUE(before || after) << c.name << ": credit " << credit << ", balance " << balance.value_or(-1);
        }
        for (std::size_t at = 63; at < journal.size(); at += 64) {
            EXPECT_NE(journal[at], kaystash::intent_pending) << "slot " << at / 64 + 1 << " still pending";
            EXPECT_NE(journal[at], kaystash::intent_damaged) << "slot " << at / 64 + 1 << " damaged";
        }
    }

    // The crash state as the next start finds it: PCBoard has written each
    // node's PCBOARD.SYS afresh for its next caller.
    static DiskState as_found_next(DiskState state, const DiskState& before)
    {
        for (const std::string pcbsys : {"\\PCB\\PCBOARD.SYS", "\\NODE2\\PCBOARD.SYS"}) {
            if (before.file_ending(pcbsys) == nullptr) {
                continue;
            }
            for (auto& [key, bytes] : state.files) {
                if (key.size() >= pcbsys.size() && key.compare(key.size() - pcbsys.size(), pcbsys.size(), pcbsys) == 0) {
                    bytes = *before.file_ending(pcbsys);
                }
            }
        }
        return state;
    }

    // Every state of the trace, each checked and then started from;
    // states_needing_settling collects those that left a transfer pending.
    Counts check_every_state(const Trace& trace, const DiskState& before, const std::vector<Caller>& callers,
                             std::vector<DiskState>* states_needing_settling = nullptr, std::uint32_t seed = 1)
    {
        const crash_test::CrashStates states =
            crash_test::enumerate(trace.start, trace.changes, watched, per_point_limit(), seed);
        std::size_t checked = 0;
        for (const DiskState& state : states.states) {
            check_crash_state(state, before, trace.end);
            const DiskState next = as_found_next(state, before);
            if (states_needing_settling != nullptr) {
                const std::string* journal = next.file_ending("\\KAYSTASH.JNL");
                if (journal != nullptr) {
                    for (std::size_t at = 63; at < journal->size(); at += 64) {
                        if ((*journal)[at] == kaystash::intent_pending) {
                            states_needing_settling->push_back(next);
                            break;
                        }
                    }
                }
            }
            crash_test::load(next);
            EXPECT_EQ(run_visit(1, "Q"), 0) << dorvex::fatal_detail.view();
            check_settled(callers);
            ++checked;
            if (HasFailure()) {
                ADD_FAILURE() << "the state:\n" << described(state);
                break;
            }
        }
        Counts counts;
        counts.add(states, checked);
        return counts;
    }
};

// JOHN DOE (USERS record 2) moves K bytes on node 1.
TEST_F(PowerCut, ADepositAWithdrawalAndANewCaller)
{
    struct Scenario {
        const char* name;
        Caller caller;
        const char* typed;
        bool bank_file;  // false: the bank and the journal are made by this visit
    };
    const Scenario scenarios[] = {
        {"a deposit", {"JOHN DOE", 2, 500, 250, 400, 350}, "D 100 Q", true},
        {"a withdrawal", {"JOHN DOE", 2, 500, 250, 600, 150}, "W 100 Q", true},
        {"a new caller, on a board without a bank", {"JOHN DOE", 2, 500, std::nullopt, 400, 100}, "D 100 Q", false},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        build_board({s.caller}, s.bank_file);
        const DiskState before = crash_test::state_of(platform::memory_snapshot());
        const Trace trace = trace_visit(before, 1, s.typed);
        print(s.name, check_every_state(trace, before, {s.caller}));
        if (HasFailure()) {
            return;
        }
    }
}

// The start that settles a transfer loses power too: each state it may
// leave is started from again.
TEST_F(PowerCut, ARecoveryCutByASecondPowerFailure)
{
    const Caller caller{"JOHN DOE", 2, 500, 250, 400, 350};
    build_board({caller});
    const DiskState before = crash_test::state_of(platform::memory_snapshot());
    const Trace deposit = trace_visit(before, 1, "D 100 Q");
    std::vector<DiskState> left_pending;
    const Counts first = check_every_state(deposit, before, {caller}, &left_pending);
    ASSERT_FALSE(left_pending.empty());
    // Every state that leaves work for the next start (a sample of them
    // unless soaking), that start recorded and cut at every point.
    std::mt19937 pick(20260412);
    std::shuffle(left_pending.begin(), left_pending.end(), pick);
    const std::size_t taken = soak() ? left_pending.size() : std::min<std::size_t>(left_pending.size(), 6);
    Counts second;
    for (std::size_t i = 0; i < taken && !HasFailure(); ++i) {
        const Trace recovery = trace_visit(left_pending[i], 1, "Q");
        second.add(crash_test::enumerate(recovery.start, recovery.changes, watched, per_point_limit(), 2), 0);
        Counts checked = check_every_state(recovery, before, {caller});
        second.checked += checked.checked;
    }
    print("a deposit", first);
    std::printf("power cut, %zu of %zu states that leave a transfer pending, each recovery cut again:\n", taken,
                left_pending.size());
    print("a recovery cut by a second failure", second);
}

// Two nodes, two callers, their visits' changes mixed in many orders (the
// second node's transfer starts once the first's is announced); a fsync
// by one node commits the other's writes to the same file too.
TEST_F(PowerCut, TwoNodesTransfersInterleaved)
{
    const Caller john{"JOHN DOE", 2, 500, 250, 400, 350};
    const Caller mary{"MARY SMITH", 3, 300, 100, 350, 50};
    build_board({john, mary});
    const DiskState before = crash_test::state_of(platform::memory_snapshot());
    const Trace first = trace_visit(before, 1, "D 100 Q");
    // Where node 1's transfer is announced: its write of a whole slot.
    std::size_t announced = 0;
    std::string slot;
    for (std::size_t i = 0; i < first.changes.size() && slot.empty(); ++i) {
        const platform::MemoryChange& change = first.changes[i];
        if (change.kind == platform::MemoryChange::Kind::write && change.bytes.size() == 64 &&
            change.bytes.substr(0, 4) == kaystash::intent_tag) {
            announced = i + 1;
            slot = change.bytes;
        }
    }
    ASSERT_FALSE(slot.empty());

    // Node 2 runs while node 1 holds its caller's record and its slot: the
    // board as node 1 leaves it once announced, its locks held here.
    crash_test::load(before);
    platform::put_memory_file("C:\\KAYSTASH.JNL", slot);
    Trace second;
    second.start = platform::memory_snapshot();
    const platform::DosResult bank = platform::dos_open_file("KAYSTASH.DAT", platform::dos_access_read_write);
    const platform::DosResult journal = platform::dos_open_file("KAYSTASH.JNL", platform::dos_access_read_write);
    ASSERT_FALSE(bank.carry || journal.carry);
    ASSERT_FALSE(platform::dos_lock_region(bank.ax, 64, 64, true).carry);  // JOHN DOE's record
    ASSERT_FALSE(platform::dos_lock_region(journal.ax, 0, 64, true).carry);
    platform::record_memory_changes(true);
    dorvex::set_command_line({"KAYSTASH.CNF", "C:\\NODE2"});
    platform::set_test_env("PCBDOOR", "W 50 Q");
    restart_units();
    simulate_caller_on_com1();
    EXPECT_EQ(dorvex::run_program(visit), 0);
    second.changes = platform::memory_changes();
    platform::record_memory_changes(false);
    platform::reset_dos_files();

    const int orders = soak() ? 400 : 32;
    Counts counts;
    for (int order = 0; order < orders && !HasFailure(); ++order) {
        Trace mixed;
        mixed.start = first.start;
        mixed.changes = crash_test::interleave(first.start, first.changes, second.start, second.changes, announced,
                                               static_cast<std::uint32_t>(order + 1));
        mixed.end = crash_test::after_all(mixed.start, mixed.changes);
        const Counts c = check_every_state(mixed, before, {john, mary}, nullptr, static_cast<std::uint32_t>(order));
        counts.points += c.points;
        counts.produced += c.produced;
        counts.distinct += c.distinct;
        counts.checked += c.checked;
        counts.sampled = counts.sampled || c.sampled;
    }
    std::printf("power cut, two nodes: %d orders of their %zu and %zu changes\n", orders, first.changes.size(),
                second.changes.size());
    print("two nodes' transfers interleaved", counts);
}

}  // namespace
