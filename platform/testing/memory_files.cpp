#include "platform/testing/memory_files.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"

namespace platform {

struct MemoryFile {
    struct Lock {
        std::uint64_t owner = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;  // one past the region
        bool shared = false;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Lock> locks;
    std::uint64_t id = 0;
};

namespace {

// A fuzzer's seek far out and write must not take the machine's memory: a
// file stops growing here, as on a full disk.
constexpr std::size_t size_limit = std::size_t{16} << 20;

bool active = false;

// Keys are a drive letter, a colon and each component after a backslash, in
// upper case: "C:" is a root, "C:\PCB\USERS" a file in it.
struct Entry {
    std::shared_ptr<MemoryFile> file;  // none: a directory
};
std::map<std::string, Entry, std::less<>> entries;

char current_letter = 'C';
std::vector<std::string> current_parts;  // under the current drive's root
std::uint64_t next_owner = 1;
std::uint64_t next_file = 1;

bool recording = false;
std::vector<MemoryChange> changes;

void note(MemoryChange change)
{
    if (recording) {
        changes.push_back(std::move(change));
    }
}

std::shared_ptr<MemoryFile> new_file()
{
    auto file = std::make_shared<MemoryFile>();
    file->id = next_file++;
    return file;
}

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool drive_exists(char letter)
{
    if (letter == 'C') {
        return true;
    }
    const auto value = env_value(std::string("DOSDRIVE_") + letter);
    return value && !value->empty();
}

std::string root_key(char letter) { return std::string{letter, ':'}; }

const Entry* find(const std::string& key)
{
    if (key.size() == 2) {
        static const Entry root{};
        return drive_exists(key[0]) ? &root : nullptr;
    }
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

bool is_directory(const std::string& key)
{
    const Entry* entry = find(key);
    return entry != nullptr && !entry->file;
}

struct Resolved {
    std::uint16_t error = 0;  // 3 when the drive or a directory on the way is missing
    std::string key;
    std::string parent;
};

// As the host's resolution: "." stays, ".." goes up but never above the
// root, a name without a drive is on the current one, a relative name
// starts at the current directory. Every directory on the way must exist.
// The key is built as the name is read, with no list of its parts: every
// DOS call of a fuzz target resolves a name.
Resolved resolve(std::string_view name)
{
    char letter = current_letter;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        letter = upper_ascii(name[0]);
        name.remove_prefix(2);
    }
    if (!drive_exists(letter)) {
        return Resolved{dos_error_path_not_found, {}, {}};
    }
    constexpr std::size_t root_size = 2;
    const bool absolute = !name.empty() && is_separator(name.front());
    std::string key = root_key(letter);
    if (!absolute && letter == current_letter) {
        for (const auto& part : current_parts) {
            key += '\\';
            key += part;
        }
    }
    // The last part taken is a directory when another part follows it.
    bool directory_due = false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) {
            ++end;
        }
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (directory_due && !is_directory(key)) {
            return Resolved{dos_error_path_not_found, {}, {}};
        }
        if (part == "..") {
            if (key.size() > root_size) {
                key.resize(key.rfind('\\'));
            }
            directory_due = false;
            continue;
        }
        key += '\\';
        const std::size_t from = key.size();
        key.append(part);
        std::transform(key.begin() + static_cast<std::ptrdiff_t>(from), key.end(),
                       key.begin() + static_cast<std::ptrdiff_t>(from), upper_ascii);
        directory_due = true;
    }
    Resolved resolved;
    if (key.size() > root_size) {
        resolved.parent = key.substr(0, key.rfind('\\'));
    }
    resolved.key = std::move(key);
    return resolved;
}

// A rename's or replace's move of a directory takes everything under it.
void move_tree(const std::string& from, const std::string& to)
{
    std::vector<std::pair<std::string, Entry>> moved;
    const std::string prefix = from + "\\";
    for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.starts_with(prefix);) {
        moved.emplace_back(to + it->first.substr(from.size()), std::move(it->second));
        it = entries.erase(it);
    }
    for (auto& [key, entry] : moved) {
        entries[key] = std::move(entry);
    }
}

bool has_children(const std::string& key)
{
    const std::string prefix = key + "\\";
    const auto it = entries.lower_bound(prefix);
    return it != entries.end() && it->first.starts_with(prefix);
}

}  // namespace

namespace {

bool store_selected() { return active; }

const MemoryStore memory_calls{
    .active = store_selected,
    .open = memory_open,
    .read = memory_read,
    .write = memory_write,
    .cut = memory_cut,
    .size = memory_size,
    .close = memory_close,
    .lock = memory_lock,
    .commit = memory_commit,
    .remove = memory_delete,
    .rename = memory_rename,
    .commit_entry = memory_commit_entry,
    .entry = memory_entry,
    .list = memory_list,
    .current_drive = memory_current_drive,
    .current_directory = memory_current_directory,
    .change_directory = memory_change_directory,
};

}  // namespace

void use_memory_files(bool on)
{
    register_memory_store(memory_calls);
    active = on;
    clear_memory_files();
}

void clear_memory_files()
{
    entries.clear();
    current_letter = 'C';
    current_parts.clear();
}

bool put_memory_file(std::string_view dos_name, std::string_view bytes)
{
    MemoryHandle handle;
    if (memory_open(dos_name, true, false, handle) != 0) {
        return false;
    }
    handle.file->bytes.assign(bytes.begin(), bytes.end());
    if (!bytes.empty()) {
        note({MemoryChange::Kind::write, handle.file->id, {}, {}, 0, 0, std::string(bytes)});
    }
    memory_close(handle);
    return true;
}

bool make_memory_directory(std::string_view dos_name)
{
    const Resolved resolved = resolve(dos_name);
    if (resolved.error != 0 || resolved.parent.empty() || find(resolved.key) != nullptr) {
        return false;
    }
    entries[resolved.key] = Entry{};
    return true;
}

std::optional<std::string> memory_file(std::string_view dos_name)
{
    const Resolved resolved = resolve(dos_name);
    const Entry* entry = resolved.error == 0 ? find(resolved.key) : nullptr;
    if (entry == nullptr || !entry->file) {
        return std::nullopt;
    }
    return std::string(entry->file->bytes.begin(), entry->file->bytes.end());
}

std::uint16_t memory_open(std::string_view name, bool create, bool only_new, MemoryHandle& handle)
{
    if (name.empty()) {
        return create ? dos_error_path_not_found : dos_error_file_not_found;
    }
    const Resolved resolved = resolve(name);
    if (resolved.error != 0) {
        return resolved.error;
    }
    const Entry* entry = find(resolved.key);
    if (entry != nullptr && only_new) {
        return dos_error_file_exists;
    }
    if (entry != nullptr && !entry->file) {
        return dos_error_not_a_file;
    }
    std::shared_ptr<MemoryFile> file;
    if (entry != nullptr) {
        file = entry->file;
        if (create) {
            file->bytes.clear();
            note({MemoryChange::Kind::cut, file->id, resolved.key, {}, 0, 0, {}});
        }
    } else if (!create) {
        return dos_error_file_not_found;
    } else {
        file = new_file();
        entries[resolved.key] = Entry{file};
        note({MemoryChange::Kind::create, file->id, resolved.key, {}, 0, 0, {}});
    }
    handle = MemoryHandle{std::move(file), 0, next_owner++, false};
    return 0;
}

std::size_t memory_read(MemoryHandle& handle, std::uint8_t* buffer, std::size_t count)
{
    const auto& bytes = handle.file->bytes;
    if (handle.position >= bytes.size()) {
        return 0;
    }
    const std::size_t got = std::min<std::size_t>(count, bytes.size() - handle.position);
    std::copy_n(bytes.begin() + handle.position, got, buffer);
    handle.position += static_cast<std::uint32_t>(got);
    return got;
}

std::size_t memory_write(MemoryHandle& handle, const std::uint8_t* buffer, std::size_t count)
{
    auto& bytes = handle.file->bytes;
    if (handle.position >= size_limit) {
        return 0;
    }
    const std::size_t put = std::min<std::size_t>(count, size_limit - handle.position);
    if (bytes.size() < handle.position + put) {
        bytes.resize(handle.position + put);  // a gap before the position reads as zeros
    }
    std::copy_n(buffer, put, bytes.begin() + handle.position);
    if (recording && put > 0) {
        note({MemoryChange::Kind::write, handle.file->id, {}, {}, 0, handle.position,
              std::string(reinterpret_cast<const char*>(buffer), put)});
    }
    handle.position += static_cast<std::uint32_t>(put);
    return put;
}

bool memory_cut(MemoryHandle& handle)
{
    if (handle.position > size_limit) {
        return false;
    }
    handle.file->bytes.resize(handle.position);
    note({MemoryChange::Kind::cut, handle.file->id, {}, {}, 0, handle.position, {}});
    return true;
}

void memory_commit(const MemoryHandle& handle)
{
    if (handle.file) {
        note({MemoryChange::Kind::commit, handle.file->id, {}, {}, 0, 0, {}});
    }
}

std::uint32_t memory_size(const MemoryHandle& handle) { return static_cast<std::uint32_t>(handle.file->bytes.size()); }

void memory_close(MemoryHandle& handle)
{
    if (handle.file) {
        auto& locks = handle.file->locks;
        std::erase_if(locks, [&handle](const MemoryFile::Lock& held) { return held.owner == handle.owner; });
    }
    handle = MemoryHandle{};
}

std::uint16_t memory_lock(MemoryHandle& handle, std::uint32_t offset, std::uint32_t length, bool lock)
{
    auto& locks = handle.file->locks;
    const std::uint64_t start = offset;
    const std::uint64_t end = start + length;
    if (lock) {
        for (const auto& held : locks) {
            if (held.owner != handle.owner && held.start < end && start < held.end &&
                !(held.shared && handle.shared_locks)) {
                return dos_error_lock_violation;
            }
        }
    }
    // The handle's own locks over the region give way to the new one (or to
    // none, on an unlock), as the host's record locks do; what lies outside
    // the region stays locked.
    std::vector<MemoryFile::Lock> kept;
    for (const auto& held : locks) {
        if (held.owner != handle.owner || held.end <= start || end <= held.start) {
            kept.push_back(held);
            continue;
        }
        if (held.start < start) {
            kept.push_back({held.owner, held.start, start, held.shared});
        }
        if (end < held.end) {
            kept.push_back({held.owner, end, held.end, held.shared});
        }
    }
    if (lock) {
        kept.push_back({handle.owner, start, end, handle.shared_locks});
    }
    locks = std::move(kept);
    return 0;
}

std::uint16_t memory_delete(std::string_view name)
{
    if (name.empty()) {
        return dos_error_file_not_found;
    }
    const Resolved resolved = resolve(name);
    if (resolved.error != 0) {
        return resolved.error;
    }
    const Entry* entry = find(resolved.key);
    if (entry == nullptr) {
        return dos_error_file_not_found;
    }
    if (!entry->file) {
        return dos_error_access_denied;  // a directory
    }
    note({MemoryChange::Kind::remove, entry->file->id, resolved.key, {}, 0, 0, {}});
    entries.erase(resolved.key);
    return 0;
}

std::uint16_t memory_rename(std::string_view from, std::string_view to, bool replace)
{
    if (from.empty()) {
        return dos_error_file_not_found;
    }
    const Resolved source = resolve(from);
    if (source.error != 0) {
        return source.error;
    }
    const Resolved target = to.empty() ? Resolved{dos_error_path_not_found, {}, {}} : resolve(to);
    if (target.error != 0) {
        return target.error;
    }
    const Entry* moving = find(source.key);
    if (moving == nullptr) {
        return dos_error_file_not_found;
    }
    const Entry* replaced = find(target.key);
    if (source.key == target.key) {
        return replace ? 0 : dos_error_access_denied;
    }
    if (source.parent.empty() || target.parent.empty()) {
        return dos_error_access_denied;  // a drive's root moves nowhere
    }
    if (replaced != nullptr) {
        if (!replace) {
            return dos_error_access_denied;
        }
        if (moving->file && !replaced->file) {
            return dos_error_access_denied;
        }
        if (!moving->file && replaced->file) {
            return dos_error_path_not_found;
        }
        if (!replaced->file && has_children(target.key)) {
            return dos_error_access_denied;
        }
    }
    if (!moving->file && target.key.starts_with(source.key + "\\")) {
        return dos_error_invalid_function;  // a directory into itself
    }
    if (moving->file) {
        note({MemoryChange::Kind::rename, moving->file->id, source.key, target.key,
              replaced != nullptr && replaced->file ? replaced->file->id : 0, 0, {}});
    }
    Entry entry = *moving;
    entries.erase(source.key);
    entries[target.key] = std::move(entry);
    move_tree(source.key, target.key);
    return 0;
}

std::uint16_t memory_commit_entry(std::string_view name)
{
    if (name.empty()) {
        return dos_error_file_not_found;
    }
    const Resolved resolved = resolve(name);
    if (resolved.error == 0) {
        note({MemoryChange::Kind::commit_entry, 0, resolved.parent.empty() ? resolved.key : resolved.parent, {}, 0, 0,
              {}});
    }
    return resolved.error;
}

void record_memory_changes(bool on)
{
    recording = on;
    changes.clear();
}

const std::vector<MemoryChange>& memory_changes() { return changes; }

std::vector<MemoryImage> memory_snapshot()
{
    std::vector<MemoryImage> images;
    for (const auto& [key, entry] : entries) {
        MemoryImage image;
        image.key = key;
        image.directory = !entry.file;
        if (entry.file) {
            image.file = entry.file->id;
            image.bytes.assign(entry.file->bytes.begin(), entry.file->bytes.end());
        }
        images.push_back(std::move(image));
    }
    return images;
}

void restore_memory_files(const std::vector<MemoryImage>& images)
{
    clear_memory_files();
    // The map's order puts every folder before what it holds.
    for (const MemoryImage& image : images) {
        Entry entry;
        if (!image.directory) {
            entry.file = new_file();
            entry.file->bytes.assign(image.bytes.begin(), image.bytes.end());
        }
        entries[image.key] = std::move(entry);
    }
}

MemoryEntry memory_entry(std::string_view name)
{
    const Resolved resolved = resolve(name);
    if (resolved.error != 0) {
        return MemoryEntry::unresolved;
    }
    const Entry* entry = find(resolved.key);
    return entry == nullptr ? MemoryEntry::missing : entry->file ? MemoryEntry::file : MemoryEntry::directory;
}

std::optional<std::vector<std::string>> memory_list(std::string_view directory)
{
    const Resolved resolved = resolve(directory);
    if (resolved.error != 0 || !is_directory(resolved.key)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    const std::string prefix = resolved.key + "\\";
    for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.starts_with(prefix); ++it) {
        const std::string_view rest = std::string_view(it->first).substr(prefix.size());
        if (rest.find('\\') == std::string_view::npos) {
            names.emplace_back(rest);
        }
    }
    return names;
}

char memory_current_drive() { return current_letter; }

std::string memory_current_directory()
{
    std::string text;
    for (const auto& part : current_parts) {
        text += '\\';
        text += part;
    }
    return text.empty() ? "\\" : text;
}

bool memory_change_directory(std::string_view dos_name)
{
    if (dos_name.empty()) {
        return false;
    }
    const Resolved resolved = resolve(dos_name);
    if (resolved.error != 0 || !is_directory(resolved.key)) {
        return false;
    }
    current_letter = resolved.key[0];
    current_parts.clear();
    std::size_t at = 3;
    while (at < resolved.key.size() + 1 && resolved.key.size() > 2) {
        const std::size_t end = std::min(resolved.key.find('\\', at), resolved.key.size());
        current_parts.push_back(resolved.key.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

}  // namespace platform
