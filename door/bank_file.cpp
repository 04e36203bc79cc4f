#include "door/bank_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "door/transfer_intent.h"
#include "kit/board/carrier_check.h"
#include "kit/board/fatal_error.h"
#include "kit/support/dos_calls.h"
#include "kit/support/local_screen.h"
#include "kit/util/multitasking.h"
#include "kit/util/bounded_string.h"
#include "kit/util/program_end.h"
#include "platform/dos/dos_files.h"

namespace kaystash {

std::int16_t bank_handle = -1;
BankRecord bank_record;
std::uint32_t bank_position = 0;

namespace {

// The handle that holds the caller's record locked for the visit: one of
// its own, so that closing the bank after the dialogue keeps the record
// held until the closing has written USERS.
std::int16_t record_lock_handle = -1;

// One DOS read brings in this many records: the largest whole number of
// 64-byte records a read of at most 65535 bytes can hold.
constexpr std::uint16_t records_per_read = 1023;

// A held record is tried again this often while find_or_create waits.
constexpr std::uint32_t record_poll_ms = 100;
// Waiting for a visit that is still in its dialogue: it may last an hour,
// so the caller is told soon.
constexpr std::uint32_t dialogue_wait_ms = 15000;
// A closing: the hang-up's 5.6 seconds, up to six attempts at taking the
// modem off hook of about 13 seconds each, and RETRY_COUNT attempts at
// USERS (each up to a second for its lock and three after its error line),
// with room to spare.
constexpr std::uint32_t closing_fixed_ms = 120000;
constexpr std::uint32_t closing_per_retry_ms = 4000;

std::uint16_t handle() { return static_cast<std::uint16_t>(bank_handle); }

void seek(std::uint32_t offset)
{
    std::uint32_t position = 0;
    runtime_checked(platform::dos_seek_file(handle(), static_cast<std::int32_t>(offset), 0, position),
                    dorvex::run_error_disk_read, "LSEEK");
}

std::uint32_t file_end()
{
    std::uint32_t position = 0;
    runtime_checked(platform::dos_seek_file(handle(), 0, 2, position), dorvex::run_error_disk_read, "LSEEK");
    return position;
}

void write_at(std::uint32_t record, const BankRecord& image)
{
    seek(record * bank_record_size);
    const std::uint16_t written =
        runtime_checked(platform::dos_write_file(handle(), image.bytes.data(), bank_record_size),
                        dorvex::run_error_disk_write, "WRITE");
    if (written != bank_record_size) {
        short_write_error(bank_file_name, written, bank_record_size);
    }
}

void commit()
{
    runtime_checked(platform::dos_commit_file(handle()), dorvex::run_error_disk_write, "COMMIT");
}

void read_at(std::uint32_t index, BankRecord& record)
{
    seek(index * bank_record_size);
    const std::uint16_t got = runtime_checked(platform::dos_read_file(handle(), record.bytes.data(), bank_record_size),
                                              dorvex::run_error_disk_read, "READ");
    if (got != bank_record_size) {
        dorvex::run_error_because(dorvex::run_error_disk_read,
                                  dorvex::concat(bank_file_name, " during READ: record ",
                                                 std::to_string(index + 1), " is not whole"));
    }
}

}  // namespace

std::uint16_t runtime_checked(const platform::DosResult& result, std::uint16_t code, std::string_view operation,
                              std::string_view name, const char* file, unsigned line)
{
    if (result.carry) {
        dorvex::run_error_because(
            code, dorvex::concat(name, " during ", operation, ": ", dorvex::dos_failure_cause(result.ax)), file, line);
    }
    return result.ax;
}

void short_write_error(std::string_view name, std::uint16_t written, std::uint16_t count, const char* file,
                       unsigned line)
{
    dorvex::run_error_because(dorvex::run_error_disk_write,
                              dorvex::concat(name, " during WRITE: ", dorvex::short_write_cause(written, count)), file,
                              line);
}

std::uint16_t open_runtime_file(std::string_view name)
{
    platform::DosResult opened = platform::dos_open_file(name, platform::dos_access_read_write);
    if (opened.carry && opened.ax == platform::dos_error_file_not_found) {
        // Created only when no other node created it meanwhile: a plain
        // create would empty a file another node had just begun.
        const platform::DosResult created = platform::dos_create_new_file(name, 0);
        if (!created.carry) {
            runtime_checked(platform::dos_close_file(created.ax), dorvex::run_error_disk_write, "CLOSE", name);
            runtime_checked(platform::dos_commit_entry(name), dorvex::run_error_disk_write, "COMMIT", name);
        } else if (created.ax != platform::dos_error_file_exists) {
            runtime_checked(created, dorvex::run_error_disk_write, "CREAT", name);
        }
        opened = platform::dos_open_file(name, platform::dos_access_read_write);
    }
    return runtime_checked(opened, opened.ax, "OPEN", name);
}

std::int16_t try_lock_record(std::uint32_t index)
{
    const platform::DosResult opened = platform::dos_open_file(bank_file_name, platform::dos_access_read_write);
    const auto held = static_cast<std::int16_t>(runtime_checked(opened, opened.ax, "OPEN"));
    const platform::DosResult locked =
        platform::dos_lock_region(static_cast<std::uint16_t>(held), index * bank_record_size, bank_record_size, true);
    if (locked.carry) {
        (void)platform::dos_close_file(static_cast<std::uint16_t>(held));
        if (locked.ax == platform::dos_error_lock_violation) {
            return -1;
        }
        // Not a holder but a lock that failed (a network file system that
        // lost it, no locks left): going on unlocked could lose K bytes.
        runtime_checked(locked, dorvex::run_error_disk_read,
                        dorvex::concat("LOCK of record ", std::to_string(index + 1)));
    }
    return held;
}

void unlock_record(std::int16_t handle)
{
    if (handle >= 0) {
        runtime_checked(platform::dos_close_file(static_cast<std::uint16_t>(handle)), dorvex::run_error_disk_read,
                        "CLOSE");
    }
}

std::uint32_t record_wait_ms(bool transfer_pending)
{
    if (!transfer_pending) {
        return dialogue_wait_ms;
    }
    return closing_fixed_ms + closing_per_retry_ms * static_cast<std::uint32_t>(std::max<std::int16_t>(
                                                         dorvex::retry_count, 1));
}

void open_bank_file() { bank_handle = static_cast<std::int16_t>(open_runtime_file(bank_file_name)); }

void lock_bank_scan()
{
    // Bounded: a node that keeps the lock (hung, or a sysop's tool) ends
    // this visit through the run-time error exit instead of hanging it.
    if (!dorvex::dos_lock(bank_handle, bank_file_name, bank_scan_lock_offset, bank_scan_lock_length)) {
        dorvex::run_error_because(dorvex::last_dos_error,
                                  dorvex::concat(bank_file_name, " during LOCK: ",
                                                 dorvex::dos_failure_cause(dorvex::last_dos_error),
                                                 ", the scan lock held by another node"));
    }
}

void unlock_bank_scan(std::uint16_t code)
{
    runtime_checked(platform::dos_lock_region(handle(), bank_scan_lock_offset, bank_scan_lock_length, false), code,
                    "UNLCK");
}

BankVisit find_or_create(std::string_view name_field)
{
    release_bank_record();
    lock_bank_scan();
    seek(0);
    std::array<std::uint8_t, std::size_t{records_per_read} * bank_record_size> block{};
    std::uint32_t record = 0;
    for (;;) {
        const std::uint16_t got = runtime_checked(
            platform::dos_read_file(handle(), block.data(), static_cast<std::uint16_t>(block.size())),
            dorvex::run_error_disk_read, "READ");
        const std::uint16_t whole = got / bank_record_size;
        for (std::uint16_t i = 0; i < whole; ++i, ++record) {
            const std::uint8_t* at = block.data() + std::size_t{i} * bank_record_size;
            if (std::memcmp(at, name_field.data(), BankRecord::name.width) == 0) {
                bank_position = record + 1;
                // Tried under the scan lock, which the sysop's adjust holds
                // while it checks the record, so that neither misses the
                // other; waited for without it, so that other callers'
                // visits can start meanwhile.
                record_lock_handle = try_lock_record(record);
                unlock_bank_scan();
                if (record_lock_handle < 0) {
                    return BankVisit::in_use;
                }
                std::copy_n(at, bank_record_size, bank_record.bytes.begin());
                return BankVisit::found;
            }
        }
        if (got < block.size()) {
            break;
        }
    }
    bank_record.bytes.fill(0);
    bank_record.set_text(BankRecord::name, name_field);
    // Appended at the real end of the file now, under the lock, so a record
    // another node appended during this visit's start is never overwritten.
    // A part record at the end (a crash) is replaced, as it holds no caller.
    const std::uint32_t new_record = file_end() / bank_record_size;
    write_at(new_record, bank_record);
    commit();  // a transfer announced later names this record
    bank_position = new_record + 1;
    // Nobody else knows of the record before the scan lock goes.
    record_lock_handle = try_lock_record(new_record);
    if (record_lock_handle < 0) {
        dorvex::run_error_because(dorvex::run_error_disk_read,
                                  dorvex::concat(bank_file_name, " during LOCK: the new record ",
                                                 std::to_string(bank_position), " is held by another process"));
    }
    unlock_bank_scan(dorvex::run_error_disk_write);
    return BankVisit::created;
}

bool wait_for_record(std::string_view caller, bool (*transfer_pending)(std::uint32_t index))
{
    const std::uint32_t index = bank_position - 1;
    bool pending = transfer_pending(index);
    dorvex::local_text(dorvex::concat("\r\nKaystash: ", caller, "'s record is in use on another node, waiting up to ",
                                      std::to_string(record_wait_ms(pending) / 1000), " s ..."));
    for (std::uint32_t poll = 1;; ++poll) {
        record_lock_handle = try_lock_record(index);
        if (record_lock_handle >= 0) {
            dorvex::local_text(" got it\r\n");
            read_at(index, bank_record);
            return true;
        }
        dorvex::check_carrier();
        // A visit still in its dialogue may announce a transfer while this
        // one waits: from then on it is in its closing.
        if (!pending && poll % 10 == 0) {
            pending = transfer_pending(index);
        }
        if (dorvex::disconnect_caller || poll * record_poll_ms >= record_wait_ms(pending)) {
            dorvex::local_text(" still in use\r\n");
            return false;
        }
        dorvex::idle_ms(static_cast<std::int32_t>(record_poll_ms));
    }
}

void confirm_record_lock()
{
    if (record_lock_handle < 0) {
        return;
    }
    const platform::DosResult locked = platform::dos_lock_region(static_cast<std::uint16_t>(record_lock_handle),
                                                                 (bank_position - 1) * bank_record_size,
                                                                 bank_record_size, true);
    if (locked.carry) {
        dorvex::run_error_because(dorvex::run_error_disk_write,
                                  dorvex::concat(bank_file_name, ": the lock on the caller's record was lost (",
                                                 dorvex::dos_failure_cause(locked.ax), ")"));
    }
}

void write_bank_record()
{
    // Through the handle that holds the record's lock: on a network file
    // system whose server let that lock go (its machine cut off), the write
    // fails instead of landing over another machine's. The visit's locks
    // are confirmed first, so that nothing is written once one is gone.
    confirm_record_lock();
    confirm_transfer_lock();
    const auto held = static_cast<std::uint16_t>(record_lock_handle);
    std::uint32_t position = 0;
    runtime_checked(platform::dos_seek_file(held, static_cast<std::int32_t>((bank_position - 1) * bank_record_size), 0,
                                            position),
                    dorvex::run_error_disk_read, "LSEEK");
    const std::uint16_t written =
        runtime_checked(platform::dos_write_file(held, bank_record.bytes.data(), bank_record_size),
                        dorvex::run_error_disk_write, "WRITE");
    if (written != bank_record_size) {
        short_write_error(bank_file_name, written, bank_record_size);
    }
    runtime_checked(platform::dos_commit_file(held), dorvex::run_error_disk_write, "COMMIT");
}

std::uint32_t bank_record_count() { return file_end() / bank_record_size; }

void read_bank_record_at(std::uint32_t index, BankRecord& record) { read_at(index, record); }

void write_bank_record_at(std::uint32_t index, const BankRecord& record)
{
    write_at(index, record);
    commit();
}

void close_bank_file()
{
    runtime_checked(platform::dos_close_file(handle()), dorvex::run_error_disk_write, "CLOSE");
    bank_handle = -1;
}

void release_bank_record()
{
    const std::int16_t held = record_lock_handle;
    record_lock_handle = -1;
    unlock_record(held);
}

void drop_bank_file()
{
    for (std::int16_t* held : {&bank_handle, &record_lock_handle}) {
        if (*held >= 0) {
            (void)platform::dos_close_file(static_cast<std::uint16_t>(*held));
            *held = -1;
        }
    }
}

void init_bank_file()
{
    bank_handle = -1;
    record_lock_handle = -1;
    bank_record.bytes.fill(0);
    bank_position = 0;
}

}  // namespace kaystash
