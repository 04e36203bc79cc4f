// The DOS services' second store: a file store in memory (the test
// support's, platform/testing/memory_files.h, which fuzz targets and
// power-cut tests select) puts its calls here, so that the shipped library
// holds none of it. With no store registered, or the registered one not
// selected, DOS names are the host's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MemoryFile;  // the store's own
struct MemoryHandle {
    std::shared_ptr<MemoryFile> file;
    std::uint32_t position = 0;
    std::uint64_t owner = 0;   // whose locks are whose
    bool shared_locks = false; // a read-only handle's locks let other readers in
};

// What a name is, for find-first: unresolved when its drive or a directory
// on the way is missing.
enum class MemoryEntry : std::uint8_t { unresolved, missing, file, directory };

// The store's calls, each as memory_files.h describes its memory_...
// function. Error results are DOS codes, 0 for success.
struct MemoryStore {
    bool (*active)();
    std::uint16_t (*open)(std::string_view name, bool create, bool only_new, MemoryHandle& handle);
    std::size_t (*read)(MemoryHandle& handle, std::uint8_t* buffer, std::size_t count);
    std::size_t (*write)(MemoryHandle& handle, const std::uint8_t* buffer, std::size_t count);
    bool (*cut)(MemoryHandle& handle);
    std::uint32_t (*size)(const MemoryHandle& handle);
    void (*close)(MemoryHandle& handle);
    std::uint16_t (*lock)(MemoryHandle& handle, std::uint32_t offset, std::uint32_t length, bool lock);
    void (*commit)(const MemoryHandle& handle);
    std::uint16_t (*remove)(std::string_view name);
    std::uint16_t (*rename)(std::string_view from, std::string_view to, bool replace);
    std::uint16_t (*commit_entry)(std::string_view name);
    MemoryEntry (*entry)(std::string_view name);
    std::optional<std::vector<std::string>> (*list)(std::string_view directory);
    char (*current_drive)();
    std::string (*current_directory)();
    bool (*change_directory)(std::string_view dos_name);
};

// The store registers itself when first selected and stays registered, so
// that handles still open in it close through it.
void register_memory_store(const MemoryStore& store);
// True while the registered store is selected.
bool memory_files_active();
// The registered store: only while it is selected or a handle of it is open.
const MemoryStore& memory_store();

}  // namespace platform
