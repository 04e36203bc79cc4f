// Nodes on several machines, measured on the GlusterFS cluster that
// scripts/cluster-test.sh brings up (make bench-cluster), each figure beside
// its baseline measured in the same run:
// - a deposit visit on a board on machine 1's mount, against the same visit
//   on a local folder;
// - a locked 64-byte record write with its commit (what every transfer does
//   several times), on the mount against the local folder;
// - a transfer left in flight by a machine that died (its FUSE client
//   killed), settled by the next door on another machine: from the death to
//   that door's end, against the same for a door killed on a machine that
//   lives on, and against that door's visit with nothing to settle.
// Every figure is the median of several runs. Without a cluster it says so
// and measures nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/scratch_folder.h"
#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"
#include "platform/platform.h"
#include "platform/testing/door_process.h"
#include "tests/bank_images.h"
#include "tests/board_images.h"
#include "tests/host_files.h"

namespace {

using bench::Clock;
using kit_test::bank_record;
using kit_test::minute_now;
using kit_test::read_all;
using kit_test::write_all;
using bench::median;
using bench::ms_since;
using bench::ratio;
using platform::testing::DoorOptions;
using platform::testing::DoorProcess;

constexpr int visit_runs = 15;
constexpr int write_batches = 7;
constexpr int writes_per_batch = 100;
constexpr int settle_runs = 7;
constexpr int signal_kill = 9;

// Both are set when main goes on.
std::filesystem::path cluster()
{
    const char* dir = std::getenv("KAYSTASH_CLUSTER");
    return dir != nullptr ? dir : "";
}
std::filesystem::path mount_of(int machine) { return cluster() / ("m" + std::to_string(machine)) / "mnt"; }

bool harness(const std::string& verb, int machine)
{
    const char* script = std::getenv("KAYSTASH_CLUSTER_HARNESS");
    return script != nullptr &&
           platform::testing::run_to_null({"bash", script, verb, cluster().string(), std::to_string(machine)}) == 0;
}

// A board with two callers on nodes 1 and 2, each with credit 500 and a
// balance of 300. modem: node 1's connect speed ("2400 " makes its hang-up
// wait 5 s before USERS is written).
void prepare_board(const std::filesystem::path& board, const std::string& modem = "38400")
{
    write_all(board / "KAYSTASH.CNF", "BIOS\r\n");
    write_all(board / "PCB/PCBOARD.DAT", kit_test::pcboard_dat_text({{89, "0"}}));
    const char* names[] = {"FIRST CALLER", "SECOND CALLER"};
    std::string users = kit_test::user_bytes(kit_test::UserFields{.name = "SYSOP", .security = 110});
    std::string bank;
    for (int node = 1; node <= 2; ++node) {
        const std::string name = names[node - 1];
        users += kit_test::user_bytes(kit_test::UserFields{.name = name, .kbyte_credit = 500});
        bank += bank_record(name, 300);
        kit_test::PcbSysFields fields;
        fields.full_name = name;
        fields.first_name = name.substr(0, name.find(' '));
        fields.user_record = static_cast<std::uint16_t>(node + 1);
        fields.logon_minute = minute_now();
        fields.connect_speed = node == 1 ? modem : "38400";
        const std::filesystem::path dir = board / ("NODE" + std::to_string(node));
        write_all(dir / "PCBOARD.SYS", kit_test::pcbsys_bytes(fields));
        write_all(dir / "PCBOARD.DAT",
                   kit_test::pcboard_dat_text({{30, "C:\\NODE" + std::to_string(node) + "\\CALLER"}}));
        write_all(dir / "CALLER", "");
    }
    write_all(board / "PCB/MAIN/USERS", users);
    write_all(board / "KAYSTASH.DAT", bank);
    std::filesystem::remove(board / "KAYSTASH.JNL");
}

DoorOptions door_options(const std::filesystem::path& board, int node, const char* typed, bool sysop = false)
{
    DoorOptions o;
    o.program = KAYSTASH_DOOR;
    o.arguments = {"KAYSTASH.CNF", "C:\\NODE" + std::to_string(node)};
    o.directory = board.string();
    o.environment = {{"DOSDRIVE_C", board.string()}, {"PCBDOOR", typed}};
    o.sysop_terminal = sysop;
    return o;
}

// One visit from start to exit, in ms.
double timed_visit(const std::filesystem::path& board, int node, const char* typed)
{
    const auto start = Clock::now();
    DoorProcess door(door_options(board, node, typed));
    const std::optional<int> status = door.wait_exit(30000);
    const double took = ms_since(start);
    if (status != 0) {
        std::printf("a visit on %s ended with %d: %s\n", board.c_str(), status.value_or(-1), door.received().c_str());
    }
    return took;
}

void deposit_visits(const std::filesystem::path& local, const std::filesystem::path& shared)
{
    std::vector<double> on_cluster;
    std::vector<double> on_local;
    for (int run = 0; run < visit_runs; ++run) {
        for (const bool clustered : {true, false}) {
            const std::filesystem::path& board = clustered ? shared : local;
            prepare_board(board);
            (clustered ? on_cluster : on_local).push_back(timed_visit(board, 1, "D 100 Q"));
            if (read_all(board / "KAYSTASH.DAT").substr(25, 2) != std::string("\x90\x01", 2)) {
                std::printf("the deposit on %s did not reach the bank: the figure is not to be trusted\n", board.c_str());
            }
        }
    }
    const double a = median(on_cluster);
    const double b = median(on_local);
    std::printf("deposit visit on the cluster's mount (median of %d)  %7.1f ms  (%.2f x on a local folder: %.1f ms)\n",
                visit_runs, a, ratio(a, b), b);
}

// Per write: lock the record, write 64 bytes, commit, unlock, as the bank's
// write does under the scan lock.
double locked_write_ms(const std::filesystem::path& folder)
{
    platform::use_test_platform();
    platform::set_test_env("DOSDRIVE_M", folder.string());
    write_all(folder / "RECORDS.DAT", std::string(64 * 16, '\0'));
    const platform::DosResult opened = platform::dos_open_file("M:\\RECORDS.DAT", platform::dos_access_read_write);
    if (opened.carry) {
        std::printf("cannot open %s: DOS error %u\n", (folder / "RECORDS.DAT").c_str(), opened.ax);
        return 0;
    }
    const std::string record(64, 'r');
    std::vector<double> batches;
    for (int batch = 0; batch < write_batches; ++batch) {
        const auto start = Clock::now();
        for (int i = 0; i < writes_per_batch; ++i) {
            const std::uint32_t offset = 64U * static_cast<std::uint32_t>(i % 16);
            std::uint32_t position = 0;
            platform::dos_lock_region(opened.ax, offset, 64, true);
            platform::dos_seek_file(opened.ax, static_cast<std::int32_t>(offset), 0, position);
            platform::dos_write_file(opened.ax, record.data(), 64);
            platform::dos_commit_file(opened.ax);
            platform::dos_lock_region(opened.ax, offset, 64, false);
        }
        batches.push_back(ms_since(start) / writes_per_batch);
    }
    platform::reset_dos_files();
    return median(batches);
}

void locked_writes(const std::filesystem::path& local, const std::filesystem::path& shared)
{
    const double a = locked_write_ms(shared);
    const double b = locked_write_ms(local);
    std::printf("locked 64-byte write + commit on the mount (median) %7.3f ms  (%.1f x on a local folder: %.3f ms)\n", a,
                ratio(a, b), b);
}

// Node 1's caller deposits on machine 2 and hangs up; the bank is written,
// the transfer in flight, the door in its 5-second wait before USERS. Then
// the machine dies (or only the door does), and the time runs until a door
// on machine 1 has settled the transfer and ended.
double settle_after(const std::filesystem::path& board_on_1, const std::filesystem::path& board_on_2,
                    bool machine_dies, bool& settled)
{
    prepare_board(board_on_1, "2400 ");
    DoorProcess door(door_options(board_on_2, 1, "D 100", true));
    settled = false;
    if (!door.wait_for("Command? ")) {
        return 0;
    }
    door.hang_up();
    if (!door.wait_for_sysop("Drop Carrier")) {
        return 0;
    }
    Clock::time_point died;
    if (machine_dies) {
        harness("kill-client", 2);
        died = Clock::now();
        door.signal(signal_kill);
    } else {
        door.signal(signal_kill);
        died = Clock::now();
    }
    door.wait_exit(10000);
    DoorProcess next(door_options(board_on_1, 2, "Q"));
    next.wait_exit(30000);
    const double took = ms_since(died);
    settled = read_all(board_on_1 / "NODE2" / "CALLER").find("Kaystash undone: FIRST CALLER") != std::string::npos;
    if (machine_dies) {
        harness("remount", 2);
    }
    return took;
}

void settling(const std::filesystem::path& folder)
{
    const std::filesystem::path on_1 = mount_of(1) / folder;
    const std::filesystem::path on_2 = mount_of(2) / folder;
    std::vector<double> machine;
    std::vector<double> door_only;
    std::vector<double> nothing;
    int unsettled = 0;
    for (int run = 0; run < settle_runs; ++run) {
        for (const bool dies : {true, false}) {
            bool settled = false;
            const double took = settle_after(on_1, on_2, dies, settled);
            unsettled += settled ? 0 : 1;
            (dies ? machine : door_only).push_back(took);
        }
        prepare_board(on_1);
        nothing.push_back(timed_visit(on_1, 2, "Q"));
    }
    const double a = median(machine);
    const double b = median(door_only);
    const double c = median(nothing);
    std::printf("a dead machine's transfer settled on another (median of %d) %7.1f ms after the death\n", settle_runs, a);
    std::printf("    (%.2f x a killed door's on a live machine: %.1f ms; the settling visit with nothing pending: %.1f ms)\n",
                ratio(a, b), b, c);
    if (unsettled > 0) {
        std::printf("    %d of %d runs did not settle the transfer: the figures above are not to be trusted\n",
                    unsettled, 2 * settle_runs);
    }
}

}  // namespace

int main()
{
    if (std::getenv("KAYSTASH_CLUSTER") == nullptr || std::getenv("KAYSTASH_CLUSTER_HARNESS") == nullptr) {
        std::printf("no cluster: make bench-cluster runs this benchmark on one (root only)\n");
        return 0;
    }
    const bench::ScratchFolder local("kaystash-bench-local-");
    if (local.path().empty()) {
        return 1;
    }
    const std::string folder = "bench-" + std::to_string(std::random_device{}());
    const std::filesystem::path shared = mount_of(1) / folder;
    deposit_visits(local.path(), shared);
    locked_writes(local.path(), shared);
    settling(folder);
    std::error_code ignored;
    std::filesystem::remove_all(shared, ignored);
    return 0;
}
