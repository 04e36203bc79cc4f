// kaystash-bank backup and restore: the bank and its journal copied out as
// one moment while a door writes them, never over an older file or through
// a planted link, and put back only when no door holds any of it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/bank_backup.h"
#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "platform/testing/other_node.h"
#include "tests/bank_images.h"
#include "tests/door/bank_tool_run.h"
#include "tests/kit_test.h"

namespace {

using kit_test::bank_record;
using kit_test::field;
using kit_test::le32;
using kit_test::run_bank_tool;
using kit_test::ToolRun;

// A journal slot as far as these tests look at it: the balances before and
// after, and the state byte last.
std::string slot(std::int32_t before, std::int32_t after, char state)
{
    std::string bytes = "KSJ1" + std::string(12, '\0') + le32(before) + le32(after);
    bytes.resize(63, '\0');
    return bytes + state;
}

class BankBackup : public kit_test::KitTest {
protected:
    const std::string bank = bank_record("JOHN DOE", 100) + bank_record("BOB", 7);
    const std::string journal = slot(40, 100, 'R') + slot(7, 12, 'P');
};

TEST_F(BankBackup, CopiesBothFilesAndNeverWritesOverOne)
{
    write_file("KAYSTASH.DAT", bank);
    write_file("KAYSTASH.JNL", journal);
    const ToolRun copied = run_bank_tool({"backup", "saved/monday"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, "KAYSTASH.DAT (2 records) and KAYSTASH.JNL (2 slots, 1 transfer pending) copied to " +
                              path_of("saved/monday").string() + "\n");
    EXPECT_EQ(read_file("saved/monday/KAYSTASH.DAT"), bank);
    EXPECT_EQ(read_file("saved/monday/KAYSTASH.JNL"), journal);

    // A second backup into the same folder changes nothing there.
    write_file("KAYSTASH.DAT", bank_record("JOHN DOE", 1));
    const ToolRun again = run_bank_tool({"backup", "saved/monday"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "kaystash-bank: " + path_of("saved/monday/KAYSTASH.DAT").string() +
                             " exists: a backup is never written over\n");
    EXPECT_EQ(read_file("saved/monday/KAYSTASH.DAT"), bank);

    // A bank of another name, with no journal yet: the copy has an empty one.
    write_file("other/BANK.DAT", bank);
    const ToolRun named = run_bank_tool({"--file", "other/BANK.DAT", "backup", "saved/other"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(read_file("saved/other/BANK.DAT"), bank);
    EXPECT_TRUE(file_exists("saved/other/KAYSTASH.JNL"));
    EXPECT_EQ(read_file("saved/other/KAYSTASH.JNL"), "");

    const ToolRun missing = run_bank_tool({"--file", "nowhere.dat", "backup", "saved/none"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "kaystash-bank: cannot open nowhere.dat: no such file\n");
}

// Whoever can write the backup folder may plant links there; the copy is
// refused rather than written through one, and no half backup is left.
TEST_F(BankBackup, APlantedLinkIsRefused)
{
    write_file("KAYSTASH.DAT", bank);
    write_file("secret", "the sysop's own file");
    struct Case {
        const char* name;
        const char* target;  // relative to the backup folder
    };
    const Case cases[] = {
        {"KAYSTASH.DAT", "../secret"},
        {"KAYSTASH.DAT", "../nothing-yet"},
        {"KAYSTASH.JNL", "../nothing-either"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.target);
        const std::string folder = "planted" + std::to_string(++n);
        std::filesystem::create_directories(path_of(folder));
        std::filesystem::create_symlink(c.target, path_of(folder + "/" + c.name));
        const ToolRun r = run_bank_tool({"backup", folder});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(path_of(folder + "/" + c.name).string() + " exists"), std::string::npos) << r.err;
        EXPECT_EQ(read_file("secret"), "the sysop's own file");
        EXPECT_FALSE(file_exists("nothing-yet"));
        EXPECT_FALSE(file_exists("nothing-either"));
        EXPECT_FALSE(std::filesystem::exists(path_of(folder + "/KAYSTASH.DAT")) &&
                     !std::filesystem::is_symlink(path_of(folder + "/KAYSTASH.DAT")))
            << "the bank's copy went with the failed journal's";
    }
}

// The door's side of a transfer, as a visit's end writes it: announced in
// the journal, the bank written, the slot retired. Transfer k moves the
// balance from 10k to 10(k + 1).
int transfers = 0;

void transfer()
{
    const std::int32_t k = transfers++;
    const auto put = [](const char* name, const std::string& bytes) {
        std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    put("KAYSTASH.JNL", slot(10 * k, 10 * (k + 1), 'P'));
    put("KAYSTASH.DAT", bank_record("JOHN DOE", 10 * (k + 1)));
    put("KAYSTASH.JNL", slot(10 * k, 10 * (k + 1), 'R'));
}

// A visit writes its record back without the scan lock, between announcing
// the transfer in the journal and retiring it. A transfer that lands while
// the bank is read (here: the whole of one) would leave a copy with the
// bank from before it and the journal retired after it, the K bytes gone;
// the copy is taken again instead. A journal that never holds still is
// reported, and nothing is copied.
TEST_F(BankBackup, ATransferDuringTheCopyIsNeverTornApart)
{
    write_file("KAYSTASH.DAT", bank_record("JOHN DOE", 0));
    write_file("KAYSTASH.JNL", slot(-10, 0, 'R'));
    transfers = 0;
    kaystash::backup_read_hook = [] {
        if (transfers == 0) {
            transfer();
        }
    };
    const ToolRun once = run_bank_tool({"backup", "once"});
    kaystash::backup_read_hook = nullptr;
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(read_file("once/KAYSTASH.DAT"), bank_record("JOHN DOE", 10));
    EXPECT_EQ(read_file("once/KAYSTASH.JNL"), slot(0, 10, 'R'));

    kaystash::backup_read_hook = transfer;
    const ToolRun busy = run_bank_tool({"backup", "busy"});
    kaystash::backup_read_hook = nullptr;
    EXPECT_EQ(busy.status, 2);
    EXPECT_EQ(busy.err, "kaystash-bank: the journal kept changing while KAYSTASH.DAT was read; nothing copied, "
                        "try again\n");
    EXPECT_FALSE(file_exists("busy/KAYSTASH.DAT"));
}

TEST_F(BankBackup, RestorePutsBothBackOnlyWithYes)
{
    write_file("saved/KAYSTASH.DAT", bank);
    write_file("saved/KAYSTASH.JNL", journal);
    write_file("KAYSTASH.DAT", bank_record("JOHN DOE", 1));
    write_file("KAYSTASH.JNL", slot(0, 1, 'R'));

    const ToolRun asked = run_bank_tool({"restore", "saved"});
    EXPECT_EQ(asked.status, 1);
    EXPECT_EQ(asked.out, "would replace KAYSTASH.DAT (now 1 record) and KAYSTASH.JNL with the copy in saved (2 "
                         "records; 2 slots, 1 transfer pending); nothing changed, run again with --yes\n");
    EXPECT_EQ(read_file("KAYSTASH.DAT"), bank_record("JOHN DOE", 1));

    const ToolRun done = run_bank_tool({"restore", "saved", "--yes"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(read_file("KAYSTASH.DAT"), bank);
    EXPECT_EQ(read_file("KAYSTASH.JNL"), journal);

    // After a disk was lost: neither file is there, and both come back;
    // asking first makes neither.
    std::filesystem::remove(path_of("KAYSTASH.DAT"));
    std::filesystem::remove(path_of("KAYSTASH.JNL"));
    EXPECT_EQ(run_bank_tool({"restore", "saved"}).status, 1);
    EXPECT_FALSE(file_exists("KAYSTASH.DAT"));
    EXPECT_FALSE(file_exists("KAYSTASH.JNL"));
    EXPECT_EQ(run_bank_tool({"restore", "saved", "--yes"}).status, 0);
    EXPECT_EQ(read_file("KAYSTASH.DAT"), bank);
    EXPECT_EQ(read_file("KAYSTASH.JNL"), journal);

    const ToolRun empty = run_bank_tool({"restore", "nowhere", "--yes"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("cannot enter nowhere"), std::string::npos) << empty.err;
}

// A visit writes its record back at its end, and a transfer retires its
// slot: a restore under either would be undone in part.
TEST_F(BankBackup, RestoreIsRefusedWhileADoorHoldsAnyOfIt)
{
    write_file("saved/KAYSTASH.DAT", bank);
    write_file("KAYSTASH.DAT", bank_record("JOHN DOE", 1) + bank_record("BOB", 2));
    write_file("KAYSTASH.JNL", slot(0, 1, 'R'));
    const std::string refused = "kaystash-bank: a caller is in the door on a node now; restore when no door runs\n";

    kaystash::open_bank_file();
    ASSERT_EQ(kaystash::find_or_create(field("BOB", 25)), kaystash::BankVisit::found);  // BOB's visit, on the door's own handles
    const ToolRun visit = run_bank_tool({"restore", "saved", "--yes"});
    EXPECT_EQ(visit.status, 1);
    EXPECT_EQ(visit.err, refused);
    kaystash::release_bank_record();
    kaystash::close_bank_file();

    ASSERT_TRUE(platform::testing::other_node_lock(path_of("KAYSTASH.JNL").string(), 0, 64));
    const ToolRun transfer = run_bank_tool({"restore", "saved", "--yes"});
    platform::testing::other_node_release();
    EXPECT_EQ(transfer.status, 1);
    EXPECT_EQ(transfer.err, refused);
    EXPECT_EQ(read_file("KAYSTASH.DAT"), bank_record("JOHN DOE", 1) + bank_record("BOB", 2));

    EXPECT_EQ(run_bank_tool({"restore", "saved", "--yes"}).status, 0);
    EXPECT_EQ(read_file("KAYSTASH.DAT"), bank);
    EXPECT_EQ(read_file("KAYSTASH.JNL"), "");
}

TEST_F(BankBackup, WrongCommandLines)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* err;
    };
    const Case cases[] = {
        {{"backup"}, "kaystash-bank: backup takes the folder DEST\n"},
        {{"restore", "a", "b"}, "kaystash-bank: restore takes the folder SOURCE\n"},
        {{"backup", "x", "--yes"}, "kaystash-bank: backup takes no --yes: it changes nothing but DEST\n"},
        {{"backup", "x", "--force"}, "kaystash-bank: unknown option --force\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run_bank_tool(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
