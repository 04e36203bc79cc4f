// A file store in memory behind the DOS file services, for fuzz targets:
// with it selected, DOS names resolve over a map of names to bytes instead
// of the host's directories, so a call costs no system call at all. Names
// compare ignoring ASCII case, as the host's resolution finds them; drives
// are C: and those with a DOSDRIVE_<letter> setting, each starting with an
// empty root, and the current directory is C:\ until changed. The results
// and error codes are the host files' own (a directory under a file's name
// is dos_error_not_a_file, a rename never replaces, and so on); where one
// process cannot behave as two would, the store says so: a lock that would
// wait for another handle of the same process fails at once with error 33.
//
// Real files stay the default everywhere; only use_memory_files(true)
// selects the store, and nothing in it is ever written to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/memory_store.h"

namespace platform {

// Selects the store (registering its calls with the DOS services) or the
// host's files again; either way the store starts empty.
void use_memory_files(bool on);
// Empties the store: every drive back to an empty root, C:\ current.
void clear_memory_files();
// Writes a whole file, and makes a directory, by DOS name (set-up for
// fuzzers and tests); false when the name does not resolve.
bool put_memory_file(std::string_view dos_name, std::string_view bytes);
bool make_memory_directory(std::string_view dos_name);
// A file's bytes as they stand, nullopt when there is no such file.
std::optional<std::string> memory_file(std::string_view dos_name);

// What the DOS services call when the store is selected (through
// memory_store.h's MemoryStore). Error results are DOS codes, 0 for
// success.

// Open (create false) or create (true; only_new refuses an existing file).
std::uint16_t memory_open(std::string_view name, bool create, bool only_new, MemoryHandle& handle);
std::size_t memory_read(MemoryHandle& handle, std::uint8_t* buffer, std::size_t count);
// A short count means the store's size limit was reached (a full disk).
std::size_t memory_write(MemoryHandle& handle, const std::uint8_t* buffer, std::size_t count);
bool memory_cut(MemoryHandle& handle);  // the file's size becomes the position
std::uint32_t memory_size(const MemoryHandle& handle);
void memory_close(MemoryHandle& handle);
std::uint16_t memory_lock(MemoryHandle& handle, std::uint32_t offset, std::uint32_t length, bool lock);
std::uint16_t memory_delete(std::string_view name);
// Both names resolved as a rename resolves them; replace takes an existing
// target's place, otherwise an existing target is error 5.
std::uint16_t memory_rename(std::string_view from, std::string_view to, bool replace);
std::uint16_t memory_commit_entry(std::string_view name);
// What a name is, for find-first.
MemoryEntry memory_entry(std::string_view name);
// The names in a directory (an empty name: the current one); nullopt when
// it is no directory.
std::optional<std::vector<std::string>> memory_list(std::string_view directory);

// A file's data reaching the disk (DOS commit file, fsync): nothing to do
// in memory, but a recorded change (below).
void memory_commit(const MemoryHandle& handle);

// Power-cut studies: with recording on, every change the store makes is
// kept in order, so that a test can build the states a disk may be left in
// when the machine loses power at any point (what was written since a
// file's last commit may be lost, a name made or moved since its folder's
// last commit undone). Files are known by an identity of their own, which
// a rename keeps.
struct MemoryChange {
    enum class Kind : std::uint8_t { write, cut, commit, create, remove, rename, commit_entry };
    Kind kind = Kind::write;
    std::uint64_t file = 0;       // the file changed, created, removed or renamed
    std::string key;              // its name as the store keys it ("C:\PCB\USERS"); a folder's for commit_entry
    std::string to_key;           // rename: the new name
    std::uint64_t replaced = 0;   // rename: the file the new name held before, 0 for none
    std::uint32_t offset = 0;     // write: where; cut: the new size
    std::string bytes;            // write: what
};
// Starts (emptying the record) or stops recording.
void record_memory_changes(bool on);
const std::vector<MemoryChange>& memory_changes();

// Everything in the store by key (folders without bytes), with the files'
// identities; and a store put back from such a list (new identities).
struct MemoryImage {
    std::string key;
    bool directory = false;
    std::uint64_t file = 0;
    std::string bytes;
};
std::vector<MemoryImage> memory_snapshot();
void restore_memory_files(const std::vector<MemoryImage>& images);

char memory_current_drive();
std::string memory_current_directory();
bool memory_change_directory(std::string_view dos_name);

}  // namespace platform
