#include "door/bank_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "door/transfer_intent.h"
#include "kit/support/dos_calls.h"
#include "kit/util/bounded_string.h"
#include "kit/util/program_end.h"
#include "platform/dos_files.h"

namespace kaystash {

std::int16_t bank_handle = -1;
BankRecord bank_record;
std::uint32_t bank_position = 0;

namespace {

// A read-only handle of the bank that holds the caller's record locked for
// the visit: a read-only handle's lock is shared (see dos_lock_region), the
// bank's own read-write handle would take it exclusive.
std::int16_t record_lock_handle = -1;

// One DOS read brings in this many records: the largest whole number of
// 64-byte records a read of at most 65535 bytes can hold.
constexpr std::uint16_t records_per_read = 1023;

std::uint16_t handle() { return static_cast<std::uint16_t>(bank_handle); }

void seek(std::uint32_t offset)
{
    std::uint32_t position = 0;
    runtime_checked(platform::dos_seek_file(handle(), static_cast<std::int32_t>(offset), 0, position),
            dorvex::run_error_disk_read);
}

std::uint32_t file_end()
{
    std::uint32_t position = 0;
    runtime_checked(platform::dos_seek_file(handle(), 0, 2, position), dorvex::run_error_disk_read);
    return position;
}

void write_at(std::uint32_t record, const BankRecord& image)
{
    seek(record * bank_record_size);
    const std::uint16_t written = runtime_checked(
        platform::dos_write_file(handle(), image.bytes.data(), bank_record_size), dorvex::run_error_disk_write);
    if (written != bank_record_size) {
        dorvex::run_error_because(dorvex::run_error_disk_write,
                                  dorvex::concat(bank_file_name, ": ", dorvex::short_write_cause(written, bank_record_size)));
    }
}

void commit()
{
    runtime_checked(platform::dos_commit_file(handle()), dorvex::run_error_disk_write);
}

void release_record()
{
    if (record_lock_handle >= 0) {
        const auto held = static_cast<std::uint16_t>(record_lock_handle);
        record_lock_handle = -1;
        runtime_checked(platform::dos_close_file(held), dorvex::run_error_disk_read);
    }
}

// Taken before the scan lock is let go, so that the sysop's adjust, which
// holds the scan lock while it checks the record, never misses the visit.
void hold_record(std::uint32_t record)
{
    release_record();
    const platform::DosResult opened =
        platform::dos_open_file(bank_file_name, platform::dos_access_read | platform::dos_open_no_link);
    record_lock_handle = static_cast<std::int16_t>(runtime_checked(opened, opened.ax));
    runtime_checked(platform::dos_lock_region(static_cast<std::uint16_t>(record_lock_handle),
                                              record * bank_record_size, bank_record_size, true),
                    dorvex::run_error_disk_read);
}

}  // namespace

std::uint16_t runtime_checked(const platform::DosResult& result, std::uint16_t code, std::string_view name,
                              const char* file, unsigned line)
{
    if (result.carry) {
        dorvex::run_error_because(code, dorvex::concat(name, ": ", dorvex::dos_failure_cause(result.ax)), file,
                                  line);
    }
    return result.ax;
}

std::uint16_t open_runtime_file(std::string_view name)
{
    platform::DosResult opened = platform::dos_open_file(name, platform::dos_access_read_write);
    if (opened.carry && opened.ax == platform::dos_error_file_not_found) {
        // Created only when no other node created it meanwhile: a plain
        // create would empty a file another node had just begun.
        const platform::DosResult created = platform::dos_create_new_file(name, 0);
        if (!created.carry) {
            runtime_checked(platform::dos_close_file(created.ax), dorvex::run_error_disk_write, name);
            runtime_checked(platform::dos_commit_entry(name), dorvex::run_error_disk_write, name);
        } else if (created.ax != platform::dos_error_file_exists) {
            runtime_checked(created, dorvex::run_error_disk_write, name);
        }
        opened = platform::dos_open_file(name, platform::dos_access_read_write);
    }
    return runtime_checked(opened, opened.ax, name);
}

void open_bank_file() { bank_handle = static_cast<std::int16_t>(open_runtime_file(bank_file_name)); }

void lock_bank_scan()
{
    // Bounded: a node that keeps the lock (hung, or a sysop's tool) ends
    // this visit through the run-time error exit instead of hanging it.
    if (!dorvex::dos_lock(bank_handle, bank_file_name, bank_scan_lock_offset, bank_scan_lock_length)) {
        dorvex::run_error_because(dorvex::last_dos_error, dorvex::concat(bank_file_name, ": held by another node"));
    }
}

void unlock_bank_scan(std::uint16_t code)
{
    runtime_checked(platform::dos_lock_region(handle(), bank_scan_lock_offset, bank_scan_lock_length, false), code);
}

bool find_or_create(std::string_view name_field)
{
    lock_bank_scan();
    seek(0);
    std::array<std::uint8_t, std::size_t{records_per_read} * bank_record_size> block{};
    std::uint32_t record = 0;
    for (;;) {
        const std::uint16_t got = runtime_checked(
            platform::dos_read_file(handle(), block.data(), static_cast<std::uint16_t>(block.size())),
            dorvex::run_error_disk_read);
        const std::uint16_t whole = got / bank_record_size;
        for (std::uint16_t i = 0; i < whole; ++i, ++record) {
            const std::uint8_t* at = block.data() + std::size_t{i} * bank_record_size;
            if (std::memcmp(at, name_field.data(), BankRecord::name.width) == 0) {
                std::copy_n(at, bank_record_size, bank_record.bytes.begin());
                bank_position = record + 1;
                hold_record(record);
                unlock_bank_scan();
                return true;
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
    hold_record(new_record);
    unlock_bank_scan(dorvex::run_error_disk_write);
    return false;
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
    // The scan lock is taken on the handle that writes: a write after its
    // machine lost the lock fails, instead of landing after another
    // machine's. The visit's own locks are confirmed under it.
    lock_bank_scan();
    confirm_record_lock();
    confirm_transfer_lock();
    write_at(bank_position - 1, bank_record);
    commit();
    unlock_bank_scan(dorvex::run_error_disk_write);
}

std::uint32_t bank_record_count() { return file_end() / bank_record_size; }

void read_bank_record_at(std::uint32_t index, BankRecord& record)
{
    seek(index * bank_record_size);
    const std::uint16_t got = runtime_checked(platform::dos_read_file(handle(), record.bytes.data(), bank_record_size),
                                              dorvex::run_error_disk_read);
    if (got != bank_record_size) {
        dorvex::run_error(dorvex::run_error_disk_read);
    }
}

void write_bank_record_at(std::uint32_t index, const BankRecord& record)
{
    write_at(index, record);
    commit();
}

void close_bank_file()
{
    runtime_checked(platform::dos_close_file(handle()), dorvex::run_error_disk_write);
    bank_handle = -1;
    release_record();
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
