#include "kit/door/record_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kit/support/dos_calls.h"
#include "kit/util/bounded_string.h"
#include "kit/util/numbers.h"
#include "platform/dos/dos_files.h"

namespace dorvex {

namespace {

constexpr std::uint32_t scan_lock_length = 1;
constexpr std::size_t largest_read = 65535;  // one DOS read

using detail::HeldLock;

[[noreturn]] void fail(std::uint16_t code, std::uint16_t dos_error, std::string_view name, std::string_view cause,
                       const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    detail::throw_file_error(code, dos_error, name, cause, file, line);
}

// The result's AX, or the failure thrown.
std::uint16_t checked(const platform::DosResult& result, std::uint16_t code, std::string_view name,
                      const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    if (result.carry) {
        fail(code, result.ax, name, dos_failure_cause(result.ax), file, line);
    }
    return result.ax;
}

[[noreturn]] void beyond_end(std::string_view name, std::uint32_t index, std::uint32_t count)
{
    throw std::out_of_range(concat(name, ": record ", int32_text(static_cast<std::int32_t>(index)),
                                   " is beyond the end (", int32_text(static_cast<std::int32_t>(count)),
                                   " records)"));
}

}  // namespace

void detail::throw_file_error(std::uint16_t code, std::uint16_t dos_error, std::string_view name,
                              std::string_view cause, const char* file, unsigned line)
{
    RunError error = run_error_at(code, file, line);
    error.detail = concat(name, ": ", cause);
    throw DoorFileError(std::move(error), dos_error, std::string(name));
}

std::uint16_t detail::open_or_create(std::string_view name, std::uint8_t access)
{
    platform::DosResult opened = platform::dos_open_file(name, access);
    if (opened.carry && opened.ax == platform::dos_error_file_not_found) {
        // Created only when no other node created it meanwhile: a plain
        // create would empty a file another node had just begun.
        const platform::DosResult created = platform::dos_create_new_file(name, 0);
        if (!created.carry) {
            checked(platform::dos_close_file(created.ax), run_error_disk_write, name);
            checked(platform::dos_commit_entry(name), run_error_disk_write, name);
        } else if (created.ax != platform::dos_error_file_exists) {
            checked(created, run_error_disk_write, name);
        }
        opened = platform::dos_open_file(name, access);
    }
    return checked(opened, run_error_disk_read, name);
}

detail::HeldLock::~HeldLock() { (void)platform::dos_lock_region(handle_, offset_, length_, false); }

DoorFileError::DoorFileError(RunError error, std::uint16_t dos_error_code, std::string file_name)
    : RunError(std::move(error)), dos_error(dos_error_code), file(std::move(file_name))
{
}

SharedRecords::SharedRecords(std::string_view name, std::size_t record_size) : name_(name), record_size_(record_size)
{
    if (record_size_ < 1 || record_size_ > largest_read) {
        throw std::invalid_argument(concat(name, ": a record is 1 to 65535 bytes"));
    }
    write_handle_ = detail::open_or_create(name_, platform::dos_access_read_write);
    const platform::DosResult opened = platform::dos_open_file(name_, platform::dos_access_read);
    if (opened.carry) {
        (void)platform::dos_close_file(write_handle_);
        checked(opened, run_error_disk_read, name_);
    }
    read_handle_ = opened.ax;
}

SharedRecords::~SharedRecords()
{
    (void)platform::dos_close_file(read_handle_);
    (void)platform::dos_close_file(write_handle_);
}

std::uint32_t SharedRecords::offset_of(std::uint32_t index) const
{
    const std::uint64_t offset = std::uint64_t{index} * record_size_;
    if (offset + record_size_ > record_scan_lock_offset) {
        throw std::out_of_range(concat(name_, ": record ", int32_text(static_cast<std::int32_t>(index)),
                                       " lies beyond the largest file DOS can address"));
    }
    return static_cast<std::uint32_t>(offset);
}

void SharedRecords::check_size(std::size_t size) const
{
    if (size != record_size_) {
        throw std::invalid_argument(concat(name_, ": a record of this file is ",
                                           int32_text(static_cast<std::int32_t>(record_size_)), " bytes"));
    }
}

void SharedRecords::lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length)
{
    // Waits as an open does for a file another node holds (RETRY_COUNT
    // attempts of about a second each), then gives up.
    if (!dos_lock(static_cast<std::int16_t>(handle), name_, offset, length)) {
        fail(run_error_disk_read, last_dos_error, name_, "held by another node");
    }
}

std::uint32_t SharedRecords::count()
{
    std::uint32_t end = 0;
    checked(platform::dos_seek_file(read_handle_, 0, 2, end), run_error_disk_read, name_);
    return static_cast<std::uint32_t>(end / record_size_);
}

void SharedRecords::read_at(std::uint16_t handle, std::uint32_t index, Bytes record)
{
    std::uint32_t position = 0;
    checked(platform::dos_seek_file(handle, static_cast<std::int32_t>(offset_of(index)), 0, position),
            run_error_disk_read, name_);
    const std::uint16_t got = checked(
        platform::dos_read_file(handle, record.data(), static_cast<std::uint16_t>(record_size_)), run_error_disk_read,
        name_);
    if (got != record_size_) {
        beyond_end(name_, index, count());
    }
}

void SharedRecords::write_at(std::uint32_t index, ConstBytes record)
{
    std::uint32_t position = 0;
    checked(platform::dos_seek_file(write_handle_, static_cast<std::int32_t>(offset_of(index)), 0, position),
            run_error_disk_write, name_);
    const auto size = static_cast<std::uint16_t>(record_size_);
    const std::uint16_t written =
        checked(platform::dos_write_file(write_handle_, record.data(), size), run_error_disk_write, name_);
    if (written != size) {
        fail(run_error_disk_write, 0, name_, short_write_cause(written, size));
    }
    checked(platform::dos_commit_file(write_handle_), run_error_disk_write, name_);
}

void SharedRecords::read(std::uint32_t index, Bytes record)
{
    check_size(record.size());
    const std::uint32_t offset = offset_of(index);
    lock(read_handle_, offset, static_cast<std::uint32_t>(record_size_));
    const HeldLock held(read_handle_, offset, static_cast<std::uint32_t>(record_size_));
    read_at(read_handle_, index, record);
}

void SharedRecords::write(std::uint32_t index, ConstBytes record)
{
    check_size(record.size());
    update(index, [this, record](Bytes bytes) { std::copy_n(record.begin(), record_size_, bytes.begin()); });
}

void SharedRecords::update(std::uint32_t index, const std::function<void(Bytes)>& change)
{
    const std::uint32_t offset = offset_of(index);
    lock(write_handle_, offset, static_cast<std::uint32_t>(record_size_));
    const HeldLock held(write_handle_, offset, static_cast<std::uint32_t>(record_size_));
    std::vector<std::uint8_t> bytes(record_size_);
    read_at(write_handle_, index, bytes);
    change(bytes);
    write_at(index, bytes);
}

std::uint32_t SharedRecords::append(ConstBytes record)
{
    check_size(record.size());
    lock(write_handle_, record_scan_lock_offset, scan_lock_length);
    const HeldLock held(write_handle_, record_scan_lock_offset, scan_lock_length);
    // At the real end of the file now, under the lock; a part record at
    // the end (a write cut short) is written over, as it holds nothing.
    const std::uint32_t index = count();
    write_at(index, record);
    return index;
}

std::optional<std::uint32_t> SharedRecords::scan(const std::function<bool(ConstBytes)>& match)
{
    const std::size_t per_read = largest_read / record_size_;
    std::vector<std::uint8_t> block(per_read * record_size_);
    std::uint32_t position = 0;
    checked(platform::dos_seek_file(read_handle_, 0, 0, position), run_error_disk_read, name_);
    for (std::uint32_t index = 0;;) {
        const std::uint16_t got = checked(
            platform::dos_read_file(read_handle_, block.data(), static_cast<std::uint16_t>(block.size())),
            run_error_disk_read, name_);
        const std::size_t whole = got / record_size_;
        for (std::size_t i = 0; i < whole; ++i, ++index) {
            if (match(ConstBytes(block).subspan(i * record_size_, record_size_))) {
                return index;
            }
        }
        if (got < block.size()) {
            return std::nullopt;
        }
    }
}

std::optional<std::uint32_t> SharedRecords::find(const std::function<bool(ConstBytes)>& match)
{
    lock(write_handle_, record_scan_lock_offset, scan_lock_length);
    const HeldLock held(write_handle_, record_scan_lock_offset, scan_lock_length);
    return scan(match);
}

std::vector<std::uint8_t> SharedRecords::read_all()
{
    lock(write_handle_, record_scan_lock_offset, scan_lock_length);
    const HeldLock held(write_handle_, record_scan_lock_offset, scan_lock_length);
    std::vector<std::uint8_t> all;
    (void)scan([&all](ConstBytes record) {
        all.insert(all.end(), record.begin(), record.end());
        return false;
    });
    return all;
}

std::uint32_t SharedRecords::find_or_append(const std::function<bool(ConstBytes)>& match, ConstBytes fresh)
{
    check_size(fresh.size());
    lock(write_handle_, record_scan_lock_offset, scan_lock_length);
    const HeldLock held(write_handle_, record_scan_lock_offset, scan_lock_length);
    if (const std::optional<std::uint32_t> found = scan(match)) {
        return *found;
    }
    const std::uint32_t index = count();
    write_at(index, fresh);
    return index;
}

}  // namespace dorvex
