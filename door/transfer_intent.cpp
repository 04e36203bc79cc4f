#include "door/transfer_intent.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "door/bank_file.h"
#include "kit/board/caller_records.h"
#include "kit/board/message_slots.h"
#include "kit/board/pcboard_dat.h"
#include "kit/output/caller_log.h"
#include "kit/support/dos_calls.h"
#include "kit/support/local_screen.h"
#include "kit/util/heap_text.h"
#include "kit/util/multitasking.h"
#include "kit/util/numbers.h"
#include "kit/util/program_end.h"
#include "kit/util/text.h"
#include "platform/host/clock.h"
#include "platform/dos/dos_files.h"

namespace kaystash {

using dorvex::BoundedString;
using dorvex::concat;

namespace {

constexpr std::uint32_t credit_offset = 396;  // kbyte_credit in a USERS record
// A transfer looks for a free slot among those the journal has and this
// many beyond its end; every one of them locked (a process holding the
// whole file, or that many doors in their closings) is waited on a second
// and tried again, RETRY_COUNT times, and then the visit ends.
constexpr std::uint32_t spare_slots = 256;
constexpr std::int32_t slot_search_wait_ms = 1000;

// The slot of the transfer this door announced, locked until retired.
std::int16_t intent_handle = -1;
std::uint32_t intent_slot = 0;

// A failing call on the journal: a run-time error that names it.
std::uint16_t journal_checked(const platform::DosResult& result, std::uint16_t code, std::string_view operation,
                              const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    return runtime_checked(result, code, operation, intent_file_name, file, line);
}

std::uint32_t check_of(const IntentRecord& image)
{
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), image.bytes.data(), static_cast<uInt>(IntentRecord::check.offset)));
}

void seek(std::uint16_t handle, std::uint32_t offset)
{
    std::uint32_t position = 0;
    journal_checked(platform::dos_seek_file(handle, static_cast<std::int32_t>(offset), 0, position),
                    dorvex::run_error_disk_read, "LSEEK");
}

// Bytes of the slot read into image (fewer at the end of the file).
std::uint16_t read_slot(std::uint16_t handle, std::uint32_t slot, IntentRecord& image)
{
    image.bytes.fill(0);
    seek(handle, slot * intent_record_size);
    return journal_checked(platform::dos_read_file(handle, image.bytes.data(), intent_record_size),
                           dorvex::run_error_disk_read, "READ");
}

void write_slot(std::uint16_t handle, std::uint32_t slot, const IntentRecord& image)
{
    seek(handle, slot * intent_record_size);
    const std::uint16_t written =
        journal_checked(platform::dos_write_file(handle, image.bytes.data(), intent_record_size),
                        dorvex::run_error_disk_write, "WRITE");
    if (written != intent_record_size) {
        short_write_error(intent_file_name, written, intent_record_size);
    }
    journal_checked(platform::dos_commit_file(handle), dorvex::run_error_disk_write, "COMMIT");
}

// A one-byte state change, committed; false when it did not reach the disk.
// A retirement is committed too: one lost to a power cut would be settled
// again at the next start from a USERS credit that PCBoard may have moved
// on since (a download after the door), and so undo a finished transfer.
bool set_state(std::uint16_t handle, std::uint32_t slot, char state)
{
    std::uint32_t position = 0;
    if (platform::dos_seek_file(handle, static_cast<std::int32_t>(slot * intent_record_size + 63), 0, position)
            .carry) {
        return false;
    }
    const platform::DosResult written = platform::dos_write_file(handle, &state, 1);
    return !written.carry && written.ax == 1 && !platform::dos_commit_file(handle).carry;
}

// Locks a slot without waiting. False when another door holds it; any
// other failure is a run-time error.
bool lock_slot(std::uint16_t handle, std::uint32_t slot)
{
    const platform::DosResult locked =
        platform::dos_lock_region(handle, slot * intent_record_size, intent_record_size, true);
    if (locked.carry && locked.ax != platform::dos_error_lock_violation) {
        journal_checked(locked, dorvex::run_error_disk_read, concat("LOCK of slot ", std::to_string(slot + 1)));
    }
    return !locked.carry;
}

void unlock_slot(std::uint16_t handle, std::uint32_t slot)
{
    journal_checked(platform::dos_lock_region(handle, slot * intent_record_size, intent_record_size, false),
                    dorvex::run_error_disk_read, "UNLCK");
}

std::int32_t balance_bytes_mixed(std::int32_t before, std::int32_t after, std::size_t from_after)
{
    const auto b = static_cast<std::uint32_t>(before);
    const auto a = static_cast<std::uint32_t>(after);
    const std::uint32_t low_mask = from_after >= 4 ? 0xFFFFFFFFU : ((1U << (8 * from_after)) - 1U);
    return static_cast<std::int32_t>((a & low_mask) | (b & ~low_mask));
}

// The balance is one this transfer left: the one before, the one after, or
// a write of the record cut short between them (a prefix of the new bytes).
// Anything else was written by another visit since.
bool balance_of_transfer(std::int32_t balance, const Transfer& transfer)
{
    for (std::size_t n = 0; n <= 4; ++n) {
        if (balance == balance_bytes_mixed(transfer.balance_before, transfer.balance_after, n)) {
            return true;
        }
    }
    return false;
}

void report_damaged(std::uint16_t handle, std::uint32_t slot)
{
    const BoundedString<62> line = concat(intent_file_name, " record ", dorvex::int32_text(static_cast<std::int32_t>(slot + 1)),
                                          " damaged: not settled");
    dorvex::local_text(concat(line, "\r\n"));
    dorvex::log_message(line, false);
    (void)set_state(handle, slot, intent_damaged);
}

struct UsersCredit {
    bool read = false;   // false: USERS could not be opened now
    bool exists = false; // the record is in the file
    std::uint16_t credit = 0;
};

UsersCredit users_credit(std::uint16_t record)
{
    UsersCredit result;
    const std::int16_t handle = dorvex::dos_open(dorvex::heap_text_view(dorvex::users_file), platform::dos_open_no_link);
    if (handle == -1) {
        return result;
    }
    result.read = true;
    // Read under a shared lock on the record, which the closing's write
    // holds exclusive: a credit half written is never taken for one.
    if (record > 0 && !dorvex::dos_lock(handle, dorvex::heap_text_view(dorvex::users_file),
                                        (record - 1U) * dorvex::user_record_size, dorvex::user_record_size)) {
        result.read = false;
    } else if (record > 0) {
        const auto offset = static_cast<std::int32_t>((record - 1U) * dorvex::user_record_size + credit_offset);
        dorvex::dos_seek(handle, offset, 0);
        std::array<std::uint8_t, 2> word{};
        // A failed seek or read says nothing about the record: USERS is
        // then out of reach, not short, or a passing I/O error would mark
        // a live transfer damaged and keep a half of it.
        const std::int32_t got = dorvex::dos_position() == offset ? dorvex::dos_read(handle, word.data(), 2) : -1;
        if (got < 0) {
            result.read = false;
        } else if (got == 2) {
            result.exists = true;
            result.credit = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
        }
    }
    dorvex::dos_close(handle);
    return result;
}

// A closing whose USERS write was cut inside the credit word leaves its low
// byte new and its high byte old. The credit is put back to its value
// before, as the transfer is then undone; false when that write failed.
bool undo_torn_credit(const Transfer& transfer)
{
    const std::int16_t handle = dorvex::dos_open(dorvex::heap_text_view(dorvex::users_file), 2);
    if (handle == -1) {
        return false;
    }
    if (!dorvex::dos_lock(handle, dorvex::heap_text_view(dorvex::users_file),
                          (transfer.users_record - 1U) * dorvex::user_record_size, dorvex::user_record_size)) {
        dorvex::dos_close(handle);
        return false;
    }
    const auto offset =
        static_cast<std::int32_t>((transfer.users_record - 1U) * dorvex::user_record_size + credit_offset);
    dorvex::dos_seek(handle, offset, 0);
    if (dorvex::dos_position() != offset) {
        dorvex::dos_close(handle);
        return false;  // the seek failed: writing now would land on another record
    }
    const std::array<std::uint8_t, 2> word{static_cast<std::uint8_t>(transfer.credit_before & 0xFF),
                                           static_cast<std::uint8_t>(transfer.credit_before >> 8)};
    dorvex::dos_write(handle, word.data(), 2);
    const bool written = !dorvex::short_write && dorvex::dos_commit(handle);
    dorvex::dos_close(handle);
    if (written && transfer.users_record == dorvex::pcbsys.uint16(dorvex::PcbSysRecord::user_record)) {
        dorvex::set_kbyte_credit(transfer.credit_before);  // this caller's own record, read at start-up
    }
    return written;
}

// Settles the pending intent in a slot this door holds locked.
void settle(std::uint16_t handle, std::uint32_t slot, const IntentRecord& image)
{
    if (!intent_whole(image)) {
        report_damaged(handle, slot);
        return;
    }
    const Transfer transfer = intent_transfer(image);
    BankRecord record;
    if (transfer.bank_index >= bank_record_count() || transfer.users_record == 0 ||
        transfer.credit_before == transfer.credit_after) {
        report_damaged(handle, slot);
        return;
    }
    read_bank_record_at(transfer.bank_index, record);
    if (record.text(BankRecord::name) != transfer.name) {
        report_damaged(handle, slot);
        return;
    }
    const UsersCredit users = users_credit(transfer.users_record);
    if (!users.read) {
        return;  // USERS is out of reach (its open failed and was reported): settled at a later start
    }
    if (!users.exists) {
        report_damaged(handle, slot);
        return;
    }
    const bool completed = users.credit == transfer.credit_after;
    const auto torn = static_cast<std::uint16_t>((transfer.credit_after & 0x00FF) | (transfer.credit_before & 0xFF00));
    if (!completed && users.credit != transfer.credit_before && users.credit == torn &&
        !undo_torn_credit(transfer)) {
        return;  // reported by the DOS layer; tried again at a later start
    }
    const std::int32_t target = completed ? transfer.balance_after : transfer.balance_before;
    std::string_view outcome = completed ? "Kaystash completed: " : "Kaystash undone: ";
    // The record is held here (see recover), so that no visit of its caller
    // and no adjust by the sysop writes it meanwhile.
    read_bank_record_at(transfer.bank_index, record);
    if (record.balance() != target) {
        if (balance_of_transfer(record.balance(), transfer)) {
            record.set_balance(target);
            write_bank_record_at(transfer.bank_index, record);
        } else {
            outcome = "Kaystash left as found: ";  // another visit wrote it since
        }
    }
    BoundedString<25> name = transfer.name;
    dorvex::strip_trailing(name);
    dorvex::macro_param3 = name;  // the caller's name in a slot, never read as macros
    dorvex::log_message(concat(outcome, "$3$, Balance: ", dorvex::int32_text(record.balance())), false);
    (void)set_state(handle, slot, intent_retired);
}

// The whole journal as it stands (empty when there is none yet).
std::vector<std::uint8_t> read_journal(std::uint16_t handle)
{
    std::vector<std::uint8_t> journal;
    seek(handle, 0);
    for (;;) {
        std::array<std::uint8_t, 64U * 1023U> block{};
        const std::uint16_t got = journal_checked(
            platform::dos_read_file(handle, block.data(), static_cast<std::uint16_t>(block.size())),
            dorvex::run_error_disk_read, "READ");
        journal.insert(journal.end(), block.begin(), block.begin() + got);
        if (got < block.size()) {
            return journal;
        }
    }
}

IntentRecord slot_image(const std::vector<std::uint8_t>& journal, std::uint32_t slot)
{
    IntentRecord image;
    std::copy_n(journal.begin() + static_cast<std::ptrdiff_t>(std::size_t{slot} * intent_record_size),
                intent_record_size, image.bytes.begin());
    return image;
}

// Settles the pending slots of the journal that no live door holds: of
// every record (held_record none), taking each transfer's bank record
// before its slot, as a visit holds its record before it announces; or of
// the one record this door already holds.
void recover(std::optional<std::uint32_t> held_record)
{
    const platform::DosResult opened = platform::dos_open_file(intent_file_name, platform::dos_access_read_write);
    if (opened.carry && opened.ax == platform::dos_error_file_not_found) {
        return;  // no transfer was ever announced here
    }
    const std::uint16_t handle = journal_checked(opened, opened.ax, "OPEN");
    // One pass over the whole file finds the pending slots; each is then
    // locked and read again, as a node may have settled it meanwhile.
    const std::vector<std::uint8_t> journal = read_journal(handle);
    const auto slots = static_cast<std::uint32_t>(journal.size() / intent_record_size);
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const IntentRecord found = slot_image(journal, slot);
        if (found.character(IntentRecord::state) != intent_pending) {
            continue;
        }
        // A slot that is not whole names no record for sure: only its own
        // lock is taken, to report it.
        const bool whole = intent_whole(found);
        const std::uint32_t index = found.uint32(IntentRecord::bank_index);
        if (held_record && (!whole || index != *held_record)) {
            continue;
        }
        std::int16_t record_lock = -1;
        if (whole && !held_record) {
            record_lock = try_lock_record(index);
            if (record_lock < 0) {
                continue;  // a live visit of that caller, which settles it itself, or a node settling it
            }
        }
        if (lock_slot(handle, slot)) {
            IntentRecord image;
            // Still the transfer found: a slot settled and reused meanwhile
            // names another record, which is not held here.
            if (read_slot(handle, slot, image) == intent_record_size && image.bytes == found.bytes) {
                settle(handle, slot, image);
            }
            unlock_slot(handle, slot);
        }
        unlock_record(record_lock);
    }
    journal_checked(platform::dos_close_file(handle), dorvex::run_error_disk_read, "CLOSE");
}

}  // namespace

IntentRecord intent_image(const Transfer& transfer)
{
    IntentRecord image;
    image.set_text(IntentRecord::tag, intent_tag);
    image.set_uint32(IntentRecord::bank_index, transfer.bank_index);
    image.set_uint16(IntentRecord::users_record, transfer.users_record);
    image.set_uint16(IntentRecord::credit_before, transfer.credit_before);
    image.set_uint16(IntentRecord::credit_after, transfer.credit_after);
    image.set_int32(IntentRecord::balance_before, transfer.balance_before);
    image.set_int32(IntentRecord::balance_after, transfer.balance_after);
    image.set_text(IntentRecord::name, transfer.name);
    image.set_uint32(IntentRecord::check, check_of(image));
    image.set_byte(IntentRecord::state, static_cast<std::uint8_t>(intent_pending));
    return image;
}

bool intent_whole(const IntentRecord& image)
{
    return image.text(IntentRecord::tag) == intent_tag && image.uint32(IntentRecord::check) == check_of(image);
}

Transfer intent_transfer(const IntentRecord& image)
{
    Transfer transfer;
    transfer.bank_index = image.uint32(IntentRecord::bank_index);
    transfer.users_record = image.uint16(IntentRecord::users_record);
    transfer.credit_before = image.uint16(IntentRecord::credit_before);
    transfer.credit_after = image.uint16(IntentRecord::credit_after);
    transfer.balance_before = image.int32(IntentRecord::balance_before);
    transfer.balance_after = image.int32(IntentRecord::balance_after);
    transfer.name = image.text(IntentRecord::name);
    return transfer;
}

void announce_transfer(const Transfer& transfer)
{
    const std::uint16_t handle = open_runtime_file(intent_file_name);
    intent_handle = static_cast<std::int16_t>(handle);  // a fatal end lets it go, a slot locked or not
    const std::int16_t attempts = std::max<std::int16_t>(dorvex::retry_count, 1);
    std::uint32_t tried = 0;
    for (std::int16_t attempt = 1; attempt <= attempts; ++attempt) {
        std::uint32_t end = 0;
        journal_checked(platform::dos_seek_file(handle, 0, 2, end), dorvex::run_error_disk_read, "LSEEK");
        const std::uint32_t last = end / intent_record_size + spare_slots;
        for (std::uint32_t slot = 0; slot < last; ++slot) {
            if (!lock_slot(handle, slot)) {
                continue;  // a live door's slot, or one a node is settling
            }
            IntentRecord current;
            const char state = read_slot(handle, slot, current) == intent_record_size
                                   ? current.character(IntentRecord::state)
                                   : '\0';
            if (state == intent_pending || state == intent_damaged) {
                unlock_slot(handle, slot);  // left for recovery, or for the sysop
                continue;
            }
            write_slot(handle, slot, intent_image(transfer));
            intent_slot = slot;
            return;
        }
        tried = last;
        if (attempt < attempts) {
            dorvex::idle_ms(slot_search_wait_ms);
        }
    }
    dorvex::run_error_because(
        dorvex::run_error_disk_write,
        concat(intent_file_name, " during LOCK: none of its ", std::to_string(tried),
               " slots could be had (locked by other processes) after ", std::to_string(attempts), " attempts"));
}

void confirm_transfer_lock()
{
    if (intent_handle < 0) {
        return;
    }
    const platform::DosResult locked = platform::dos_lock_region(
        static_cast<std::uint16_t>(intent_handle), intent_slot * intent_record_size, intent_record_size, true);
    if (locked.carry) {
        dorvex::run_error_because(dorvex::run_error_disk_write,
                                  concat(intent_file_name, ": the lock on this transfer's record was lost (",
                                         dorvex::dos_failure_cause(locked.ax), ")"));
    }
}

void retire_transfer()
{
    if (intent_handle < 0) {
        return;
    }
    const auto handle = static_cast<std::uint16_t>(intent_handle);
    intent_handle = -1;
    (void)set_state(handle, intent_slot, intent_retired);
    (void)platform::dos_close_file(handle);  // the lock goes with the handle
}

void recover_transfers() { recover(std::nullopt); }

void recover_transfers_of(std::uint32_t held_record) { recover(held_record); }

bool transfer_pending_for(std::uint32_t bank_index)
{
    const platform::DosResult opened = platform::dos_open_file(intent_file_name, platform::dos_access_read);
    if (opened.carry && opened.ax == platform::dos_error_file_not_found) {
        return false;
    }
    const std::uint16_t handle = journal_checked(opened, opened.ax, "OPEN");
    const std::vector<std::uint8_t> journal = read_journal(handle);
    journal_checked(platform::dos_close_file(handle), dorvex::run_error_disk_read, "CLOSE");
    for (std::uint32_t slot = 0; slot < journal.size() / intent_record_size; ++slot) {
        const IntentRecord image = slot_image(journal, slot);
        if (image.character(IntentRecord::state) == intent_pending && intent_whole(image) &&
            image.uint32(IntentRecord::bank_index) == bank_index) {
            return true;
        }
    }
    return false;
}

void drop_transfer()
{
    if (intent_handle >= 0) {
        (void)platform::dos_close_file(static_cast<std::uint16_t>(intent_handle));
        intent_handle = -1;
    }
}

void init_transfer_intent()
{
    intent_handle = -1;
    intent_slot = 0;
}

}  // namespace kaystash
