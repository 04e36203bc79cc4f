// Transfers that survive crashes: the intent record, its settlement at the
// next start from what USERS holds, and a visit failing at every write and
// commit of the bank, the intent, USERS and PCBOARD.SYS; and the bank's
// locks between nodes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "door/bank_dialogue.h"
#include "door/bank_file.h"
#include "door/kaystash.h"
#include "door/transfer_intent.h"
#include "kit/board/fatal_error.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/startup.h"
#include "kit/support/dos_calls.h"
#include "kit/util/program_end.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/testing/other_node.h"
#include "tests/board/board_test.h"

namespace {

using kaystash::IntentRecord;
using kaystash::Transfer;
using kit_test::BoardTest;
using kit_test::UserFields;
using platform::DosCall;

std::string bank_bytes(const std::string& name, std::int32_t balance)
{
    std::string record(64, '\0');
    record.replace(0, 25, kit_test::field(name, 25));
    const auto raw = static_cast<std::uint32_t>(balance);
    for (std::size_t i = 0; i < 4; ++i) {
        record[25 + i] = static_cast<char>(raw >> (8 * i));
    }
    return record;
}

std::int32_t balance_in(const std::string& bank, std::size_t record)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bank.at(record * 64 + 25 + i))) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

std::string intent_bytes(const Transfer& transfer)
{
    const IntentRecord image = kaystash::intent_image(transfer);
    return {image.bytes.begin(), image.bytes.end()};
}

// JOHN DOE, USERS record 2, moving 300 K bytes into the bank: credit 500 to
// 200, balance 250 to 550. The low bytes of both pairs differ and so do the
// high bytes, so a write cut inside a number gives a third value.
const std::string caller_name = kit_test::field("JOHN DOE", 25);
const Transfer deposit{0, 2, 500, 200, 250, 550, caller_name};

class Transfers : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat();
        write_file("PCB/MAIN/CALLER", "");
        write_file("KAYSTASH.CNF", "BIOS\r\n");
        put_pcbsys(kit_test::PcbSysFields{.connect_speed = "38400"});
        set_board(500, 250);
    }

    void set_board(std::uint16_t credit, std::int32_t balance) const
    {
        put_users({UserFields{.name = "SYSOP"}, UserFields{.kbyte_credit = credit}});
        write_file("KAYSTASH.DAT", bank_bytes("OTHER CALLER", 40) + bank_bytes("JOHN DOE", balance));
    }
    [[nodiscard]] std::uint16_t credit() const
    {
        const std::string users = read_file("PCB/MAIN/USERS");
        return static_cast<std::uint16_t>(static_cast<unsigned char>(users.at(796)) |
                                          (static_cast<unsigned char>(users.at(797)) << 8));
    }
    [[nodiscard]] std::int32_t balance() const { return balance_in(read_file("KAYSTASH.DAT"), 1); }
    // The state byte of each slot of the journal.
    [[nodiscard]] std::string journal_states() const
    {
        const std::string journal = read_file("KAYSTASH.JNL");
        std::string states;
        for (std::size_t at = 63; at < journal.size(); at += 64) {
            states += journal[at];
        }
        return states;
    }
    // The door's start-up as far as recovery needs it: PCBOARD.DAT read,
    // the caller's USERS record in memory, the bank open.
    static void start_and_recover()
    {
        simulate_caller_on_com1();
        dorvex::kit_start();
        kaystash::open_bank_file();
        kaystash::recover_transfers(caller_name);
        kaystash::close_bank_file();
    }
};

// The transfer at bank record 1 (JOHN DOE) found pending, with the bank and
// USERS as a crash at each instant leaves them.
struct Instant {
    const char* name;
    std::int32_t bank;       // the balance found
    std::uint16_t users;     // the credit found
    std::int32_t balance;    // the balance settled
    std::uint16_t credit;    // the credit settled
    const char* line;        // the caller-log line
};

TEST_F(Transfers, EveryInstantSettlesToBeforeOrAfter)
{
    const Instant instants[] = {
        {"before the bank write", 250, 500, 250, 500, "Kaystash undone: JOHN DOE, Balance: 250"},
        {"between the writes", 550, 500, 250, 500, "Kaystash undone: JOHN DOE, Balance: 250"},
        {"after both writes", 550, 200, 550, 200, "Kaystash completed: JOHN DOE, Balance: 550"},
        {"bank write cut after one byte", 0x26, 500, 250, 500, "Kaystash undone: JOHN DOE, Balance: 250"},
        {"USERS write cut inside the credit", 550, 0x01C8, 250, 500, "Kaystash undone: JOHN DOE, Balance: 250"},
        {"USERS changed by PCBoard since", 550, 480, 250, 480, "Kaystash undone: JOHN DOE, Balance: 250"},
        {"bank rewritten by a later visit", 999, 500, 999, 500, "Kaystash left as found: JOHN DOE, Balance: 999"},
    };
    for (const Instant& instant : instants) {
        SCOPED_TRACE(instant.name);
        set_board(instant.users, instant.bank);
        Transfer transfer = deposit;
        transfer.bank_index = 1;
        write_file("KAYSTASH.JNL", intent_bytes(transfer));
        write_file("PCB/MAIN/CALLER", "");
        restart_units();
        start_and_recover();
        EXPECT_EQ(balance(), instant.balance);
        EXPECT_EQ(credit(), instant.credit);
        EXPECT_EQ(journal_states(), "R");
        const std::string log = caller_log();
        EXPECT_EQ(log, kit_test::field(std::string("      ") + instant.line, 62) + "\r\n") << log;
        platform::reset_dos_files();
    }
}

TEST_F(Transfers, RecoveryTwiceSettlesOnce)
{
    set_board(500, 550);
    write_file("KAYSTASH.JNL", intent_bytes(Transfer{1, 2, 500, 200, 250, 550, caller_name}));
    start_and_recover();
    start_and_recover();  // a crash after settling, before retiring, is the same as this
    EXPECT_EQ(balance(), 250);
    EXPECT_EQ(caller_log().size(), 64U);  // one line
}

// USERS failing to seek or read while a transfer is settled says nothing
// about its record: the intent stays pending (not damaged), USERS is left
// alone, and the next start settles it.
TEST_F(Transfers, UsersUnreadableWhileSettlingIsSettledLater)
{
    struct Case {
        const char* name;
        DosCall call;
        std::uint16_t credit;   // found in USERS, and kept
        std::int32_t balance;   // settled at the next start
    };
    const Case cases[] = {
        {"read fails between the writes", DosCall::read, 500, 250},
        {"seek fails after both writes", DosCall::seek, 200, 550},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_board(c.credit, 550);
        write_file("KAYSTASH.JNL", intent_bytes(Transfer{1, 2, 500, 200, 250, 550, caller_name}));
        write_file("PCB/MAIN/CALLER", "");
        restart_units();
        platform::inject_dos_error(c.call, platform::dos_error_access_denied, 8, "USERS");
        (void)exit_code_of(start_and_recover);  // the DOS layer's error line may end the visit
        EXPECT_EQ(journal_states(), "P");
        EXPECT_EQ(balance(), 550);
        platform::reset_dos_files();
        start_and_recover();
        EXPECT_EQ(balance(), c.balance);
        EXPECT_EQ(credit(), c.credit);
        EXPECT_EQ(journal_states(), "R");
        platform::reset_dos_files();
    }
}

TEST_F(Transfers, DamagedIntentIsReportedAndNothingGuessed)
{
    std::string flipped = intent_bytes(Transfer{1, 2, 500, 200, 250, 550, caller_name});
    flipped[20] = static_cast<char>(flipped[20] ^ 0x01);  // balance after, under the check
    const std::pair<const char*, std::string> cases[] = {
        {"check fails", flipped},
        {"bank record beyond the end", intent_bytes(Transfer{7, 2, 500, 200, 250, 550, caller_name})},
        {"another caller's bank record", intent_bytes(Transfer{0, 2, 500, 200, 250, 550, caller_name})},
        {"USERS record beyond the end", intent_bytes(Transfer{1, 9, 500, 200, 250, 550, caller_name})},
    };
    for (const auto& [name, journal] : cases) {
        SCOPED_TRACE(name);
        set_board(500, 550);
        write_file("KAYSTASH.JNL", journal);
        write_file("PCB/MAIN/CALLER", "");
        restart_units();
        const int reported = screen_count("KAYSTASH.JNL record 1 damaged: not settled");
        start_and_recover();
        EXPECT_EQ(balance(), 550);
        EXPECT_EQ(balance_in(read_file("KAYSTASH.DAT"), 0), 40);
        EXPECT_EQ(credit(), 500);
        EXPECT_EQ(journal_states(), "D");  // kept for the sysop, reported once
        EXPECT_EQ(screen_count("KAYSTASH.JNL record 1 damaged: not settled"), reported + 1);
        EXPECT_NE(caller_log().find("      KAYSTASH.JNL record 1 damaged: not settled"), std::string::npos);
        platform::reset_dos_files();
    }
}

TEST_F(Transfers, LiveTransferIsLeftToItsDoorAndItsSlotNotReused)
{
    set_board(500, 550);
    write_file("KAYSTASH.JNL", intent_bytes(Transfer{1, 2, 500, 200, 250, 550, caller_name}));
    // The live door: its own handle on the journal, holding slot 1's lock.
    const platform::DosResult live = platform::dos_open_file("KAYSTASH.JNL", platform::dos_access_read_write);
    ASSERT_FALSE(live.carry);
    ASSERT_FALSE(platform::dos_lock_region(live.ax, 0, 64, true).carry);
    simulate_caller_on_com1();
    dorvex::kit_start();
    kaystash::open_bank_file();
    kaystash::recover_transfers(caller_name);
    EXPECT_EQ(balance(), 550);
    EXPECT_EQ(journal_states(), "P");
    EXPECT_EQ(caller_log(), "");
    // A transfer announced meanwhile takes the next slot.
    kaystash::announce_transfer(Transfer{0, 1, 10, 5, 40, 45, kit_test::field("OTHER CALLER", 25)});
    EXPECT_EQ(journal_states(), "PP");
    kaystash::retire_transfer();
    EXPECT_EQ(journal_states(), "PR");
}

// One visit in this process as main_routine runs it, with a fault armed
// once the kit has started (so the start-up's own reads are spared).
std::function<void()> arm_fault;

void visit()
{
    kaystash::init_bank_file();
    kaystash::init_transfer_intent();
    dorvex::fatal_release_hook = kaystash::release_shared_files;
    dorvex::kit_start();
    if (arm_fault) {
        arm_fault();
    }
    kaystash::bank_dialogue();
    dorvex::kit_close();
}

struct Fault {
    const char* site;
    std::function<void()> arm;
    bool completed;                  // the transfer reached USERS before the fault
    const char* door_err = nullptr;  // what $door.err must say, when given
};

std::function<void()> error_on(DosCall call, std::uint16_t error, const char* file, int times = 1)
{
    return [=] { platform::inject_dos_error(call, error, times, file); };
}

// A lock lost to the network (its machine cut off from the file server):
// the visit's after-th next lock call on the file and every one after it
// fail. On KAYSTASH.DAT the visit's 4th lock call (after the scan lock, the
// record's lock and the scan unlock) confirms the record's lock before the
// transfer is announced, and the 6th under the scan lock before the bank is
// written; on the journal the 2nd confirms the transfer's lock before the
// bank write, the 3rd before the USERS write.
std::function<void()> lock_lost(const char* file, int after)
{
    return [=] { platform::inject_dos_error(DosCall::lock, platform::dos_error_network, 1000, file, after); };
}

std::function<void()> short_write_on(std::uint16_t bytes, const char* file)
{
    return [=] { platform::inject_short_write(bytes, 1, file); };
}

TEST_F(Transfers, AFaultAtEveryWriteAndCommitMakesOrLosesNoKByte)
{
    constexpr std::uint16_t write_fault = platform::dos_error_write_fault;
    constexpr std::uint16_t access_denied = platform::dos_error_access_denied;
    const Fault faults[] = {
        {"journal created, its entry committed", error_on(DosCall::commit, write_fault, "JNL"), false},
        {"intent written, I/O error", error_on(DosCall::write, write_fault, "JNL"), false},
        {"intent written, disk full", short_write_on(0, "JNL"), false},
        {"intent written, cut short", short_write_on(40, "JNL"), false},
        {"bank written, I/O error", error_on(DosCall::write, write_fault, "KAYSTASH.DAT"), false},
        {"bank written, disk full", short_write_on(0, "KAYSTASH.DAT"), false},
        {"bank written, cut in the balance", short_write_on(26, "KAYSTASH.DAT"), false},
        {"bank committed", error_on(DosCall::commit, write_fault, "KAYSTASH.DAT"), false},
        {"USERS locked past its retries", error_on(DosCall::open, access_denied, "USERS", 5), false},
        {"USERS record held past its retries",
         error_on(DosCall::lock, platform::dos_error_lock_violation, "USERS", 1000), false, "LOCK FAILURE"},
        {"the caller's record lock lost before the transfer", lock_lost("KAYSTASH.DAT", 3), false,
         "KAYSTASH.DAT: the lock on the caller's record was lost (59"},
        {"the caller's record lock lost at the bank write", lock_lost("KAYSTASH.DAT", 5), false,
         "KAYSTASH.DAT: the lock on the caller's record was lost (59"},
        {"the transfer's lock lost before the bank write", lock_lost("JNL", 1), false,
         "KAYSTASH.JNL: the lock on this transfer's record was lost (59"},
        {"the transfer's lock lost before USERS", lock_lost("JNL", 2), false,
         "KAYSTASH.JNL: the lock on this transfer's record was lost (59"},
        {"USERS written, I/O error", error_on(DosCall::write, write_fault, "USERS"), false},
        {"USERS written, disk full", short_write_on(0, "USERS"), false},
        {"USERS written, cut in the credit", short_write_on(397, "USERS"), false},
        // The record is in the file, uncommitted: USERS shows the new credit.
        {"USERS committed", error_on(DosCall::commit, write_fault, "USERS"), true},
        {"PCBOARD.SYS written, I/O error", error_on(DosCall::write, write_fault, "PCBOARD.$$$"), true},
        {"PCBOARD.SYS written, disk full", short_write_on(0, "PCBOARD.$$$"), true},
        {"PCBOARD.SYS committed", error_on(DosCall::commit, write_fault, "PCBOARD.$$$"), true},
        {"PCBOARD.SYS renamed over", error_on(DosCall::rename, access_denied, "PCBOARD"), true},
    };
    const std::string pcbsys_before = read_file("PCB/PCBOARD.SYS");
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.site);
        set_board(500, 250);
        std::filesystem::remove(path_of("KAYSTASH.JNL"));
        write_file("PCB/PCBOARD.SYS", pcbsys_before);
        platform::set_test_env("PCBDOOR", "D 300 Q");
        restart_units();
        simulate_caller_on_com1();
        std::filesystem::remove(path_of("$door.err"));
        arm_fault = fault.arm;
        EXPECT_EQ(dorvex::run_program(visit), 99);
        arm_fault = nullptr;
        // PCBoard finds its file whole: the old one, or the door's new one.
        EXPECT_EQ(read_file("PCB/PCBOARD.SYS"), pcbsys_before);
        if (fault.door_err != nullptr) {
            EXPECT_NE(read_file("$door.err").find(fault.door_err), std::string::npos) << read_file("$door.err");
        }
        // The fatal end let go of the caller's record, the scan lock and the
        // transfer's slot before its wait: another node takes them at once.
        platform::clear_dos_faults();
        for (const auto& [file, offset] : {std::pair<const char*, std::uint32_t>{"KAYSTASH.DAT", 64},
                                           {"KAYSTASH.DAT", kaystash::bank_scan_lock_offset}, {"KAYSTASH.JNL", 0}}) {
            const platform::DosResult other = platform::dos_open_file(file, platform::dos_access_read_write);
            if (!other.carry) {
                EXPECT_FALSE(platform::dos_lock_region(other.ax, offset, offset == 0 ? 64 : 1, true).carry)
                    << file << " still locked at " << offset;
                platform::dos_close_file(other.ax);
            }
        }

        // The process is gone (its handles and locks with it); the next
        // visit settles what it left.
        platform::reset_dos_files();
        write_file("PCB/MAIN/CALLER", "");
        platform::set_test_env("PCBDOOR", "Q");
        restart_units();
        simulate_caller_on_com1();
        EXPECT_EQ(dorvex::run_program(visit), 0);
        EXPECT_EQ(credit() + balance(), 750);
        EXPECT_EQ(balance(), fault.completed ? 550 : 250);
        EXPECT_EQ(read_file("KAYSTASH.DAT").size(), 128U);
        EXPECT_EQ(journal_states().find('P'), std::string::npos) << journal_states();
        platform::reset_dos_files();
    }
}

TEST_F(Transfers, BankHeldByAnotherNodeEndsThroughTheRunTimeError)
{
    const std::string bank = path_of("KAYSTASH.DAT").string();
    const auto other_node = [&bank] {
        ASSERT_TRUE(platform::testing::other_node_lock(bank, kaystash::bank_scan_lock_offset, 1));
    };
    struct Holder {
        const char* name;
        std::function<void()> hold;
        bool pending;  // a transfer to settle first, which waits for the lock as well
    };
    const Holder holders[] = {
        {"every lock refused",
         [] { platform::inject_dos_error(DosCall::lock, platform::dos_error_lock_violation, 1000, "KAYSTASH.DAT"); },
         false},
        {"another node keeps the scan lock", other_node, false},
        {"a transfer to settle under the scan lock", other_node, true},
    };
    for (const auto& [name, hold, pending] : holders) {
        SCOPED_TRACE(name);
        set_board(500, pending ? 550 : 250);
        std::filesystem::remove(path_of("KAYSTASH.JNL"));
        if (pending) {
            write_file("KAYSTASH.JNL", intent_bytes(Transfer{1, 2, 500, 200, 250, 550, caller_name}));
        }
        std::filesystem::remove(path_of("$door.err"));
        platform::set_test_env("PCBDOOR", "Q");
        platform::set_test_env("RETRY_COUNT", "2");
        restart_units();
        simulate_caller_on_com1();
        platform::console_clear_window();  // each case's lines on a screen of their own
        const int reported = screen_count("during [LOCK]");
        arm_fault = hold;
        EXPECT_EQ(dorvex::run_program(visit), 99);
        arm_fault = nullptr;
        platform::testing::other_node_release();
        EXPECT_EQ(screen_count("during [LOCK]"), reported + 2) << screen_text();  // one line per attempt
        EXPECT_NE(read_file("$door.err").find("Runtime error: 33"), std::string::npos) << read_file("$door.err");
        EXPECT_NE(read_file("$door.err").find("KAYSTASH.DAT: "), std::string::npos) << read_file("$door.err");
        EXPECT_EQ(balance(), pending ? 550 : 250);
        if (pending) {
            EXPECT_EQ(journal_states(), "P") << "settled without the lock";
        }
        platform::reset_dos_files();
    }
}

// Another node's visit of the same caller holds the record shared, as this
// door's own visit does: neither stops the other, nor a new caller's append.
TEST_F(Transfers, VisitsShareTheirCallersRecordAndNewCallersStillAppend)
{
    const platform::DosResult other = platform::dos_open_file("KAYSTASH.DAT", platform::dos_access_read);
    ASSERT_FALSE(other.carry);
    ASSERT_FALSE(platform::dos_lock_region(other.ax, 64, 64, true).carry);  // JOHN DOE's record
    platform::set_test_env("PCBDOOR", "D 300 Q");
    restart_units();
    simulate_caller_on_com1();
    EXPECT_EQ(dorvex::run_program(visit), 0);
    EXPECT_EQ(balance(), 550);
    EXPECT_EQ(credit(), 200);

    simulate_caller_on_com1();
    dorvex::kit_start();
    kaystash::open_bank_file();
    EXPECT_FALSE(kaystash::find_or_create(kit_test::field("NEW CALLER", 25)));
    EXPECT_EQ(kaystash::bank_position, 3U);
    kaystash::close_bank_file();
    EXPECT_EQ(read_file("KAYSTASH.DAT").substr(128, 25), kit_test::field("NEW CALLER", 25));
}

}  // namespace
