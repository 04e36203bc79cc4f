// kaystash-bank against good and damaged banks, and against a door that
// holds the bank's scan lock or a caller's record.
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "platform/host/clock.h"
#include "platform/host/multitasker.h"
#include "platform/testing/other_node.h"
#include "tests/bank_images.h"
#include "tests/door/bank_tool_run.h"
#include "tests/kit_test.h"

namespace {

using kit_test::bank_record;
using kit_test::field;
using kit_test::run_bank_tool;
using kit_test::ToolRun;

// A record whose name is padded with NULs instead of blanks.
std::string nul_padded(const std::string& name, std::int32_t balance)
{
    std::string bytes = bank_record(name, balance);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(name.size()), bytes.begin() + 25, '\0');
    return bytes;
}

// A line of the list: the 25-byte name, the balance right-aligned in 12.
std::string row(const std::string& name, const std::string& balance)
{
    return field(name, 25) + std::string(12 - balance.size(), ' ') + balance + "\n";
}

class BankTool : public kit_test::KitTest {
protected:
    const std::string good = bank_record("JOHN DOE", 100) + bank_record("alice smith", 5) + bank_record("BOB", 0);
};

struct Case {
    const char* what;
    std::string bank;
    std::vector<std::string> arguments;
    int status;
    std::string out;  // text the report holds
    std::string err;  // text the error stream holds; empty: nothing there
};

TEST_F(BankTool, ReadsGoodAndDamagedBanks)
{
    const std::string john = bank_record("JOHN DOE", 100);
    const std::vector<Case> cases = {
        {"sorted list with totals", good, {"list"}, 0,
         row("alice smith", "5") + row("BOB", "0") + row("JOHN DOE", "100") + "3 records, 105 K bytes in the bank\n",
         ""},
        {"good bank checks clean", good, {"check"}, 0, "KAYSTASH.DAT: 3 records, no problems\n", ""},
        {"empty bank", "", {"check"}, 0, "0 records, no problems", ""},
        {"part record at the end", good + "JOHN", {"check"}, 1,
         "a part record of 4 bytes at the end, after record 3 (repair drops it)", ""},
        {"list still lists before a part record", good + "JOHN", {"list"}, 0, "3 records, 105 K bytes",
         "ends in a part record of 4 bytes; see check"},
        {"duplicate names", john + good, {"check"}, 1,
         "duplicate name \"JOHN DOE\" in records 1, 2 (the door uses record 1)", ""},
        {"negative balance", bank_record("EVE", -5), {"check"}, 1, "negative balance -5 in record 1 (EVE)", ""},
        {"blank name", std::string(64, '\0'), {"check"}, 1, "record 1 has no name", ""},
        {"show as stored", good, {"show", "JOHN DOE"}, 0,
         "record   1 of 3\nname     [JOHN DOE                 ]\nbalance  100\nreserved 35 zero bytes\n", ""},
        {"show names the records the door never reaches", john + bank_record("JOHN DOE", 7), {"show", "JOHN DOE"}, 0,
         "also in  record 2 (balance 7), which the door never reaches", ""},
        {"show matches case as stored", good, {"show", "John Doe"}, 1, "",
         "no record named \"John Doe\" in KAYSTASH.DAT"},
        {"show of a name too long", good, {"show", std::string(26, 'A')}, 2, "", "at most 25 characters"},
        {"reserved bytes kept and reported", bank_record("JOHN DOE", 1, 'x'), {"show", "JOHN DOE"}, 0,
         "reserved 35 of 35 bytes not zero", ""},
        {"control codes never reach the terminal", bank_record("\x1b[2J", 1), {"list"}, 0, "\u2190[2J", ""},
        {"a name padded with NULs beside its blank-padded twin", john + nul_padded("JOHN DOE", 3), {"check"}, 1,
         "record 2 (JOHN DOE) padded with NULs: a twin of record 1, which the door uses", ""},
        {"a name padded with NULs alone", nul_padded("BOB", 3), {"check"}, 1,
         "record 1 (BOB): the name is padded with NULs, not blanks, so no caller's name matches it", ""},
        {"a name with control bytes", bank_record("EVIL\x07\x1b[2J", 1), {"check"}, 1,
         "record 1 (EVIL\u2022\u2190[2J): the name holds control bytes, which no caller's name has", ""},
        {"reserved bytes not zero", bank_record("JOHN DOE", 1, 'x'), {"check"}, 1,
         "record 1 (JOHN DOE): 35 of the 35 reserved bytes are not zero", ""},
        {"csv export", bank_record("SAY \"HI\"", 3) + john, {"export", "--csv"}, 0,
         "record,name,balance\n1,\"SAY \"\"HI\"\"\",3\n2,\"JOHN DOE\",100\n", ""},
        {"csv export guards what a spreadsheet would run", bank_record("=HYPERLINK(\"x\")", 1) + bank_record("+1", 2) +
             bank_record("-2+3", 3) + bank_record("@SUM(A1)", 4) + bank_record("A=B", 5),
         {"export", "--csv"}, 0,
         "1,\"'=HYPERLINK(\"\"x\"\")\",1\n2,\"'+1\",2\n3,\"'-2+3\",3\n4,\"'@SUM(A1)\",4\n5,\"A=B\",5\n", ""},
        {"export needs a format", good, {"export"}, 2, "", "export --csv"},
        {"unknown command", good, {"delete"}, 2, "", "unknown command delete"},
        {"no command", good, {}, 2, "", "no command"},
        {"adjust without a reason", good, {"adjust", "BOB", "+1", "--log", "L"}, 2, "", "needs --reason"},
        {"adjust amount without a sign", good, {"adjust", "BOB", "1", "--reason", "r", "--log", "L"}, 2, "",
         "+N or -N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("KAYSTASH.DAT", c.bank);
        const ToolRun r = run_bank_tool(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(read_file("KAYSTASH.DAT"), c.bank) << "only repair and adjust change the bank";
    }
}

TEST_F(BankTool, MissingBankIsOneLineAndNoFile)
{
    const ToolRun r = run_bank_tool({"--file", "nowhere/KAYSTASH.DAT", "list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kaystash-bank: cannot open nowhere/KAYSTASH.DAT: no such directory\n");
    const ToolRun absent = run_bank_tool({"check"});
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.err, "kaystash-bank: cannot open KAYSTASH.DAT: no such file\n");
    EXPECT_FALSE(file_exists("KAYSTASH.DAT"));
}

TEST_F(BankTool, RepairDropsAPartRecordOnlyWithYesAfterABackup)
{
    const std::string damaged = good + "JOHN";
    write_file("sub/BANK.DAT", damaged);
    const ToolRun asked = run_bank_tool({"--file", path_of("sub/BANK.DAT").string(), "repair"});
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.out.find("would drop the part record of 4 bytes after record 3; nothing changed"),
              std::string::npos)
        << asked.out;
    EXPECT_EQ(read_file("sub/BANK.DAT"), damaged);

    write_file("sub/BANK.DAT.bak", "an older backup");
    const ToolRun done = run_bank_tool({"--file", path_of("sub/BANK.DAT").string(), "repair", "--yes"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(read_file("sub/BANK.DAT"), good);
    EXPECT_EQ(read_file("sub/BANK.DAT.bak"), "an older backup");
    EXPECT_EQ(read_file("sub/BANK.DAT.bak.2"), damaged);

    const ToolRun again = run_bank_tool({"--file", path_of("sub/BANK.DAT").string(), "repair", "--yes"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("nothing to repair"), std::string::npos);
    EXPECT_FALSE(file_exists("sub/BANK.DAT.bak.3"));
}

// Whoever may write the bank's folder can plant links at the backup's
// names; the sysop running the tool (often as root) never writes through
// one: the backup takes the next free name, and nothing outside changes.
TEST_F(BankTool, RepairsBackupPassesLinksPlantedAtItsNames)
{
    namespace fs = std::filesystem;
    const fs::path outside = path_of("outside");
    fs::create_directories(outside / "dir");
    write_file("outside/victim", "secret");
    fs::permissions(outside / "victim", fs::perms(0600));
    const std::string damaged = good + "JOHN";
    write_file("sub/BANK.DAT", damaged);
    fs::create_symlink(outside / "victim", path_of("sub/BANK.DAT.bak"));
    fs::create_symlink(outside / "made", path_of("sub/BANK.DAT.bak.2"));
    fs::create_symlink(outside / "dir", path_of("sub/BANK.DAT.bak.3"));
    const ToolRun done = run_bank_tool({"--file", path_of("sub/BANK.DAT").string(), "repair", "--yes"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("the old file is in " + path_of("sub/BANK.DAT.bak.4").string()), std::string::npos)
        << done.out;
    EXPECT_EQ(read_file("sub/BANK.DAT.bak.4"), damaged);
    EXPECT_EQ(read_file("sub/BANK.DAT"), good);
    EXPECT_EQ(read_file("outside/victim"), "secret");
    EXPECT_EQ(fs::status(outside / "victim").permissions(), fs::perms(0600));
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_TRUE(fs::is_empty(outside / "dir"));

    // Nor is the bank itself changed through a link.
    fs::create_symlink(outside / "victim", path_of("LINKED.DAT"));
    const ToolRun linked = run_bank_tool({"--file", path_of("LINKED.DAT").string(), "repair", "--yes"});
    EXPECT_EQ(linked.status, 2);
    EXPECT_NE(linked.err.find("cannot open LINKED.DAT: not a regular file"), std::string::npos) << linked.err;
    EXPECT_EQ(read_file("outside/victim"), "secret");
}

// The adjust log is appended to by the sysop, often root, in a folder
// others may write: a link planted at its name is refused, nothing changes.
TEST_F(BankTool, AdjustNeverLogsThroughALink)
{
    namespace fs = std::filesystem;
    write_file("KAYSTASH.DAT", bank_record("JOHN DOE", 100, 'r'));
    write_file("outside/victim", "secret");
    fs::create_directories(path_of("outside/dir"));
    for (const char* target : {"victim", "made", "dir"}) {
        SCOPED_TRACE(target);
        fs::remove(path_of("ADJUST.LOG"));
        fs::create_symlink(path_of("outside") / target, path_of("ADJUST.LOG"));
        const ToolRun r = run_bank_tool({"adjust", "JOHN DOE", "+50", "--reason", "typo", "--log", "ADJUST.LOG"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot open the log"), std::string::npos) << r.err;
        EXPECT_EQ(read_file("KAYSTASH.DAT"), bank_record("JOHN DOE", 100, 'r'));
    }
    EXPECT_EQ(read_file("outside/victim"), "secret");
    EXPECT_FALSE(fs::exists(path_of("outside/made")));
    EXPECT_TRUE(fs::is_empty(path_of("outside/dir")));
}

TEST_F(BankTool, AdjustChangesOneBalanceAndLogsWhy)
{
    const std::string kept = bank_record("JOHN DOE", 100, 'r');
    write_file("KAYSTASH.DAT", kept + bank_record("BOB", 0));
    const ToolRun r =
        run_bank_tool({"adjust", "JOHN DOE", "+50", "--reason", "lost in the crash of 04-06", "--log", "ADJUST.LOG"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "JOHN DOE: 100 -> 150\n");
    EXPECT_EQ(read_file("KAYSTASH.DAT"), bank_record("JOHN DOE", 150, 'r') + bank_record("BOB", 0));
    EXPECT_EQ(read_file("ADJUST.LOG"),
              field("      Kaystash Adjust: +50, Balance: 150", 62) + "\r\n" +
                  field("      Account: JOHN DOE, by the sysop 04-07-92 10:00", 62) + "\r\n" +
                  field("      Reason: lost in the crash of 04-06", 62) + "\r\n");

    // Refusals change nothing and log nothing.
    const std::vector<std::vector<std::string>> refused = {
        {"adjust", "BOB", "-1", "--reason", "typo", "--log", "ADJUST.LOG"},
        {"adjust", "bob", "+1", "--reason", "typo", "--log", "ADJUST.LOG"},
        {"adjust", "JOHN DOE", "+2147483600", "--reason", "typo", "--log", "ADJUST.LOG"},
        {"adjust", "BOB", "+1", "--reason", "typo", "--log", "no/such/dir/ADJUST.LOG"},
    };
    const std::string bank = read_file("KAYSTASH.DAT");
    const std::string log = read_file("ADJUST.LOG");
    for (const auto& arguments : refused) {
        const ToolRun no = run_bank_tool(arguments);
        EXPECT_NE(no.status, 0) << arguments[1];
        EXPECT_NE(no.err.find("kaystash-bank: "), std::string::npos);
        EXPECT_EQ(read_file("KAYSTASH.DAT"), bank);
        EXPECT_EQ(read_file("ADJUST.LOG"), log);
    }

    // A long reason runs on over more log lines, each of 62 characters.
    ASSERT_EQ(
        run_bank_tool({"adjust", "BOB", "+1", "--reason", std::string(100, 'z'), "--log", "ADJUST.LOG"}).status, 0);
    const std::string more = read_file("ADJUST.LOG").substr(log.size());
    EXPECT_EQ(more.size(), 4U * 64U) << more;
}

// The other node lets go of the scan lock once the tool has waited this
// long on the test clock (never, at 0).
std::int64_t release_at_ms = 0;

void release_when_due()
{
    if (release_at_ms != 0 && platform::test_clock_ms() >= release_at_ms) {
        platform::testing::other_node_release();
        release_at_ms = 0;
    }
}

// A door holding the scan lock is waited for, and said so, for 30 seconds
// at most: a door that never lets go ends the command, changing nothing.
TEST_F(BankTool, WaitsForADoorHoldingTheLockUpToABound)
{
    const std::string bank = path_of("KAYSTASH.DAT").string();
    platform::set_before_wait_hook(release_when_due);
    struct Wait {
        const char* name;
        std::vector<std::string> arguments;
        std::int64_t held_ms;  // 0: never let go
        int status;
        std::string err;
    };
    const std::vector<std::string> adjust = {"adjust", "BOB", "+7", "--reason", "r", "--log", "ADJUST.LOG"};
    const std::string waiting = "kaystash-bank: KAYSTASH.DAT is in use by a door; waiting up to 30 seconds\n";
    const Wait waits[] = {
        {"an adjust, let go after 2 s", adjust, 2000, 0, waiting},
        {"a reader, let go after 29 s", {"list"}, 29000, 0, waiting},
        {"an adjust, never let go", adjust, 0, 2,
         waiting + "kaystash-bank: KAYSTASH.DAT is still in use after 30 seconds (a door holds its lock); nothing "
                   "done, try again\n"},
        {"a backup, never let go", {"backup", "saved"}, 0, 2,
         waiting + "kaystash-bank: KAYSTASH.DAT is still in use after 30 seconds (a door holds its lock); nothing "
                   "done, try again\n"},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.name);
        write_file("KAYSTASH.DAT", good);
        ASSERT_TRUE(platform::testing::other_node_lock(bank, kaystash::bank_scan_lock_offset, 1));
        const std::int64_t start = platform::test_clock_ms();
        release_at_ms = w.held_ms == 0 ? 0 : start + w.held_ms;
        const ToolRun r = run_bank_tool(w.arguments);
        platform::testing::other_node_release();
        EXPECT_EQ(r.status, w.status) << r.err;
        EXPECT_EQ(r.err, w.err);
        EXPECT_GE(platform::test_clock_ms() - start, w.held_ms == 0 ? 30000 : w.held_ms);
        EXPECT_EQ(read_file("KAYSTASH.DAT"),
                  w.status == 0 && w.arguments[0] == "adjust"
                      ? bank_record("JOHN DOE", 100) + bank_record("alice smith", 5) + bank_record("BOB", 7)
                      : good);
    }
    platform::set_before_wait_hook(nullptr);
}

// A visit holds its caller's record from the search until its closing has
// written USERS: an adjust meanwhile would be lost, so it is refused.
TEST_F(BankTool, AdjustIsRefusedWhileADoorHoldsTheRecord)
{
    write_file("KAYSTASH.DAT", good);
    const std::vector<std::string> adjust_bob = {"adjust", "BOB", "+7", "--reason", "r", "--log", "ADJUST.LOG"};
    // BOB's visit, on the door's own handles in this process.
    kaystash::open_bank_file();
    ASSERT_EQ(kaystash::find_or_create(field("BOB", 25)), kaystash::BankVisit::found);
    const ToolRun refused = run_bank_tool(adjust_bob);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "kaystash-bank: BOB is in the door on another node now; adjust after the visit\n");
    EXPECT_EQ(read_file("KAYSTASH.DAT"), good);
    EXPECT_FALSE(file_exists("ADJUST.LOG"));

    // Another caller's record, and every reader, are not held up.
    EXPECT_EQ(run_bank_tool({"adjust", "JOHN DOE", "+1", "--reason", "r", "--log", "ADJUST.LOG"}).status, 0);
    const ToolRun shown = run_bank_tool({"show", "BOB"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");

    kaystash::write_bank_record();
    kaystash::close_bank_file();
    kaystash::release_bank_record();
    const ToolRun after = run_bank_tool(adjust_bob);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(read_file("KAYSTASH.DAT"),
              bank_record("JOHN DOE", 101) + bank_record("alice smith", 5) + bank_record("BOB", 7));
}

std::string slot_bytes(std::uint32_t bank_index, const std::string& name, char state = 'P')
{
    const std::string field_of_name = field(name, 25);
    const kaystash::IntentRecord image =
        kaystash::intent_image(kaystash::Transfer{bank_index, 2, 500, 400, 0, 100, field_of_name});
    std::string bytes(image.bytes.begin(), image.bytes.end());
    bytes[63] = state;
    return bytes;
}

// The journal beside the bank: check reports what is in it, a transfer in
// progress as a note and one left by a door that stopped (or damaged) as a
// problem; adjust and repair leave alone what a transfer still has to be
// settled on.
TEST_F(BankTool, TransfersInTheJournalAreReportedAndNeverWrittenOver)
{
    write_file("KAYSTASH.DAT", good);
    std::string damaged = slot_bytes(0, "JOHN DOE");
    damaged[20] = static_cast<char>(damaged[20] ^ 1);
    write_file("KAYSTASH.JNL", slot_bytes(2, "BOB") + slot_bytes(1, "alice smith", 'D') + slot_bytes(0, "JOHN DOE") +
                                   slot_bytes(0, "JOHN DOE", 'R') + damaged);
    // JOHN DOE's door is still in its closing: its handle holds slot 3.
    const platform::DosResult door = platform::dos_open_file("KAYSTASH.JNL", platform::dos_access_read_write);
    ASSERT_FALSE(door.carry);
    ASSERT_FALSE(platform::dos_lock_region(door.ax, 128, 64, true).carry);

    const ToolRun checked = run_bank_tool({"check"});
    EXPECT_EQ(checked.status, 1);
    for (const char* line : {
             "KAYSTASH.DAT: KAYSTASH.JNL slot 1: a transfer of BOB (record 3) pending, its door gone; the door's next "
             "start settles it\n",
             "KAYSTASH.DAT: KAYSTASH.JNL slot 2: a transfer of alice smith (record 2) damaged, kept for the sysop and "
             "never settled\n",
             "KAYSTASH.DAT: KAYSTASH.JNL slot 3: a transfer of JOHN DOE (record 1) in progress, its door still running\n",
             "KAYSTASH.DAT: KAYSTASH.JNL slot 5: a transfer pending but damaged (fails its check); the next start marks "
             "it\n",
             "KAYSTASH.DAT: 3 records, 3 problem(s)\n"}) {
        EXPECT_NE(checked.out.find(line), std::string::npos) << line << checked.out;
    }
    EXPECT_EQ(checked.out.find("slot 4"), std::string::npos);

    const ToolRun adjusted = run_bank_tool({"adjust", "BOB", "+1", "--reason", "r", "--log", "ADJUST.LOG"});
    EXPECT_EQ(adjusted.status, 1);
    EXPECT_EQ(adjusted.err, "kaystash-bank: BOB has a transfer pending in KAYSTASH.JNL (slot 1) from a door that "
                            "stopped; the door's next start settles it, adjust after that\n");
    EXPECT_EQ(read_file("KAYSTASH.DAT"), good);
    EXPECT_FALSE(file_exists("ADJUST.LOG"));
    EXPECT_EQ(run_bank_tool({"adjust", "alice smith", "+1", "--reason", "r", "--log", "ADJUST.LOG"}).status, 0);

    // A transfer in progress alone is no problem.
    write_file("KAYSTASH.JNL", slot_bytes(0, "BOB", 'R') + slot_bytes(1, "alice smith", 'R') + slot_bytes(0, "JOHN DOE"));
    const ToolRun quiet = run_bank_tool({"check"});
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_NE(quiet.out.find("slot 3: a transfer of JOHN DOE (record 1) in progress"), std::string::npos);
    EXPECT_NE(quiet.out.find("3 records, no problems"), std::string::npos);

    // A transfer pending on a part record at the end stops its repair.
    (void)platform::dos_close_file(door.ax);
    write_file("KAYSTASH.DAT", good + "JOHN");
    write_file("KAYSTASH.JNL", slot_bytes(3, "NEW CALLER"));
    const ToolRun repaired = run_bank_tool({"repair", "--yes"});
    EXPECT_EQ(repaired.status, 1);
    EXPECT_NE(repaired.err.find("KAYSTASH.JNL slot 1 holds a transfer pending on the part record"), std::string::npos)
        << repaired.err;
    EXPECT_EQ(read_file("KAYSTASH.DAT"), good + "JOHN");
}

// A name's control bytes reach the log as '?', never as codes.
TEST_F(BankTool, TheLogGetsNamesAsPrintableText)
{
    const std::string name = "EVIL\x1b[2J\x07\r\b";
    write_file("KAYSTASH.DAT", bank_record(name, 5));
    const ToolRun r = run_bank_tool({"adjust", name, "+1", "--reason", "r", "--log", "ADJUST.LOG"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file("ADJUST.LOG").find("      Account: EVIL?[2J???, by the sysop"), std::string::npos)
        << read_file("ADJUST.LOG");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

}  // namespace
