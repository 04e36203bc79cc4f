// The real door on a pty, typed at as a caller would, with its files
// checked afterwards.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/far_side.h"
#include "tests/e2e/door_fixture.h"

namespace {

using namespace e2e_test;

TEST_F(Door, NewCallerGetsARecordAndQuits)
{
    write_board();
    DoorProcess door(options());
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
    EXPECT_NE(door.received().find("Kaystash Door 1.0 (04-07-92)"), std::string::npos);
    EXPECT_NE(door.received().find("Searching for JOHN DOE in KAYSTASH file ... Not found!"), std::string::npos);
    EXPECT_NE(door.received().find("A new KAYSTASH record will now be created..."), std::string::npos);
    door.type("q\r");
    ASSERT_EQ(door.wait_exit(), 0) << door.received();
    EXPECT_NE(door.received().find("Returning to system.  Please wait..."), std::string::npos);
    EXPECT_EQ(bank(), bank_record("JOHN DOE", 0));
    EXPECT_EQ(credit_of(1), 250);
}

TEST_F(Door, DepositWithdrawAndQuit)
{
    write_board();
    DoorProcess door(options());
    ASSERT_TRUE(door.wait_for("Command? "));
    door.type("D 100\r");
    ASSERT_TRUE(door.wait_for("Kaystash Deposit: 100, Balance: 100"));
    door.type("W\r");
    ASSERT_TRUE(door.wait_for("K Bytes to withdraw, up to 100: "));
    door.type("30\r");
    ASSERT_TRUE(door.wait_for("Kaystash Withdrawal: 30, Balance: 70"));
    door.type("Q\r");
    ASSERT_EQ(door.wait_exit(), 0) << door.received();
    EXPECT_EQ(balance_in(bank(), 0), 70);
    EXPECT_EQ(credit_of(1), 180);
    const std::string pcbsys = read_all(board / "PCB/PCBOARD.SYS");
    EXPECT_EQ(pcbsys.substr(84, 25), "JOHN DOE                 ");  // still names the caller for PCBoard
    EXPECT_NE(caller_log().find("      Kaystash Withdrawal: 30, Balance: 70"), std::string::npos);
}

// A visit with a deposit, ended one way or another. However it ends, the
// bank holds the deposit and USERS the caller's credit less it.
enum class Seat : std::uint8_t {
    pty,    // the caller on a pty
    pipes,  // the caller on plain pipes
    local,  // LOCAL: the sysop at the sysop's terminal is the caller
};

enum class Ending : std::uint8_t {
    quit,                         // Q once the deposit is shown
    quit_typed_behind,            // Q typed straight behind the deposit
    typed_ahead,                  // the whole visit in PCBDOOR: no prompt, no welcome
    terminated,                   // SIGTERM at the prompt
    interrupted_then_terminated,  // Ctrl-C does nothing, then SIGTERM
    carrier_lost,                 // the caller hangs up at the prompt
};

struct VisitEnd {
    const char* name;
    Seat seat;
    const char* driver;  // KAYSTASH.CNF
    std::int32_t deposit;
    Ending ending;
    std::vector<std::string> log_lines;  // in the caller log besides the deposit's line
    bool caller_cleared = false;         // PCBOARD.SYS names no caller afterwards
};

void PrintTo(const VisitEnd& visit, std::ostream* out) { *out << visit.name; }

const VisitEnd visit_ends[] = {
    {"QuitOnTheBiosDriver", Seat::pty, "BIOS\r\n", 10, Ending::quit, {}},
    {"QuitOnTheInterruptDriver", Seat::pty, "INTERRUPT\r\n", 10, Ending::quit, {}},
    {"QuitTypedBehindOnPlainPipes", Seat::pipes, "BIOS\r\n", 5, Ending::quit_typed_behind, {}},
    {"QuitTypedBehindInLocalMode", Seat::local, "BIOS\r\n", 100, Ending::quit_typed_behind,
     {" SYSOP (Local) Kaystash", " SYSOP Off Normally"}},
    {"TypedAheadInPcbdoor", Seat::pty, "BIOS\r\n", 100, Ending::typed_ahead, {}},
    {"TerminatedAfterCtrlC", Seat::pty, "BIOS\r\n", 25, Ending::interrupted_then_terminated, {}},
    {"TerminatedInLocalMode", Seat::local, "BIOS\r\n", 60, Ending::terminated, {}},
    {"CarrierLost", Seat::pty, "BIOS\r\n", 40, Ending::carrier_lost,
     {"      Carrier Lost ...", "JOHN DOE Off Normally", std::string(62, '*')}, true},
};

class DepositThenEnd : public Door, public ::testing::WithParamInterface<VisitEnd> {};

TEST_P(DepositThenEnd, WritesTheRecordsBack)
{
    const VisitEnd& visit = GetParam();
    const bool local = visit.seat == Seat::local;
    write_board();
    write_all(board / "KAYSTASH.CNF", visit.driver);
    DoorOptions o = local ? options({"KAYSTASH.CNF", "C:\\PCB", "LOCAL"}) : options();
    o.caller_on_stdio = visit.seat == Seat::pty;
    o.caller_on_pipes = visit.seat == Seat::pipes;
    o.sysop_terminal = local;
    const std::string deposit = "D " + std::to_string(visit.deposit);
    const std::string amount = std::to_string(visit.deposit);
    const std::string deposited = "Kaystash Deposit: " + amount + ", Balance: " + amount;
    if (visit.ending == Ending::typed_ahead) {
        o.environment["PCBDOOR"] = deposit + " Q";
    }
    DoorProcess door(o);
    ASSERT_TRUE(door.started());
    // The caller's keys and screen: the sysop's in local mode.
    const auto type = [&](const std::string& keys) { local ? door.sysop_type(keys) : door.type(keys); };
    const auto wait_for = [&](const std::string& text) { return local ? door.wait_for_sysop(text) : door.wait_for(text); };
    const auto seen = [&]() -> const std::string& { return local ? door.sysop_received() : door.received(); };

    if (visit.ending != Ending::typed_ahead) {
        ASSERT_TRUE(wait_for(local ? "Command?" : "Command? ")) << seen();
        if (visit.ending == Ending::quit_typed_behind) {
            type(deposit + "\rQ\r");
        } else {
            type(deposit + "\r");
            ASSERT_TRUE(wait_for(deposited)) << seen();
        }
    }
    switch (visit.ending) {
    case Ending::quit:
        type("Q\r");
        break;
    case Ending::interrupted_then_terminated:
        door.signal(platform::testing::signal_interrupt);
        door.signal(platform::testing::signal_terminate);
        break;
    case Ending::terminated:
        door.signal(platform::testing::signal_terminate);
        break;
    case Ending::carrier_lost:
        door.hang_up();
        break;
    case Ending::quit_typed_behind:
    case Ending::typed_ahead:
        break;
    }
    ASSERT_EQ(door.wait_exit(30000), 0) << seen();

    // The sysop's screen is redrawn at intervals: a visit that ends at once
    // may leave its last lines unshown there, so only the caller's line is
    // looked at.
    if (!local) {
        EXPECT_NE(door.received().find(deposited), std::string::npos) << door.received();
    }
    if (visit.ending == Ending::typed_ahead) {
        EXPECT_EQ(door.received().find("Command? "), std::string::npos);
        EXPECT_EQ(door.received().find("Welcome to Kaystash"), std::string::npos);
    }
    const std::size_t user = local ? 0 : 1;
    EXPECT_EQ(bank(), bank_record(users[user].name, visit.deposit));
    EXPECT_EQ(credit_of(user), users[user].kbyte_credit - visit.deposit);
    const std::string log = caller_log();
    EXPECT_NE(log.find("      " + deposited), std::string::npos) << log;
    for (const std::string& line : visit.log_lines) {
        EXPECT_NE(log.find(line), std::string::npos) << line << '\n' << log;
    }
    if (visit.caller_cleared) {
        const std::string pcbsys = read_all(board / "PCB/PCBOARD.SYS");
        ASSERT_GE(pcbsys.size(), 128U);
        EXPECT_EQ(pcbsys.substr(9, 119), std::string(119, ' '));
    }
    EXPECT_FALSE(std::filesystem::exists(board / "$door.err"));
}

INSTANTIATE_TEST_SUITE_P(Door, DepositThenEnd, ::testing::ValuesIn(visit_ends),
                         [](const ::testing::TestParamInfo<VisitEnd>& param) { return std::string(param.param.name); });

TEST_F(Door, DepositAmounts)
{
    users[1].kbyte_credit = 120;
    write_board();
    DoorProcess door(options());
    ASSERT_TRUE(door.wait_for("Command? "));
    door.type("d\r");
    ASSERT_TRUE(door.wait_for("K Bytes to deposit, up to 120: "));
    door.type("12X\r");
    ASSERT_TRUE(door.wait_for("Command? ", 5000));
    door.type("d 0\r");
    door.type("d\r");
    ASSERT_TRUE(door.wait_for("(Enter)=none? "));
    door.type("\r");
    door.type("d 500\r");
    ASSERT_TRUE(door.wait_for("Kaystash Deposit: 120, Balance: 120")) << door.received();
    door.type("q\r");
    ASSERT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(balance_in(bank(), 0), 120);
    EXPECT_EQ(credit_of(1), 0);
}

TEST_F(Door, WithdrawalRoom)
{
    users[1].kbyte_credit = 65000;  // 535 below the limit
    write_board();
    write_all(board / "KAYSTASH.DAT", bank_record("JOHN DOE", 600));
    DoorProcess door(options());
    ASSERT_TRUE(door.wait_for("Command? "));
    door.type("w\r");
    ASSERT_TRUE(door.wait_for("K Bytes to withdraw, up to 535: ")) << door.received();
    door.type("quit\r");  // QUIT at an amount prompt ends the dialogue
    ASSERT_EQ(door.wait_exit(), 0) << door.received();
    EXPECT_EQ(balance_in(bank(), 0), 600);
}

TEST_F(Door, NothingToWithdraw)
{
    users[1].kbyte_credit = 65535;
    write_board();
    write_all(board / "KAYSTASH.DAT", bank_record("JOHN DOE", 300));
    DoorOptions o = options();
    o.environment["PCBDOOR"] = "W;Q";
    DoorProcess door(o);
    ASSERT_EQ(door.wait_exit(), 0);
    EXPECT_NE(door.received().find("No K bytes available to withdraw!"), std::string::npos);
}

TEST_F(Door, LowerCaseWordsInPcbdoorAreNotCommands)
{
    write_board();
    DoorOptions o = options();
    o.environment["PCBDOOR"] = "d";
    DoorProcess door(o);
    ASSERT_TRUE(door.wait_for("What?  Please re-enter command!"));
    ASSERT_TRUE(door.wait_for("Command? "));
    door.type("w 50\r");  // typed at the prompt: upper-cased
    ASSERT_TRUE(door.wait_for("No K bytes available to withdraw!"));
    door.type("Q\r");
    ASSERT_EQ(door.wait_exit(), 0);
}

TEST_F(Door, NamesDifferingInCaseGetTheirOwnRecords)
{
    caller.full_name = "John Doe";
    write_board();
    write_all(board / "KAYSTASH.DAT", bank_record("JOHN DOE", 77));
    DoorOptions o = options();
    o.environment["PCBDOOR"] = "Q";
    DoorProcess door(o);
    ASSERT_EQ(door.wait_exit(), 0);
    const std::string after = bank();
    ASSERT_EQ(after.size(), 128U);
    EXPECT_EQ(after.substr(0, 64), bank_record("JOHN DOE", 77));
    EXPECT_EQ(after.substr(64), bank_record("John Doe", 0));
}

TEST_F(Door, TimeUsedUpEndsTheVisit)
{
    caller.time_allowed = 30;
    caller.logon_minute = static_cast<std::int16_t>((minute_now() + 1440 - 31) % 1440);
    write_board();
    DoorProcess door(options());
    ASSERT_EQ(door.wait_exit(30000), 0) << door.received();
    EXPECT_NE(door.received().find("Time Limit Exceeded!"), std::string::npos);
    EXPECT_NE(caller_log().find("      Time Limit Exceeded!"), std::string::npos);
}

TEST_F(Door, UsageWithoutParameters)
{
    const FatalEnd end = run_to_fatal_end(options({}));
    ASSERT_EQ(end.exit_code, 99);
    EXPECT_NE(end.door_err.find(" Error:  Invalid command parameters"), std::string::npos) << end.door_err;
}

TEST_F(Door, MissingPcbSysIsFatal)
{
    const FatalEnd end = run_to_fatal_end(options());
    ASSERT_EQ(end.exit_code, 99);
    EXPECT_NE(end.door_err.find(" Error: [9,990] Can't open: C:\\PCB\\PCBOARD.SYS"), std::string::npos)
        << end.door_err;
}

TEST_F(Door, TwentyNodesCreatingRecordsAtOnce)
{
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int node = 1; node <= 20; ++node) {
        const std::filesystem::path dir = board / ("NODE" + std::to_string(node));
        PcbSysFields fields = caller;
        fields.full_name = "CALLER NUMBER " + std::to_string(node);
        fields.user_record = static_cast<std::uint16_t>(node + 1);
        write_all(dir / "PCBOARD.SYS", kit_test::pcbsys_bytes(fields));
        write_all(dir / "PCBOARD.DAT", kit_test::pcboard_dat_text({{89, "0"}}));
    }
    std::string file = kit_test::user_bytes(UserFields{.name = "SYSOP"});
    for (int node = 1; node <= 20; ++node) {
        file += kit_test::user_bytes(UserFields{.name = "CALLER NUMBER " + std::to_string(node)});
    }
    write_all(board / "PCB/MAIN/USERS", file);
    for (int node = 1; node <= 20; ++node) {
        DoorOptions o = options({"KAYSTASH.CNF", "C:\\NODE" + std::to_string(node)});
        o.environment["PCBDOOR"] = "Q";
        doors.push_back(std::make_unique<DoorProcess>(o));
    }
    for (auto& door : doors) {
        ASSERT_EQ(door->wait_exit(60000), 0) << door->received();
    }
    const std::string after = bank();
    ASSERT_EQ(after.size(), 20U * 64U);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 20; ++i) {
        names.push_back(after.substr(i * 64, 25));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

// The sysop's adjust of a caller in the door would be written over when the
// visit writes its record back: it is refused until the visit is over, as
// is a second node's visit of the same caller.
TEST_F(Door, SysopsAdjustWaitsUntilTheCallerLeaves)
{
    write_all(board / "KAYSTASH.DAT", bank_record("JOHN DOE", 100));
    write_board();
    const auto adjust = [this] {
        const std::string quoted_board = "'" + board.string() + "'";
        const std::string command = "timeout 20 " KAYSTASH_BANK " --file " + quoted_board +
                                    "/KAYSTASH.DAT adjust 'JOHN DOE' +50 --reason late --log " + quoted_board +
                                    "/ADJUST.LOG >/dev/null 2>" + quoted_board + "/tool.err; echo $? >" + quoted_board +
                                    "/tool.status";
        (void)std::system(command.c_str());
        return std::atoi(read_all(board / "tool.status").c_str());
    };
    DoorProcess door(options());
    ASSERT_TRUE(door.wait_for("Command? ")) << door.received();

    write_all(board / "NODE2/PCBOARD.SYS", kit_test::pcbsys_bytes(caller));
    write_all(board / "NODE2/PCBOARD.DAT", kit_test::pcboard_dat_text({{89, "0"}}));
    DoorOptions second = options({"KAYSTASH.CNF", "C:\\NODE2"});
    second.environment["PCBDOOR"] = "Q";
    // The same caller on a second node waits for the record, then is told
    // and goes back to the BBS with nothing changed.
    DoorProcess other(second);
    ASSERT_EQ(other.wait_exit(30000), 0) << other.received();
    EXPECT_NE(other.received().find("Searching for JOHN DOE in KAYSTASH file ...\r\n"), std::string::npos);
    EXPECT_NE(other.received().find("Kaystash: your bank is in use on another node"), std::string::npos);
    EXPECT_EQ(other.received().find("Command? "), std::string::npos);

    door.type("D 100\r");
    ASSERT_TRUE(door.wait_for("Kaystash Deposit: 100, Balance: 200"));
    EXPECT_EQ(adjust(), 1);
    EXPECT_EQ(read_all(board / "tool.err"),
              "kaystash-bank: JOHN DOE is in the door on another node now; adjust after the visit\n");
    EXPECT_FALSE(std::filesystem::exists(board / "ADJUST.LOG"));
    door.type("Q\r");
    ASSERT_EQ(door.wait_exit(), 0) << door.received();
    EXPECT_EQ(balance_in(bank(), 0), 200);

    EXPECT_EQ(adjust(), 0) << read_all(board / "tool.err");
    EXPECT_EQ(balance_in(bank(), 0), 250);
    EXPECT_EQ(credit_of(1), 150);
}

// Without COMDEV, PCBOARD.DAT's COM1 is /dev/ttyS0 and the door says so.
// The caller's pty stands in for /dev/ttyS0 in a mount namespace of the
// door's own, so this needs root and unshare.
TEST_F(Door, NamesTheStandardLineItOpened)
{
    if (std::system("[ \"$(id -u)\" -eq 0 ] && unshare -m true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs root and unshare -m";
    }
    write_board();
    DoorOptions o = options();
    o.environment["COMDEV"] = "";
    o.sysop_terminal = true;
    o.wrapper = {"unshare", "-m", "sh", "-c", "mount --bind /proc/self/fd/0 /dev/ttyS0 && exec \"$@\"", "sh"};
    DoorProcess door(o);
    ASSERT_TRUE(door.wait_for_sysop("/dev/ttyS0")) << door.sysop_received();
    EXPECT_NE(door.sysop_received().find("COM1"), std::string::npos);
    ASSERT_TRUE(door.wait_for("Command?")) << door.received();
    door.type("Q\r");
    EXPECT_EQ(door.wait_exit(), 0);

    // A line COMDEV names is the sysop's own choice and goes unannounced.
    DoorOptions named = options();
    named.sysop_terminal = true;
    DoorProcess plain(named);
    ASSERT_TRUE(plain.wait_for("Command?")) << plain.received();
    plain.type("Q\r");
    EXPECT_EQ(plain.wait_exit(), 0);
    EXPECT_EQ(plain.sysop_received().find(" is -"), std::string::npos);
}

// What the host says reaches the sysop for each fatal end it causes: the
// file that failed, the operation and the host's own words, in $door.err
// and on the sysop's screen; where $door.err itself cannot be written, the
// screen says that too.
TEST_F(Door, FatalEndsNameTheirCauseInTheHostsWords)
{
    if (std::system("[ \"$(id -u)\" -eq 0 ] && unshare -m true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs root and unshare -m";
    }
    struct Cause {
        const char* name;
        std::vector<std::string> wrapper;
        const char* detail;
        bool door_err_written;
    };
    const std::string in_namespace = "unshare";
    const std::string fill_a_tmpfs =
        "mount -t tmpfs -o size=256k tmpfs /mnt && cp -a \"$PWD\"/. /mnt/ && mount --bind /mnt \"$PWD\" && "
        "cd \"$PWD\" && { dd if=/dev/zero of=FILLER bs=4096 2>/dev/null; true; } && exec \"$@\"";
    const Cause causes[] = {
        {"a size limit of nothing",
         {"/bin/sh", "-c", "ulimit -f 0; exec \"$0\" \"$@\""},
         "KAYSTASH.DAT during WRITE: 0 of 64 bytes written (File too large)",
         false},
        // The board on a small tmpfs that a filler has filled.
        {"a full disk",
         {in_namespace, "-m", "sh", "-c", fill_a_tmpfs, "sh"},
         "KAYSTASH.DAT during WRITE: 0 of 64 bytes written (No space left on device)",
         false},
        // The node folder alone read-only: the transfer is made, USERS
        // written, and the new PCBOARD.SYS cannot be created beside the old.
        {"a read-only node folder",
         {in_namespace, "-m", "sh", "-c",
          "mount --bind \"$PWD/NODE1\" \"$PWD/NODE1\" && mount -o remount,bind,ro \"$PWD/NODE1\" && exec \"$@\"",
          "sh"},
         "C:\\NODE1\\PCBOARD.$$$ during CREAT: ACCESS DENIED (Read-only file system)",
         true},
    };
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.name);
        write_board();
        std::filesystem::remove(board / "KAYSTASH.DAT");
        std::filesystem::remove(board / "KAYSTASH.JNL");
        std::filesystem::remove(board / "$door.err");
        write_all(board / "NODE1/PCBOARD.SYS", kit_test::pcbsys_bytes(caller));
        write_all(board / "NODE1/PCBOARD.DAT", kit_test::pcboard_dat_text({{89, "0"}}));
        DoorOptions o = options({"KAYSTASH.CNF", "C:\\NODE1"});
        o.environment["PCBDOOR"] = "D 100 Q";
        o.wrapper = c.wrapper;
        o.sysop_terminal = true;
        DoorProcess door(o);
        EXPECT_TRUE(door.wait_for_sysop(c.detail, 20000)) << door.sysop_received();
        if (!c.door_err_written) {
            EXPECT_TRUE(door.wait_for_sysop("Lines not written to $door.err: ")) << door.sysop_received();
        }
        door.wait_for_sysop("(15 second delay)");
        door.sysop_type("\r");
        ASSERT_EQ(door.wait_exit(30000), 99) << door.sysop_received();
        const std::string errors = read_all(board / "$door.err");
        if (c.door_err_written) {
            EXPECT_NE(errors.find(std::string("\r\n ") + c.detail + "\r\n"), std::string::npos) << errors;
            EXPECT_EQ(credit_of(1), 150);  // the transfer was made before PCBOARD.SYS
            EXPECT_EQ(balance_in(bank(), 0), 100);
        } else {
            EXPECT_EQ(errors, "");
        }
    }
}

TEST_F(Door, FileSizeLimitIsAWriteFailureAndTheNextVisitUndoesTheTransfer)
{
    write_board();
    DoorOptions o = options();
    o.environment["PCBDOOR"] = "D 100 Q";
    // 512 bytes: the closing's write of USERS record 2 (bytes 400 to 799) meets it.
    o.wrapper = {"/bin/sh", "-c", "ulimit -f 1; exec \"$0\" \"$@\""};
    const FatalEnd end = run_to_fatal_end(o);
    ASSERT_EQ(end.exit_code, 99);
    EXPECT_NE(end.door_err.find("WRITE FAILURE, FN=C:\\PCB\\MAIN\\USERS"), std::string::npos) << end.door_err;
    DoorOptions next = options();
    next.environment["PCBDOOR"] = "Q";
    DoorProcess door(next);
    ASSERT_EQ(door.wait_exit(), 0) << door.received();
    EXPECT_EQ(balance_in(bank(), 0), 0);
    EXPECT_EQ(credit_of(1), 250);
    EXPECT_NE(caller_log().find("      Kaystash undone: JOHN DOE, Balance: 0"), std::string::npos) << caller_log();
}

}  // namespace

namespace {

// A caller who keeps typing but never reads: once nothing has left for the
// bound, the rest of the output is discarded and the visit ends as on a
// lost carrier, whichever driver sends.
TEST_F(Door, CallerWhoNeverReadsIsLetGo)
{
    for (const char* config : {"BIOS\r\n", "INTERRUPT\r\n"}) {
        write_board();
        write_all(board / "KAYSTASH.CNF", config);
        write_all(board / "PCB/MAIN/CALLER", "");
        DoorOptions o = options();
        o.sysop_terminal = true;
        DoorProcess door(o);
        ASSERT_TRUE(door.wait_for("Command? ")) << config;
        // Each wrong command costs the door a line of output, so bursts of
        // them fill the line's buffers within a moment; the typing stops
        // well before the door's own input buffers could fill.
        std::string burst;
        for (int i = 0; i < 32; ++i) {
            burst += "X\r";
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int typed = 0; !door.exit_status() && std::chrono::steady_clock::now() < deadline;) {
            if (typed < 2000) {
                door.type(burst);
                typed += 32;
            }
            door.read_sysop_only(20);
        }
        ASSERT_EQ(door.exit_status(), 0) << config;
        EXPECT_NE(caller_log().find("      Carrier Lost ..."), std::string::npos) << config << caller_log();
        EXPECT_NE(door.sysop_received().find("Serial output discarded"), std::string::npos) << config;
    }
}

// A board file that is no regular file (a FIFO would wait for a writer at
// its open, /dev/zero would feed the first read for ever) is an open error
// naming the file, at once, with the reason on the sysop's screen.
TEST_F(Door, BoardFilesThatAreNoFilesAreOpenErrors)
{
    struct Case {
        const char* file;  // under the board
        bool fifo;         // else a link to /dev/zero
        const char* message;
    };
    const Case cases[] = {
        {"PCB/PCBOARD.SYS", true, " Error: [9,990] Can't open: C:\\PCB\\PCBOARD.SYS"},
        {"PCB/MAIN/USERS", true, " Error: [9,999] Can't open: C:\\PCB\\MAIN\\USERS"},
        {"KAYSTASH.CNF", false, " Error: [10,000] Can't open: KAYSTASH.CNF"},
        // The bank is a runtime file: its run-time error names it for the sysop.
        {"KAYSTASH.DAT", true, " Runtime error: 256 PC="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_board();
        write_all(board / "KAYSTASH.CNF", "BIOS\r\n");
        std::filesystem::remove(board / "$door.err");
        std::filesystem::remove(board / c.file);
        if (c.fifo) {
            ASSERT_TRUE(platform::testing::make_fifo((board / c.file).string()));
        } else {
            std::filesystem::create_symlink("/dev/zero", board / c.file);
        }
        DoorOptions o = options();
        o.sysop_terminal = true;
        DoorProcess door(o);
        press_key_at_the_delay(door);
        ASSERT_EQ(door.wait_exit(10000), 99);
        EXPECT_NE(read_all(board / "$door.err").find(c.message), std::string::npos) << read_all(board / "$door.err");
        EXPECT_NE(door.sysop_received().find("NOT A REGULAR FILE"), std::string::npos);
        if (std::string_view(c.file) == "KAYSTASH.DAT") {
            EXPECT_NE(read_all(board / "$door.err").find("\r\n KAYSTASH.DAT during OPEN: NOT A REGULAR FILE\r\n"),
                      std::string::npos);
        }
        std::filesystem::remove(board / c.file);
    }
}

// A caller chooses their name at registration: tokens in it are shown as
// typed and do nothing (no wait before the search, no clock, no colour).
TEST_F(Door, MacroTokensInTheCallersNameAreShownAsTyped)
{
    const std::string name = "JO @WAIT@@SYSTIME@@X4F";
    caller.full_name = name;
    users[1].name = name;
    write_board();
    DoorProcess door(options());
    ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
    EXPECT_NE(door.received().find("Searching for " + name + " in KAYSTASH file ... Not found!"), std::string::npos)
        << door.received();
    EXPECT_EQ(door.received().find("Press (Enter) to continue:"), std::string::npos);
    door.type("Q\r");
    ASSERT_EQ(door.wait_exit(), 0) << door.received();
    EXPECT_EQ(bank(), bank_record(name, 0));
}

// The sysop's chat file stops at @WAIT@, and the sysop's translation table
// answers that with a file, or a command, that stops at @WAIT@ again; the
// caller has typed the same request ahead each time. The requests nest
// only so deep, then one is refused with a line, and the visit goes on.
TEST_F(Door, RequestsTypedAheadNestOnlySoDeep)
{
    write_all(board / "PCB/MAIN/FSEC", "");
    write_all(board / "VEXXMORE", "0 L DISP-LOOP\r\n0 E EXEC-echo x >>RAN @WAIT@\r\n");
    write_all(board / "VEXCHAT", "@WAIT@Chat begins\r\n");
    write_all(board / "LOOP", "@WAIT@Looped\r\n");
    for (const char* request : {"L", "E"}) {
        SCOPED_TRACE(request);
        write_board();
        write_all(board / "PCB/MAIN/CALLER", "");
        DoorOptions o = options();
        o.sysop_terminal = true;
        DoorProcess door(o);
        ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
        door.sysop_type("\x1b[21~");  // F10: chat
        ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.received();
        std::string answers;
        for (int i = 0; i < 9; ++i) {  // the first at depth 1, the ninth past the limit of 8
            answers += std::string(request) + "\r";
        }
        door.type(answers);
        const std::string refused =
            std::string("Refused nested request: ") + (request[0] == 'L' ? "DISP-LOOP" : "EXEC-echo x >>RAN @WAIT@");
        ASSERT_TRUE(door.wait_for(refused)) << door.received();
        ASSERT_TRUE(door.wait_for("Chat begins")) << door.received();
        door.sysop_type("\x1b");  // ESC ends the chat
        ASSERT_TRUE(door.wait_for("Sysop CHAT ended")) << door.received();
        door.type("Q\r");
        ASSERT_EQ(door.wait_exit(), 0) << door.received();
        EXPECT_NE(caller_log().find("      " + refused), std::string::npos) << caller_log();
        if (request[0] == 'L') {
            std::size_t shown = 0;
            for (std::size_t at = door.received().find("Looped"); at != std::string::npos;
                 at = door.received().find("Looped", at + 1)) {
                ++shown;
            }
            EXPECT_EQ(shown, 8U);
        } else {
            EXPECT_EQ(read_all(board / "RAN"), "x\nx\nx\nx\nx\nx\nx\nx\n");
        }
    }
}

// A link planted where the door writes a board file, by whoever may write
// the board's folders: whatever it points at (a file outside the board, a
// name not there yet, a directory), nothing outside the board changes, and
// the file refused is named. A stale PCBOARD.$$$ is only ever removed.
TEST_F(Door, LinksPlantedAtBoardFilesAreNeverWrittenThrough)
{
    namespace fs = std::filesystem;
    const fs::path outside = board.parent_path() / (board.filename().string() + "-outside");
    struct Case {
        const char* file;  // under the board
        int exit_code;
        const char* named;
    };
    const Case cases[] = {
        {"PCB/PCBOARD.$$$", 0, nullptr},
        {"PCB/PCBOARD.SYS", 99, "Can't open: C:\\PCB\\PCBOARD.SYS"},
        {"PCB/MAIN/USERS", 99, "Can't open: C:\\PCB\\MAIN\\USERS"},
        {"KAYSTASH.DAT", 99, "KAYSTASH.DAT during OPEN: NOT A REGULAR FILE"},
        {"KAYSTASH.JNL", 99, "KAYSTASH.JNL during OPEN: NOT A REGULAR FILE"},
        {"PCB/MAIN/CALLER", 0, "on file [C:\\PCB\\MAIN\\CALLER] during [OPEN]"},
        // Its DOS error line goes to the local screen before the visit's
        // screen is drawn over it; the debug file stays off.
        {"DEBUG.OUT", 0, nullptr},
        {"$door.err", 99, "on file [$door.err] during [OPEN]"},  // with PCBOARD.SYS missing
    };
    for (const Case& c : cases) {
        for (const char* target : {"victim", "made", "dir"}) {
            SCOPED_TRACE(std::string(c.file) + " -> " + target);
            fs::remove_all(outside);
            fs::create_directories(outside / "dir");
            write_all(outside / "victim", "secret");
            fs::permissions(outside / "victim", fs::perms(0600));
            write_board();
            fs::remove(board / "KAYSTASH.DAT");
            fs::remove(board / "$door.err");
            fs::remove(board / c.file);
            fs::create_symlink(outside / target, board / c.file);
            if (std::string_view(c.file) == "$door.err") {
                fs::remove(board / "PCB/PCBOARD.SYS");
            }
            DoorOptions o = options();
            o.sysop_terminal = true;
            o.environment["PCBDOOR"] = "D 10 Q";
            o.environment["VEXDEBUG"] = "ON";
            o.environment["CAPFILE"] = "DEBUG.OUT";
            DoorProcess door(o);
            std::optional<int> code;
            for (int i = 0; i < 100 && !code; ++i) {
                code = door.wait_exit(200);
                door.sysop_type("\r");  // the fatal end's wait for the sysop
            }
            EXPECT_EQ(code, c.exit_code) << door.sysop_received();
            if (c.named != nullptr) {
                // On the sysop's screen, in $door.err, or in the debug file
                // when that took the DOS error lines.
                const auto own = [&](const char* name) {
                    return fs::is_regular_file(fs::symlink_status(board / name)) ? read_all(board / name) : "";
                };
                const std::string told = door.sysop_received() + own("$door.err") + own("DEBUG.OUT");
                EXPECT_NE(told.find(c.named), std::string::npos) << told;
            }
            EXPECT_EQ(read_all(outside / "victim"), "secret");
            EXPECT_EQ(fs::status(outside / "victim").permissions(), fs::perms(0600));
            EXPECT_FALSE(fs::exists(outside / "made"));
            EXPECT_TRUE(fs::is_empty(outside / "dir"));
            if (c.exit_code == 0) {
                EXPECT_EQ(balance_in(bank(), 0), 10);
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(board / "PCB/PCBOARD.SYS")));
            }
            fs::remove(board / c.file);
            fs::remove(board / "DEBUG.OUT");
        }
    }
    fs::remove_all(outside);
}

// The harness itself: once the caller has hung up it has no line left to
// read, and waiting for a program that outlives the hang-up must sleep to
// the bound, not spin through it.
TEST(Harness, WaitForExitAfterHangUpSleepsToItsBound)
{
    DoorOptions o;
    o.program = "/bin/sleep";
    o.arguments = {"30"};  // ignores its input: lives on after the hang-up
    o.directory = std::filesystem::temp_directory_path().string();
    o.caller_on_pipes = true;
    DoorProcess sleeper(o);
    ASSERT_TRUE(sleeper.started());
    sleeper.hang_up();
    const std::clock_t cpu_before = std::clock();
    const auto wall_before = std::chrono::steady_clock::now();
    EXPECT_EQ(sleeper.wait_exit(300), std::nullopt);
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC;
    EXPECT_GE(wall_ms, 300);  // the bound holds
    EXPECT_LT(cpu_ms, wall_ms / 4) << "the wait used " << cpu_ms << " ms of CPU in " << wall_ms << " ms";
}

}  // namespace
