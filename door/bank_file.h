// KAYSTASH.DAT, the bank: a flat file of 64-byte records with no header, in
// the order in which callers first used the bank. A new caller's record is
// appended; records are never removed or reordered.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/byte_image.h"
#include "kit/util/program_end.h"
#include "platform/dos/dos_files.h"

namespace kaystash {

inline constexpr std::uint16_t bank_record_size = 64;
inline constexpr std::string_view bank_file_name = "KAYSTASH.DAT";

// The lock every node and the sysop's tool take while they scan the bank or
// append to it. A visit holds its caller's record locked for the whole
// visit, so the scan lock cannot cover the file: it is one byte of its own
// near the top of DOS's 32-bit offsets, which no bank of 64-byte records
// ever reaches, and so never meets a record lock. (The byte before the last:
// a region's offset plus its length must still fit in 32 bits.)
inline constexpr std::uint32_t bank_scan_lock_offset = 0xFFFFFFFE;
inline constexpr std::uint32_t bank_scan_lock_length = 1;

// name: the caller's name byte for byte as in PCBOARD.SYS's 25-character
// field; balance: K bytes in the bank, signed 32-bit; bytes 29 to 63 are
// reserved, zero when created and rewritten as read.
struct BankRecord : dorvex::ByteImage<bank_record_size> {
    static constexpr dorvex::TextField name{0, 25};
    static constexpr dorvex::DwordField balance_field{25};
    static constexpr std::size_t reserved_offset = 29;

    [[nodiscard]] std::int32_t balance() const { return int32(balance_field); }
    void set_balance(std::int32_t value) { set_int32(balance_field, value); }
};

// The open bank file, the caller's record and its position: the number of
// the record last read or appended, plus one.
extern std::int16_t bank_handle;
extern BankRecord bank_record;
extern std::uint32_t bank_position;

// Opens the bank for reading and writing in DOS's default sharing mode,
// creating it empty when it does not exist yet.
void open_bank_file();
enum class BankVisit : std::uint8_t { found, created, in_use };

// Positions on the caller's record, appending a new one at the end of the
// file when there is none. While it scans and appends it holds the scan
// lock exclusive, so that nodes creating records at the same moment never
// write over each other. The record is then held: an exclusive lock on its
// 64 bytes, kept until release_bank_record (after the closing has written
// USERS), so that one caller is in the bank on one node at a time and the
// sysop's adjust is refused meanwhile. in_use: another node holds the
// record (its number in bank_position), which is not read.
BankVisit find_or_create(std::string_view name_field);
// Waits for the record find_or_create found held by another node, up to
// record_wait_ms, saying so on the local screen: true once it is held here
// (and read again), false when it stays held or the caller goes meanwhile.
// transfer_pending tells whether a transfer of a record is pending.
bool wait_for_record(std::string_view caller, bool (*transfer_pending)(std::uint32_t index));
// How long wait_for_record waits for a record another node holds: while a
// transfer of that record is pending, as long as a closing can take (its
// hang-up, taking the modem off hook, RETRY_COUNT attempts at USERS);
// otherwise the other node's caller is still in the bank, and the wait is
// short.
std::uint32_t record_wait_ms(bool transfer_pending);
// Writes the record back at its own position and commits it to the disk,
// through the handle that holds the record's lock, after confirming that
// the visit's locks still hold.
void write_bank_record();
// The visit's lock on its caller's record, locked again: on a network file
// system a machine cut off from its server loses its locks there, and a
// handle that held one answers with an error from then on (GlusterFS with
// strict locks). A lock found lost ends the visit through the run-time
// error before anything is written.
void confirm_record_lock();
// Closes the bank; the caller's record stays held.
void close_bank_file();
// Lets the caller's record go.
void release_bank_record();
// On the way out of a fatal error: the bank's handles closed, whatever
// they hold, and nothing written.
void drop_bank_file();
// A handle of its own on the bank, holding record index locked exclusive;
// -1 when another process (or another handle of this one) holds it. Any
// other failure of the lock is the run-time error. unlock_record closes it.
std::int16_t try_lock_record(std::uint32_t index);
void unlock_record(std::int16_t handle);
// The scan lock, exclusive, for a read and write of a record outside a
// visit (settling a transfer). A node or the tool holding it is waited for
// RETRY_COUNT times; held longer, the visit ends with the run-time error.
void lock_bank_scan();
// A failure is the run-time error with the given code.
void unlock_bank_scan(std::uint16_t code = dorvex::run_error_disk_read);
// The number of whole records in the open bank file.
std::uint32_t bank_record_count();
// Record index (from 0) of the open bank file, read into record.
void read_bank_record_at(std::uint32_t index, BankRecord& record);
// Writes record at index and commits it to the disk.
void write_bank_record_at(std::uint32_t index, const BankRecord& record);

// The bank's files are the language runtime's: a failing DOS call is a
// run-time error with the given code, reported by the exit hook, the sysop
// told the file (name), the operation and the cause beside the classic
// "Runtime error: N". The result's AX otherwise.
std::uint16_t runtime_checked(const platform::DosResult& result, std::uint16_t code, std::string_view operation,
                              std::string_view name = bank_file_name, const char* file = __builtin_FILE(),
                              unsigned line = __builtin_LINE());
// A write of count bytes that wrote only written: the run-time error 101,
// naming the file and the cause (a full disk, a size limit).
[[noreturn]] void short_write_error(std::string_view name, std::uint16_t written, std::uint16_t count,
                                    const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// Opens a file of the bank's for reading and writing, creating it empty
// first when it does not exist (and then committing its directory entry,
// so that a file the bank relies on cannot vanish with a power cut).
std::uint16_t open_runtime_file(std::string_view name);

void init_bank_file();

}  // namespace kaystash
