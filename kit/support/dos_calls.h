// The kit's layer over the DOS file services. Files are opened with the
// deny-none sharing mode, because other nodes of the board hold the same
// files; opening and reading are retried; every failed call is reported as
// one line on dos_error_file (the local screen, or the debug file) followed
// by a three-second wait; each handle remembers the name it was opened
// under. The layer reports and retries but never ends the program: its
// callers decide what is fatal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

struct TextFile;

// The register block of the last DOS call, in this order. AX holds the
// result (a handle, a count, the low word of a position) or -1 after a
// reported failure; CX the count a read or write asked for; DX the high
// word of a position after a seek. Bit 0 of flags is the carry.
struct DosRegisters {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t bp = 0;
    std::uint16_t si = 0;
    std::uint16_t di = 0;
    std::uint16_t ds = 0;
    std::uint16_t es = 0;
    std::uint16_t flags = 0;
};

enum DosOperation : std::uint8_t {
    dos_op_open = 0,
    dos_op_creat = 1,
    dos_op_close = 2,
    dos_op_times = 3,
    dos_op_read = 4,
    dos_op_write = 5,
    dos_op_rseek = 6,
    dos_op_lseek = 7,
    dos_op_lock = 8,
    dos_op_unlck = 9,
};

inline constexpr std::array<std::string_view, 10> dos_operation_names = {
    "OPEN", "CREAT", "CLOSE", "TIMES", "READ", "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};

// Handles 2 to 10 have their names recorded.
inline constexpr std::int16_t first_named_handle = 2;
inline constexpr std::int16_t last_named_handle = 10;

extern DosRegisters dos_regs;
extern std::uint16_t last_dos_error;
extern BoundedString<64> dos_file_name;
extern std::array<BoundedString<64>, last_named_handle - first_named_handle + 1> handle_names;
extern bool short_write;
extern std::int16_t retry_count;
// RETRY_COUNT is taken from 1 to this many attempts.
inline constexpr std::int16_t retry_count_limit = 30;
extern TextFile* dos_error_file;
extern bool debug_switch;

// The name recorded for a handle, or nullptr outside 2..10.
BoundedString<64>* handle_name(std::int16_t handle);

// After a DOS call: a failure is reported as the DOS error line on
// dos_error_file, AX set to -1, and three seconds waited.
void report_dos_error(DosOperation operation);
// The name a DOS error code goes by in the DOS error line ("ACCESS DENIED",
// "32" for one without a name).
std::string dos_error_text(std::uint16_t code);
// For the sysop's detail lines: why the last DOS call failed, in the DOS
// error's name and the host's own words when it has them, as in
// "ACCESS DENIED (Read-only file system)".
std::string dos_failure_cause(std::uint16_t code);
// Why the last write came up short without an error, which on DOS means a
// full disk: "N of M bytes written (No space left on device)".
std::string short_write_cause(std::uint16_t written, std::uint16_t count);

// Opens the file deny-none in the access mode given, retrying retry_count
// times; the handle, or -1.
std::int16_t dos_open(std::string_view name, std::uint8_t mode);
// Creates the file (or empties it); the handle, or -1 after the error line.
std::int16_t dos_create(std::string_view name);
// DOS create new file (function 5Bh): the file is made only when the name
// is free (no file and no link there), else -1, reported as a failed create.
std::int16_t dos_create_new(std::string_view name);
// Bytes read (0 at the end of the file), or -1.
std::int32_t dos_read(std::int16_t handle, void* buffer, std::uint16_t count);
// Writes count bytes; short_write tells when fewer went (a full disk).
void dos_write(std::int16_t handle, const void* buffer, std::uint16_t count);
// Closes the handle.
void dos_close(std::int16_t handle);
// Deletes the file, without a report when it is not there.
void dos_delete(std::string_view name);
// DOS rename (function 56h), one attempt, not reported; true on success.
bool dos_rename(std::string_view from, std::string_view to);
// True when a file or directory of that name is there.
bool dos_exists(std::string_view name);
// DOS commit file (function 68h): what was written reaches the disk. A
// failure is reported as a failed write and gives false.
bool dos_commit(std::int16_t handle);
// The directory entry of a name just created or renamed reaches the disk;
// reported as a failed write, false on failure.
bool dos_commit_entry(std::string_view name);
// from replaces to in one step (another process sees the old file or the
// new one, never a part); one attempt, not reported; true on success.
bool dos_replace(std::string_view from, std::string_view to);
// An exclusive lock on a region, tried retry_count times like an open. Each
// attempt waits up to a second for a node that holds the region briefly;
// a refusal after that is reported under LOCK and waited on as any failed
// call. The name is the file's, for the error line. False when every
// attempt failed (last_dos_error holds the DOS error).
bool dos_lock(std::int16_t handle, std::string_view name, std::uint32_t offset, std::uint32_t length);
// Moves the handle to offset (method 0 from the start, 1 from here, 2 from the
// end); dos_position gives where.
void dos_seek(std::int16_t handle, std::int32_t offset, std::uint8_t method);
// dos_seek to record times size.
void dos_seek_record(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method);
// The position the last seek reached (DX:AX).
std::int32_t dos_position();
// Moves the handle to the end of a text file's data: onto its Ctrl-Z, if its
// last 128-byte block has one.
void dos_seek_text_end(std::int16_t handle);
// Waits ms milliseconds on the clock, giving up the time slice meanwhile.
void delay_ms(std::int32_t ms);

// Start-up of the layer: first the debug switch, then the retry count.
// Writes a line of savestr's to dos_error_file, when there is one;
// init_debug_switch installs it as heap_warning_hook.
void report_heap_warning(std::string_view line);
// The debug switch from VEXDEBUG, and savestr's warning hook (init_units runs
// it).
void init_debug_switch();
// The retry count from RETRY_COUNT (init_units runs it).
void init_retry_count();

}  // namespace dorvex
