// A door's own data file, shared by every node of the board as safely as
// the bank's: a flat file of fixed-size records with no header. Appending
// and searching take the file's scan lock, so two nodes adding a record at
// the same moment each get one of their own; reading a record takes a
// shared lock on it and changing one an exclusive lock, so a node never
// reads half of another's write nor writes over a change it has not seen.
// Every write reaches the disk before the call returns. Locks belong to
// the open file and go with it, also when the door dies.
//
// Failures are thrown as DoorFileError; uncaught, one ends the visit
// through the kit's run-time error exit, which tells the sysop the file and
// the cause. A record index beyond the end of the file is std::out_of_range
// (the run-time range error, uncaught).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/util/program_end.h"

namespace dorvex {

// A DOS call on a door's file failed. Also a RunError (code 100 for a
// read, 101 for a write), so that one nobody catches ends in "Runtime
// error" with what() as the sysop's detail line.
struct DoorFileError : RunError, std::exception {
    // The error as the failed call raises it: the run-time error with its
    // detail, the DOS code, the file.
    DoorFileError(RunError error, std::uint16_t dos_error_code, std::string file_name);
    // The file and the cause ("VOTES.DAT: ACCESS DENIED (Permission denied)").
    [[nodiscard]] const char* what() const noexcept override { return detail.c_str(); }

    std::uint16_t dos_error = 0;  // the DOS error (platform/dos/dos_files.h), 0 for a short read or write
    std::string file;
};

namespace detail {
// Throws the DoorFileError of a failed call on a door's file: code is the
// run-time error (100 read, 101 write), dos_error the DOS error or 0.
[[noreturn]] void throw_file_error(std::uint16_t code, std::uint16_t dos_error, std::string_view name,
                                   std::string_view cause, const char* file = __builtin_FILE(),
                                   unsigned line = __builtin_LINE());
// A handle on the file opened with access, the file created empty first
// when it does not exist (and no other node created it meanwhile).
std::uint16_t open_or_create(std::string_view name, std::uint8_t access);

// A lock on a region of an open file, let go however its holder's block ends.
class HeldLock {
public:
    HeldLock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length)
        : handle_(handle), offset_(offset), length_(length)
    {
    }
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    std::uint16_t handle_;
    std::uint32_t offset_;
    std::uint32_t length_;
};
}  // namespace detail

// The scan lock: one byte near the top of DOS's 32-bit offsets, which no
// file of records reaches, so that it never meets a record's lock.
inline constexpr std::uint32_t record_scan_lock_offset = 0xFFFFFFFE;

// The byte-level file: records are spans of record_size bytes.
class SharedRecords {
public:
    using Bytes = std::span<std::uint8_t>;
    using ConstBytes = std::span<const std::uint8_t>;

    // Opens the file (a DOS name: relative to the door's directory, or
    // C:\...), creating it empty when it does not exist. record_size is 1
    // to 65535 bytes (std::invalid_argument otherwise), and every record
    // handed in must be that long.
    SharedRecords(std::string_view name, std::size_t record_size);
    ~SharedRecords();
    SharedRecords(const SharedRecords&) = delete;
    SharedRecords& operator=(const SharedRecords&) = delete;

    // The file's name as it was opened.
    [[nodiscard]] const std::string& name() const { return name_; }
    // Bytes a record.
    [[nodiscard]] std::size_t record_size() const { return record_size_; }

    // The number of whole records in the file now; a part record at its end
    // (a write cut short) does not count.
    std::uint32_t count();
    // Record index (from 0) into record, under a shared lock on it.
    void read(std::uint32_t index, Bytes record);
    // Writes the record at index under an exclusive lock on it.
    void write(std::uint32_t index, ConstBytes record);
    // Reads the record, lets change alter it, and writes it back, all under
    // one exclusive lock on it: two nodes changing one record at once each
    // see the other's change.
    void update(std::uint32_t index, const std::function<void(Bytes)>& change);
    // Appends the record under the scan lock; its index.
    std::uint32_t append(ConstBytes record);
    // The first record for which match is true, under the scan lock.
    std::optional<std::uint32_t> find(const std::function<bool(ConstBytes)>& match);
    // find, and when nothing matches, fresh appended; all under one hold of
    // the scan lock, so that two nodes never append the same record twice.
    std::uint32_t find_or_append(const std::function<bool(ConstBytes)>& match, ConstBytes fresh);
    // Every whole record, in order, read under the scan lock.
    std::vector<std::uint8_t> read_all();

    // The file's two handles: reads go through the read-only one, whose
    // locks are shared; writes and the exclusive locks through the other.
    [[nodiscard]] std::uint16_t read_handle() const { return read_handle_; }
    // The read-write handle, whose locks are exclusive.
    [[nodiscard]] std::uint16_t write_handle() const { return write_handle_; }

private:
    friend class RecordJournal;

    void lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
    void check_size(std::size_t size) const;
    void read_at(std::uint16_t handle, std::uint32_t index, Bytes record);
    void write_at(std::uint32_t index, ConstBytes record);
    std::optional<std::uint32_t> scan(const std::function<bool(ConstBytes)>& match);
    std::uint32_t offset_of(std::uint32_t index) const;

    std::string name_;
    std::size_t record_size_;
    std::uint16_t read_handle_ = 0;
    std::uint16_t write_handle_ = 0;
};

// A file of records of one type: a ByteImage<N> (kit/util/byte_image.h),
// or any type whose bytes member is a std::array of N bytes, each record
// exactly N bytes in the file.
template <typename Record>
class RecordFile {
public:
    static constexpr std::size_t record_size = sizeof(Record{}.bytes);

    // Opens the file, creating it empty when it does not exist.
    explicit RecordFile(std::string_view name) : file_(name, record_size) {}

    // The file's name as it was opened.
    [[nodiscard]] const std::string& name() const { return file_.name(); }
    // The number of whole records.
    std::uint32_t count() { return file_.count(); }
    // Record index (from 0).
    Record read(std::uint32_t index)
    {
        Record record;
        file_.read(index, record.bytes);
        return record;
    }
    // Writes the record at index, which must be in the file.
    void write(std::uint32_t index, const Record& record) { file_.write(index, record.bytes); }
    // Changes the record in one step under its lock: change gets it as it is
    // on the disk and alters it; the result is written back.
    void update(std::uint32_t index, const std::function<void(Record&)>& change)
    {
        file_.update(index, [&change](SharedRecords::Bytes bytes) {
            Record record;
            std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
            change(record);
            std::copy(record.bytes.begin(), record.bytes.end(), bytes.begin());
        });
    }
    // Appends a record; its index.
    std::uint32_t append(const Record& record) { return file_.append(record.bytes); }
    // The first record that match accepts.
    std::optional<std::uint32_t> find(const std::function<bool(const Record&)>& match)
    {
        return file_.find(bytes_match(match));
    }
    // The first record that match accepts, fresh appended when none does.
    std::uint32_t find_or_append(const std::function<bool(const Record&)>& match, const Record& fresh)
    {
        return file_.find_or_append(bytes_match(match), fresh.bytes);
    }

    // Every whole record, in order.
    std::vector<Record> read_all()
    {
        const std::vector<std::uint8_t> bytes = file_.read_all();
        std::vector<Record> records(bytes.size() / record_size);
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * record_size), record_size,
                        records[i].bytes.begin());
        }
        return records;
    }

    // The byte-level file, for changes of several records together
    // (kit/door/record_journal.h).
    SharedRecords& records() { return file_; }

private:
    static std::function<bool(SharedRecords::ConstBytes)> bytes_match(const std::function<bool(const Record&)>& match)
    {
        return [&match](SharedRecords::ConstBytes bytes) {
            Record record;
            std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
            return match(record);
        };
    }

    SharedRecords file_;
};

}  // namespace dorvex
