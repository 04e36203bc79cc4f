// A board on the cluster that scripts/cluster-test.sh brought up: one
// folder on the shared GlusterFS volume, seen by every machine through its
// own FUSE mount (machine m's mount is $KAYSTASH_CLUSTER/mM/mnt), with the
// USERS file and the bank shared and a folder per node. Doors run on the
// machine whose mount their board is on; the harness kills, cuts and
// restores machines. Without a cluster (KAYSTASH_CLUSTER unset) every test
// is skipped.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/door_process.h"
#include "tests/board_images.h"
#include "tests/e2e/door_fixture.h"

namespace cluster_test {

using e2e_test::balance_in;
using e2e_test::bank_record;
using e2e_test::read_all;
using e2e_test::word_at;
using e2e_test::write_all;
using kit_test::PcbSysFields;
using kit_test::UserFields;
using platform::testing::DoorOptions;
using platform::testing::DoorProcess;

constexpr int signal_kill = 9;
constexpr int machines = 3;

inline const char* cluster_dir() { return std::getenv("KAYSTASH_CLUSTER"); }
inline bool short_mode()
{
    const char* mode = std::getenv("KAYSTASH_CLUSTER_MODE");
    return mode == nullptr || std::string(mode) != "full";
}
// Rounds of a campaign: the short run's, the full run's, or
// KAYSTASH_CLUSTER_ROUNDS for a soak.
inline int rounds(int short_rounds, int full_rounds)
{
    if (const char* text = std::getenv("KAYSTASH_CLUSTER_ROUNDS"); text != nullptr && std::atoi(text) > 0) {
        return std::atoi(text);
    }
    return short_mode() ? short_rounds : full_rounds;
}

// Polls a condition of the cluster (a lock the server lets go, a mount that
// answers again) every 100 ms for up to timeout_ms of real time.
template <typename Condition>
bool eventually(Condition condition, int timeout_ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

inline std::filesystem::path mount_of(int machine)
{
    return std::filesystem::path(cluster_dir()) / ("m" + std::to_string(machine)) / "mnt";
}

// One of the harness's verbs on a machine: kill-client, remount, cut, join.
inline bool harness(const std::string& verb, int machine)
{
    const char* script = std::getenv("KAYSTASH_CLUSTER_HARNESS");
    return script != nullptr &&
           platform::testing::run_to_null({"bash", script, verb, cluster_dir(), std::to_string(machine)}) == 0;
}

struct Caller {
    std::string name;
    std::uint16_t users_record = 0;  // from 1
};

class ClusterBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (cluster_dir() == nullptr) {
            GTEST_SKIP() << "no cluster: scripts/cluster-test.sh runs these tests";
        }
        std::random_device seed;
        folder = "board-" + std::to_string(seed());
        std::filesystem::create_directories(board(1));
        write_all(board(1) / "KAYSTASH.CNF", "BIOS\r\n");
        write_all(board(1) / "PCB/PCBOARD.DAT", kit_test::pcboard_dat_text({{89, "0"}}));
    }
    void TearDown() override
    {
        if (cluster_dir() == nullptr) {
            return;
        }
        doors.clear();
        if (!HasFailure()) {
            std::error_code ignored;
            std::filesystem::remove_all(board(1), ignored);
        }
    }

    // The board's folder as machine m sees it.
    [[nodiscard]] std::filesystem::path board(int machine) const { return mount_of(machine) / folder; }

    // USERS with the sysop first and then these callers, each with credit;
    // the callers' users_record numbers are set here.
    void write_users(std::vector<Caller>& callers, std::uint16_t credit)
    {
        std::string file = kit_test::user_bytes(UserFields{.name = "SYSOP", .security = 110});
        for (std::size_t i = 0; i < callers.size(); ++i) {
            callers[i].users_record = static_cast<std::uint16_t>(i + 2);
            file += kit_test::user_bytes(UserFields{.name = callers[i].name, .kbyte_credit = credit});
        }
        write_all(board(1) / "PCB/MAIN/USERS", file);
    }

    // Node n's folder: its PCBOARD.SYS for the caller, its own caller log.
    void prepare_node(int node, const Caller& caller, const std::string& modem_speed = "38400")
    {
        PcbSysFields fields;
        fields.full_name = caller.name;
        fields.first_name = caller.name.substr(0, caller.name.find(' '));
        fields.user_record = caller.users_record;
        fields.logon_minute = e2e_test::minute_now();
        fields.connect_speed = modem_speed;  // below the DTE's 38400: the hang-up waits 5 s
        const std::filesystem::path dir = board(1) / node_name(node);
        write_all(dir / "PCBOARD.SYS", kit_test::pcbsys_bytes(fields));
        write_all(dir / "PCBOARD.DAT", kit_test::pcboard_dat_text({{30, "C:\\" + node_name(node) + "\\CALLER"}}));
        if (!std::filesystem::exists(dir / "CALLER")) {
            write_all(dir / "CALLER", "");
        }
    }

    static std::string node_name(int node) { return "NODE" + std::to_string(node); }

    [[nodiscard]] DoorOptions door_options(int machine, int node, const std::string& typed_ahead,
                                           bool sysop_terminal = false) const
    {
        DoorOptions o;
        o.program = KAYSTASH_DOOR;
        o.arguments = {"KAYSTASH.CNF", "C:\\" + node_name(node)};
        o.directory = board(machine).string();
        o.environment = {{"DOSDRIVE_C", board(machine).string()}, {"PCBDOOR", typed_ahead}};
        o.sysop_terminal = sysop_terminal;
        return o;
    }

    DoorProcess& start_door(int machine, int node, const std::string& typed_ahead, bool sysop_terminal = false)
    {
        doors.push_back(std::make_unique<DoorProcess>(door_options(machine, node, typed_ahead, sysop_terminal)));
        return *doors.back();
    }

    [[nodiscard]] std::string bank() const { return read_all(board(1) / "KAYSTASH.DAT"); }
    [[nodiscard]] std::string users_file() const { return read_all(board(1) / "PCB/MAIN/USERS"); }
    [[nodiscard]] std::string journal() const { return read_all(board(1) / "KAYSTASH.JNL"); }
    [[nodiscard]] std::uint16_t credit_of(const Caller& caller) const
    {
        return word_at(users_file(), (caller.users_record - 1U) * 400U + 396U);
    }
    [[nodiscard]] std::string node_log(int node) const { return read_all(board(1) / node_name(node) / "CALLER"); }

    static std::string journal_states(const std::string& journal)
    {
        std::string states;
        for (std::size_t at = 63; at < journal.size(); at += 64) {
            states += journal[at];
        }
        return states;
    }

    // Lines of every node's caller log that hold text.
    [[nodiscard]] int log_lines_with(const std::string& text, int nodes) const
    {
        int count = 0;
        for (int node = 1; node <= nodes; ++node) {
            const std::string log = node_log(node);
            for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
                ++count;
            }
        }
        return count;
    }

    // Runs `kaystash-bank ARGS...` on the board's bank as machine m sees it,
    // its output and errors dropped; its exit status.
    [[nodiscard]] int bank_tool(int machine, std::vector<std::string> arguments) const
    {
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", KAYSTASH_BANK, "--file",
                                         (board(machine) / "KAYSTASH.DAT").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return platform::testing::run_to_null(argv);
    }

    std::string folder;
    std::vector<std::unique_ptr<DoorProcess>> doors;
};

}  // namespace cluster_test
