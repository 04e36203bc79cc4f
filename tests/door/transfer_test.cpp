// Transfers that survive crashes: the intent record, its settlement at the
// next start from what USERS holds, and a visit failing at every write and
// commit of the bank, the intent, USERS and PCBOARD.SYS; and the bank's
// locks between nodes.
#include <filesystem>
#include <fstream>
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
#include "platform/dos/dos_files.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/host/multitasker.h"
#include "platform/line/uart.h"
#include "platform/screen/console.h"
#include "platform/testing/other_node.h"
#include "tests/bank_images.h"
#include "tests/board/board_test.h"

namespace {

using kaystash::IntentRecord;
using kaystash::Transfer;
using kit_test::BoardTest;
using kit_test::balance_in;
using kit_test::bank_record;
using kit_test::UserFields;
using platform::DosCall;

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
        write_file("KAYSTASH.DAT", bank_record("OTHER CALLER", 40) + bank_record("JOHN DOE", balance));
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
        kaystash::recover_transfers();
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
    kaystash::recover_transfers();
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
    std::int32_t bank_left = -1;     // the caller's balance the fatal end leaves, when given
};

std::function<void()> error_on(DosCall call, std::uint16_t error, const char* file, int times = 1)
{
    return [=] { platform::inject_dos_error(call, error, times, file); };
}

// A lock lost to the network (its machine cut off from the file server):
// the visit's after-th next lock call on the file and every one after it
// fail. On KAYSTASH.DAT the visit's 4th lock call (after the scan lock, the
// record's lock and the scan unlock) confirms the record's lock before the
// transfer is announced, the 5th before the bank is written, the 6th before
// USERS is; on the journal the 2nd confirms the transfer's lock before the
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
         "KAYSTASH.DAT: the lock on the caller's record was lost (59", 250},
        {"the caller's record lock lost at the bank write", lock_lost("KAYSTASH.DAT", 4), false,
         "KAYSTASH.DAT: the lock on the caller's record was lost (59", 250},
        {"the caller's record lock lost before USERS", lock_lost("KAYSTASH.DAT", 5), false,
         "KAYSTASH.DAT: the lock on the caller's record was lost (59", 550},
        {"the transfer's lock lost before the bank write", lock_lost("JNL", 1), false,
         "KAYSTASH.JNL: the lock on this transfer's record was lost (59", 250},
        {"the transfer's lock lost before USERS", lock_lost("JNL", 2), false,
         "KAYSTASH.JNL: the lock on this transfer's record was lost (59", 550},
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
        if (fault.bank_left >= 0) {
            EXPECT_EQ(balance(), fault.bank_left);
            EXPECT_EQ(credit(), 500);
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
        bool pending;  // a transfer to settle first, under its record's lock, which the scan lock leaves alone
    };
    const Holder holders[] = {
        {"every lock refused",
         [] { platform::inject_dos_error(DosCall::lock, platform::dos_error_lock_violation, 1000, "KAYSTASH.DAT"); },
         false},
        {"another node keeps the scan lock", other_node, false},
        {"a transfer settled while the scan lock is held", other_node, true},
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
        EXPECT_NE(read_file("$door.err").find("KAYSTASH.DAT during LOCK: LOCK VIOLATION (33): held by another process"),
                  std::string::npos)
            << read_file("$door.err");
        EXPECT_EQ(balance(), 250);
        if (pending) {
            EXPECT_EQ(journal_states(), "R");
        }
        platform::reset_dos_files();
    }
}

// A balance at the 32-bit limit takes only what fits: a deposit of 100 into
// 2,147,483,600 moves 47, and the rest stays as credit, so that no K byte
// is lost to a wrapped number.
TEST_F(Transfers, ADepositStopsAtTheBalancesLimit)
{
    set_board(500, 2147483600);
    platform::set_test_env("PCBDOOR", "D 100 Q");
    restart_units();
    simulate_caller_on_com1();
    EXPECT_EQ(dorvex::run_program(visit), 0);
    EXPECT_EQ(balance(), 2147483647);
    EXPECT_EQ(credit(), 453);
    // (The balance is shown by int32_text, which keeps 8 characters.)
    EXPECT_NE(caller_log().find("      Kaystash Deposit: 47, Balance: "), std::string::npos) << caller_log();
    // At the limit, nothing more goes in.
    write_file("PCB/MAIN/CALLER", "");
    restart_units();
    simulate_caller_on_com1();
    EXPECT_EQ(dorvex::run_program(visit), 0);
    EXPECT_EQ(balance(), 2147483647);
    EXPECT_EQ(credit(), 453);
    EXPECT_EQ(caller_log().find("Kaystash Deposit"), std::string::npos) << caller_log();
}

// Every fatal end names its cause for the sysop, in $door.err and on the
// local screen (as standard error receives it): the file, the operation
// and the reason. Faults are armed once the kit has started.
TEST_F(Transfers, EveryFatalEndNamesItsCause)
{
    constexpr std::uint16_t write_fault = platform::dos_error_write_fault;
    struct Cause {
        const char* name;
        std::function<void()> arm;
        const char* detail;     // the sysop's line
        bool door_err_written;  // false: $door.err itself could not be written
    };
    const Cause causes[] = {
        {"the journal's write fails", error_on(DosCall::write, write_fault, "JNL"), "KAYSTASH.JNL during WRITE: 29", true},
        {"a full disk, no journal yet", short_write_on(0, "JNL"),
         "KAYSTASH.JNL during WRITE: 0 of 64 bytes written (the disk is full)", true},
        {"the journal's commit fails", error_on(DosCall::commit, write_fault, "JNL"), "KAYSTASH.JNL during COMMIT: 29",
         true},
        {"the bank's write is cut", short_write_on(26, "KAYSTASH.DAT"),
         "KAYSTASH.DAT during WRITE: 26 of 64 bytes written (the disk is full)", true},
        {"the bank's seek fails", error_on(DosCall::seek, write_fault, "KAYSTASH.DAT"), "KAYSTASH.DAT during LSEEK: 29",
         true},
        {"a read-only node folder", error_on(DosCall::create, platform::dos_error_access_denied, "PCBOARD.$$$"),
         "C:\\PCB\\PCBOARD.$$$ during CREAT: ACCESS DENIED", true},
        {"the node folder's commit fails", error_on(DosCall::commit, write_fault, "PCBOARD.SYS"),
         "C:\\PCB\\PCBOARD.SYS: its folder could not be committed: 29", true},
        {"a full disk for every file, $door.err too", [] { platform::inject_short_write(0, 1000); },
         "KAYSTASH.JNL during WRITE: 0 of 64 bytes written (the disk is full)", false},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        set_board(500, 250);
        std::filesystem::remove(path_of("KAYSTASH.JNL"));
        std::filesystem::remove(path_of("$door.err"));
        write_file("PCB/MAIN/CALLER", "");
        platform::set_test_env("PCBDOOR", "D 100 Q");
        restart_units();
        simulate_caller_on_com1();
        platform::test_log_copy().clear();
        arm_fault = cause.arm;
        EXPECT_EQ(dorvex::run_program(visit), 99);
        arm_fault = nullptr;
        const std::string errors = file_exists("$door.err") ? read_file("$door.err") : std::string();
        if (cause.door_err_written) {
            EXPECT_NE(errors.find(std::string("\r\n ") + cause.detail + "\r\n"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors, "");
            EXPECT_NE(platform::test_log_copy().find("Lines not written to $door.err: 0 of "), std::string::npos)
                << platform::test_log_copy();
        }
        EXPECT_NE(platform::test_log_copy().find(cause.detail), std::string::npos) << platform::test_log_copy();
        platform::reset_dos_files();
    }
}

// A full disk for the caller log loses its lines, and the sysop is told
// once, on the local screen and on standard error; the caller sees what a
// visit with room shows, and the transfer is made.
TEST_F(Transfers, AFullDiskForTheCallerLogIsToldOnceAndChangesNothingElse)
{
    std::string sent[2];
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "disk full" : "room");
        set_board(500, 250);
        std::filesystem::remove(path_of("KAYSTASH.JNL"));
        write_file("PCB/MAIN/CALLER", "");
        platform::set_test_env("PCBDOOR", "D 100 Q");
        restart_units();
        simulate_caller_on_com1();
        platform::console_clear_window();
        platform::test_log_copy().clear();
        arm_fault = [full] {
            if (full) {
                platform::inject_short_write(0, 100, "CALLER");
            }
        };
        EXPECT_EQ(dorvex::run_program(visit), 0);
        arm_fault = nullptr;
        sent[full ? 1 : 0] = platform::sim_take_sent();
        EXPECT_EQ(balance(), 350);
        EXPECT_EQ(credit(), 400);
        const char* told = "Lines not written to C:\\PCB\\MAIN\\CALLER: 0 of 64 bytes written (the disk is full)";
        // The local screen's lines as they reached standard error (the
        // screen itself has scrolled on since).
        const std::string& lines = platform::test_log_copy();
        const std::size_t at = lines.find(told);
        EXPECT_EQ(at != std::string::npos, full) << lines;
        EXPECT_TRUE(at == std::string::npos || lines.find(told, at + 1) == std::string::npos) << "told more than once";
        EXPECT_EQ(caller_log().empty(), full);
        platform::reset_dos_files();
    }
    EXPECT_EQ(sent[1], sent[0]);
}

// Another process holding the whole journal (a lockf of the file) once
// made the door try slot after slot for ever; no slot to be had ends the
// visit, naming the journal, with nothing moved.
TEST_F(Transfers, AJournalLockedWholeEndsTheVisitWithItsCause)
{
    Transfer earlier = deposit;
    earlier.bank_index = 1;
    std::string retired = intent_bytes(earlier);
    retired[63] = 'R';
    write_file("KAYSTASH.JNL", retired);
    ASSERT_TRUE(platform::testing::other_node_lock(path_of("KAYSTASH.JNL").string(), 0, 0));
    platform::set_test_env("PCBDOOR", "D 100 Q");
    platform::set_test_env("RETRY_COUNT", "2");
    restart_units();
    simulate_caller_on_com1();
    EXPECT_EQ(dorvex::run_program(visit), 99);
    platform::testing::other_node_release();
    const std::string errors = read_file("$door.err");
    EXPECT_NE(errors.find(" KAYSTASH.JNL during LOCK: none of its 257 slots could be had (locked by other processes) "
                          "after 2 attempts"),
              std::string::npos)
        << errors;
    EXPECT_EQ(balance(), 250);
    EXPECT_EQ(credit(), 500);
    EXPECT_EQ(journal_states(), "R");
}

// Another node's visit of JOHN DOE, as this process sees it: handles of its
// own holding his bank record (record 2) and, in its closing, its journal
// slot with a deposit of 300 pending (the bank written, USERS not yet).
// Its end comes when the test clock reaches other_visit_ends: it writes
// USERS and retires its slot (finished), or just lets go (died).
struct OtherVisit {
    std::int16_t bank = -1;
    std::int16_t journal = -1;
    std::int64_t ends_at = 0;
    bool finishes = false;
    std::filesystem::path users;
} other_visit;

void set_credit_in(const std::filesystem::path& users, std::uint16_t credit)
{
    std::fstream file(users, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(400 + 396);
    file.put(static_cast<char>(credit & 0xFF)).put(static_cast<char>(credit >> 8));
}

void end_other_visit()
{
    if (other_visit.bank < 0 || platform::test_clock_ms() < other_visit.ends_at) {
        return;
    }
    if (other_visit.finishes) {
        set_credit_in(other_visit.users, 200);
        if (other_visit.journal >= 0) {
            std::uint32_t at = 0;
            (void)platform::dos_seek_file(static_cast<std::uint16_t>(other_visit.journal), 63, 0, at);
            (void)platform::dos_write_file(static_cast<std::uint16_t>(other_visit.journal), "R", 1);
        }
    }
    for (std::int16_t* handle : {&other_visit.bank, &other_visit.journal}) {
        if (*handle >= 0) {
            (void)platform::dos_close_file(static_cast<std::uint16_t>(*handle));
            *handle = -1;
        }
    }
}

class SameCaller : public Transfers {
protected:
    // The other visit holds the record; in its closing (pending) it has
    // written the bank, and its slot is held too.
    void start_other_visit(bool pending, std::int64_t lasts_ms, bool finishes)
    {
        set_board(500, pending ? 550 : 250);
        std::filesystem::remove(path_of("KAYSTASH.JNL"));
        other_visit = OtherVisit{};
        other_visit.users = path_of("PCB/MAIN/USERS");
        other_visit.finishes = finishes;
        other_visit.ends_at = platform::test_clock_ms() + lasts_ms;
        other_visit.bank = lock_of("KAYSTASH.DAT", 64);
        if (pending) {
            write_file("KAYSTASH.JNL", intent_bytes(Transfer{1, 2, 500, 200, 250, 550, caller_name}));
            other_visit.journal = lock_of("KAYSTASH.JNL", 0);
        }
        platform::set_before_wait_hook(end_other_visit);
    }
    void TearDown() override
    {
        platform::set_before_wait_hook(nullptr);
        Transfers::TearDown();
    }
    static std::int16_t lock_of(const char* file, std::uint32_t offset)
    {
        const platform::DosResult opened = platform::dos_open_file(file, platform::dos_access_read_write);
        EXPECT_FALSE(opened.carry);
        EXPECT_FALSE(platform::dos_lock_region(opened.ax, offset, 64, true).carry);
        return static_cast<std::int16_t>(opened.ax);
    }
};

// Held past the wait, the record is left to the other node: one line to the
// caller and the log, and nothing changed, not even the credit in USERS,
// which the other node may have written since this visit read it. The
// wait is short while the other caller is in the dialogue, and as long as a
// closing can take while its transfer is pending.
TEST_F(SameCaller, HeldPastTheWaitTheVisitIsRefusedAndChangesNothing)
{
    struct Case {
        const char* name;
        bool pending;
        std::int64_t waited_ms;  // RETRY_COUNT is 5
    };
    const Case cases[] = {
        {"the other caller in the dialogue", false, 15000},
        {"the other visit in its closing", true, 140000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_other_visit(c.pending, 24L * 3600 * 1000, false);
        const std::string bank_before = read_file("KAYSTASH.DAT");
        write_file("PCB/MAIN/CALLER", "");
        platform::set_test_env("PCBDOOR", "D 100 Q");
        restart_units();
        simulate_caller_on_com1();
        platform::console_clear_window();
        arm_fault = [this] { set_credit_in(path_of("PCB/MAIN/USERS"), 480); };
        const std::int64_t start = platform::test_clock_ms();
        EXPECT_EQ(dorvex::run_program(visit), 0);
        arm_fault = nullptr;
        const std::int64_t waited = platform::test_clock_ms() - start;
        EXPECT_GE(waited, c.waited_ms);
        EXPECT_LT(waited, c.waited_ms + 30000);
        EXPECT_EQ(read_file("KAYSTASH.DAT"), bank_before);
        EXPECT_EQ(credit(), 480);
        EXPECT_EQ(screen_count("Kaystash: your bank is in use on another node"), 1) << screen_text();
        EXPECT_EQ(screen_count("JOHN DOE's record is in use on another node, waiting up to"), 1) << screen_text();
        EXPECT_EQ(screen_count("Current K bytes"), 0);  // no menu
        EXPECT_NE(caller_log().find("      Kaystash: your bank is in use on another node"), std::string::npos);
        EXPECT_EQ(journal_states(), c.pending ? "P" : "");
        end_other_visit();
        other_visit = OtherVisit{};
        platform::reset_dos_files();
    }
}

// Let go within the wait, the record is this visit's, read afresh with the
// credit as USERS holds it then: the other visit's transfer finished, or
// settled here when that visit died in its closing.
TEST_F(SameCaller, LetGoWithinTheWaitTheRecordAndCreditAreReadAfresh)
{
    struct Case {
        const char* name;
        bool finishes;
        std::int32_t balance;  // after this visit's deposit of 100
        std::uint16_t credit;
    };
    const Case cases[] = {
        {"the other visit's closing finishes", true, 650, 100},
        {"the other visit dies before USERS", false, 350, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_other_visit(true, 5000, c.finishes);
        write_file("PCB/MAIN/CALLER", "");
        platform::set_test_env("PCBDOOR", "D 100 Q");
        restart_units();
        simulate_caller_on_com1();
        EXPECT_EQ(dorvex::run_program(visit), 0);
        EXPECT_EQ(balance(), c.balance);
        EXPECT_EQ(credit(), c.credit);
        EXPECT_EQ(balance() + credit(), 750);
        EXPECT_EQ(journal_states().find('P'), std::string::npos) << journal_states();
        EXPECT_NE(caller_log().find(c.finishes ? "Kaystash Deposit: 100, Balance: 650"
                                               : "Kaystash undone: JOHN DOE, Balance: 250"),
                  std::string::npos)
            << caller_log();
        platform::reset_dos_files();
    }
}

// A visit that moves nothing writes nothing to the bank (a write would
// fail here), and the record it held goes with the closing.
TEST_F(Transfers, AVisitThatMovesNothingWritesNothing)
{
    for (const char* typed : {"Q", "D 100 W 100 Q", "W 0 D X Q"}) {
        SCOPED_TRACE(typed);
        set_board(500, 250);
        platform::set_test_env("PCBDOOR", typed);
        restart_units();
        simulate_caller_on_com1();
        arm_fault = [] { platform::inject_dos_error(DosCall::write, platform::dos_error_write_fault, 1, "KAYSTASH.DAT"); };
        EXPECT_EQ(dorvex::run_program(visit), 0);
        arm_fault = nullptr;
        EXPECT_EQ(balance(), 250);
        EXPECT_EQ(credit(), 500);
        // The record is free again: another node's lock of it is granted.
        const platform::DosResult other = platform::dos_open_file("KAYSTASH.DAT", platform::dos_access_read_write);
        ASSERT_FALSE(other.carry);
        EXPECT_FALSE(platform::dos_lock_region(other.ax, 64, 64, true).carry);
        platform::reset_dos_files();
    }
}

// A record held by another node's visit holds up no other caller: a new
// caller's record is appended beside it.
TEST_F(Transfers, ARecordHeldElsewhereHoldsUpNoOtherCaller)
{
    const platform::DosResult other = platform::dos_open_file("KAYSTASH.DAT", platform::dos_access_read_write);
    ASSERT_FALSE(other.carry);
    ASSERT_FALSE(platform::dos_lock_region(other.ax, 64, 64, true).carry);  // JOHN DOE's record
    simulate_caller_on_com1();
    dorvex::kit_start();
    kaystash::open_bank_file();
    EXPECT_EQ(kaystash::find_or_create(kit_test::field("NEW CALLER", 25)), kaystash::BankVisit::created);
    EXPECT_EQ(kaystash::bank_position, 3U);
    EXPECT_EQ(kaystash::find_or_create(caller_name), kaystash::BankVisit::in_use);
    EXPECT_EQ(kaystash::bank_position, 2U);
    kaystash::close_bank_file();
    EXPECT_EQ(read_file("KAYSTASH.DAT").substr(128, 25), kit_test::field("NEW CALLER", 25));
}

}  // namespace
