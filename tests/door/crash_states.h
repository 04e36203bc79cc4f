// The states a disk may be left in when the machine loses power, built from
// the changes the memory file store recorded (the method of the
// crash-consistency studies: record every write, commit, create, rename and
// remove, then enumerate what a POSIX file system may keep at each point).
//
// At each point of the record: everything committed so far is kept; of the
// writes to a file since its last commit, any subset may be lost, each
// write in sector-sized pieces (512 bytes, aligned in the file), so that a
// write across sectors may land in part; a name created, removed or moved
// since its folder's last commit may be undone, the folder's changes kept
// in order up to any point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/memory_files.h"

namespace crash_test {

inline constexpr std::size_t sector_size = 512;

// A disk as the store holds it: folders and files by the store's keys.
struct DiskState {
    std::set<std::string> folders;
    std::map<std::string, std::string> files;

    [[nodiscard]] std::string serialized() const;
    // The file under a key ending in name ("\\USERS"), or nullptr.
    [[nodiscard]] const std::string* file_ending(const std::string& name) const;
};

DiskState state_of(const std::vector<platform::MemoryImage>& images);
// The memory store emptied and filled with the state.
void load(const DiskState& state);

struct CrashStates {
    std::vector<DiskState> states;  // distinct, in the order first met
    std::size_t points = 0;         // places in the record a power cut can fall
    std::size_t produced = 0;       // states the points give, counted with repeats
    bool sampled = false;           // some points had more than the limit, and a sample was taken
};

// Every state a power cut may leave, from start (all of it on the disk) and
// the changes recorded after it. Only files whose keys end in one of the
// watched names lose writes or names; every change to the others is kept
// (the caller log, $door.err, which the checks do not read). A point with
// more than per_point_limit states gives a sample of that many, drawn with
// a fixed seed.
CrashStates enumerate(const std::vector<platform::MemoryImage>& start,
                      const std::vector<platform::MemoryChange>& changes, const std::vector<std::string>& watched,
                      std::size_t per_point_limit, std::uint32_t seed);

// The state with every change kept: where the record ends.
DiskState after_all(const std::vector<platform::MemoryImage>& start, const std::vector<platform::MemoryChange>& changes);

// One sequence of changes made of two runs from the same disk, each kept in
// its order, mixed as the seed chooses; the first first_before changes of
// `first` come before any of `second`'s. The second's files are matched to
// the first's by their keys in the start states; files the second created
// stay its own.
std::vector<platform::MemoryChange> interleave(const std::vector<platform::MemoryImage>& first_start,
                                               const std::vector<platform::MemoryChange>& first,
                                               const std::vector<platform::MemoryImage>& second_start,
                                               const std::vector<platform::MemoryChange>& second,
                                               std::size_t first_before, std::uint32_t seed);

}  // namespace crash_test
