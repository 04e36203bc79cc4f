// The DOS file services (INT 21h) on host files. Each call answers as DOS
// would: carry clear and AX the result, or carry set and AX the DOS error
// code (the dos_error_ names below), mapped from errno. Names are DOS names,
// resolved by dos_paths.h.
//
// Handles are numbered as DOS numbers them: 0 to 4 belong to the standard
// devices, files get the lowest free handle from 5 up, and a process has 20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct DosResult {
    bool carry = false;     // set on failure
    std::uint16_t ax = 0;   // the result, or the DOS error code
};

// The DOS error codes the services answer with, DOS's own numbers.
inline constexpr std::uint16_t dos_error_invalid_function = 1;
inline constexpr std::uint16_t dos_error_file_not_found = 2;
inline constexpr std::uint16_t dos_error_path_not_found = 3;
inline constexpr std::uint16_t dos_error_too_many_open_files = 4;
inline constexpr std::uint16_t dos_error_access_denied = 5;
inline constexpr std::uint16_t dos_error_invalid_handle = 6;
inline constexpr std::uint16_t dos_error_not_enough_memory = 8;
inline constexpr std::uint16_t dos_error_invalid_access_code = 12;
inline constexpr std::uint16_t dos_error_not_same_device = 17;
inline constexpr std::uint16_t dos_error_drive_not_ready = 21;
inline constexpr std::uint16_t dos_error_seek = 25;
inline constexpr std::uint16_t dos_error_write_fault = 29;
inline constexpr std::uint16_t dos_error_read_fault = 30;
inline constexpr std::uint16_t dos_error_general_failure = 31;
inline constexpr std::uint16_t dos_error_sharing_violation = 32;
inline constexpr std::uint16_t dos_error_lock_violation = 33;
inline constexpr std::uint16_t dos_error_disk_full = 39;
// "Unexpected network error": a network file system lost its server
// (ENOTCONN, ETIMEDOUT, ESTALE, ...), or the locks a handle held (GlusterFS
// with strict locks answers EBADFD on such a handle from then on).
inline constexpr std::uint16_t dos_error_network = 59;
inline constexpr std::uint16_t dos_error_file_exists = 80;

inline constexpr std::uint8_t dos_access_read = 0;
inline constexpr std::uint8_t dos_access_write = 1;
inline constexpr std::uint8_t dos_access_read_write = 2;
inline constexpr std::uint8_t dos_share_deny_none = 0x40;
// The host's own use of the open mode's reserved bit 3: a read too does not
// follow a link. For the records the door also writes back (PCBOARD.SYS,
// USERS, the bank), which a link could fill from any file the door may read.
inline constexpr std::uint8_t dos_open_no_link = 0x08;
inline constexpr std::uint16_t dos_handle_count = 20;
// The host's own error code for a name that is there but is no regular file
// (a FIFO, a device, a directory): outside DOS's range, never retried.
inline constexpr std::uint16_t dos_error_not_a_file = 0x100;

// INT 21h function 30h: the major version in AL. The host answers 5, so
// opens carry the deny-none sharing bits. Deny-none takes no lock: other
// nodes open the same files at the same time.
std::uint8_t dos_major_version();

// Open and create take regular files only (dos_error_not_a_file otherwise).
// An open for writing and a create never follow a symbolic link in the
// name's last place: a link there is dos_error_not_a_file too, and nothing
// it points at is touched. An open for reading follows it, unless the mode
// holds dos_open_no_link.
DosResult dos_open_file(std::string_view name, std::uint8_t mode);          // 3Dh, AL = mode
DosResult dos_create_file(std::string_view name, std::uint16_t attributes); // 3Ch
// 5Bh: creates the file only when it does not exist yet (error 80 when it
// does), so two processes creating it at once cannot empty each other's.
DosResult dos_create_new_file(std::string_view name, std::uint16_t attributes);
DosResult dos_read_file(std::uint16_t handle, void* buffer, std::uint16_t count);         // 3Fh
DosResult dos_write_file(std::uint16_t handle, const void* buffer, std::uint16_t count);  // 40h; 0 bytes cuts the file here
DosResult dos_close_file(std::uint16_t handle);                               // 3Eh
// 42h: method 0 from the start, 1 from the current position, 2 from the end.
// The new position, DX:AX, is stored in position. A position before the
// start of the file (or past 4 GB) is refused with error 25 and the handle
// stays where it was; a method above 2 is error 1.
DosResult dos_seek_file(std::uint16_t handle, std::int32_t offset, std::uint8_t method,
                        std::uint32_t& position);
DosResult dos_delete_file(std::string_view name);                             // 41h
DosResult dos_rename_file(std::string_view from, std::string_view to);        // 56h
// 4Eh: true when a directory entry matches the name (wildcards ? and * in
// its last part) and the attribute mask (10h takes in directories).
bool dos_find_first(std::string_view pattern, std::uint16_t attributes);
// 5Ch: lock (true) or unlock a region. Fails at once with error 33 when
// another handle or process holds it.
DosResult dos_lock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool lock);
// The host's own addition: an exclusive lock on the region that waits until
// it is granted. Locks belong to the handle and go with its close or the
// process's end, so none can outlive a crashed door.
DosResult dos_lock_region_wait(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);

// 68h, commit file: the handle's data and size reach the disk (fsync)
// before the call returns.
DosResult dos_commit_file(std::uint16_t handle);
// The host's own addition: the directory entry of a name just created or
// renamed reaches the disk (fsync of the directory that holds it).
DosResult dos_commit_entry(std::string_view name);
// The host's own addition: from takes to's place in one step, replacing a
// file already there (rename(2)), so a reader sees either the old file
// whole or the new one whole. Both names must be in the same directory's
// file system. The new file takes the permissions of the one it replaces,
// set on a handle of from opened without following a link (a link under
// from's name is dos_error_not_a_file); a link under to's name is replaced
// itself. dos_rename_file keeps DOS's refusal to replace.
DosResult dos_replace_file(std::string_view from, std::string_view to);
// The host's reason for the last call that failed or wrote short ("No space
// left on device"), empty when it went through or the fault was a test's.
std::string host_error_text();

// Test faults: Linux cannot make a sharing violation, a locked region, a full
// disk or a failing read on demand, so tests ask for them here.
enum class DosCall : std::uint8_t { open, create, read, write, close, seek, remove, rename, find, lock, commit, count_ };
// The next `times` calls of `call` fail with `error`. With a name_part, only
// calls whose file name (for a handle: the name it was opened under)
// contains it, ignoring case; with after, the first `after` such calls go
// through first.
void inject_dos_error(DosCall call, std::uint16_t error, int times = 1, std::string_view name_part = {},
                      int after = 0);
// The next `times` writes write at most max_bytes and report no error, as
// DOS does on a full disk. With a name_part, only writes to files whose
// name contains it.
void inject_short_write(std::uint16_t max_bytes, int times = 1, std::string_view name_part = {});
// The host's own system calls under the services: the next `times` reads or
// writes of a file are interrupted by a signal before moving anything
// (EINTR), or move at most one byte. The services retry both, so callers
// never see them.
void inject_host_interruptions(int times);
void inject_host_short_transfers(int times);
void clear_dos_faults();
// A test's DOS version (5 after a reset), and AL of the last open.
void set_test_dos_version(std::uint8_t major);
std::uint8_t last_open_mode();
// Calls that reached the DOS services since the last reset.
int dos_call_count(DosCall call);
// Closes every handle and clears faults and counts (test set-up).
void reset_dos_files();

}  // namespace platform
