#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/dos/memory_store.h"
#include "platform/line/serial_line.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// DOS 5 unless a test asks for another version.
std::uint8_t major_version = 5;
std::uint8_t last_mode = 0;  // AL of the last open, for tests

// Handles 0 to 4 are the standard devices (CON, AUX, PRN), which the door
// never reaches through these services.
constexpr std::uint16_t first_file_handle = 5;

struct OpenFile {
    int fd = -1;
    std::string name;           // the DOS name it was opened under
    std::uint8_t access = 0;    // dos_access_read, _write or _read_write
    bool regular = true;        // a regular file: a short read is its end
    MemoryHandle memory;        // a file of the memory store instead of fd
};

bool in_use(const OpenFile& file) { return file.fd >= 0 || file.memory.file != nullptr; }

struct Fault {
    DosCall call = DosCall::open;
    std::uint16_t error = 0;
    int times = 0;
    std::string name_part;
    int after = 0;  // matching calls let through first
};

std::array<OpenFile, dos_handle_count> open_files{};
std::vector<Fault> faults;
std::array<int, static_cast<std::size_t>(DosCall::count_)> call_counts{};
std::uint16_t short_write_limit = 0;
int short_writes_left = 0;
std::string short_write_name;
int host_interruptions_left = 0;
int host_short_transfers_left = 0;

DosResult done(std::uint16_t ax) { return DosResult{false, ax}; }

DosResult failed(std::uint16_t error) { return DosResult{true, error}; }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool contains_ignoring_case(std::string_view text, std::string_view part)
{
    if (part.size() > text.size()) {
        return false;
    }
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && upper_ascii(text[at + i]) == upper_ascii(part[i])) {
            ++i;
        }
        if (i == part.size()) {
            return true;
        }
    }
    return false;
}

// The host's error behind the last call that failed or wrote short; 0 when
// the last call went through.
int last_host_errno = 0;

void count_call(DosCall call)
{
    serial_lines_overdue();  // the caller's text does not wait long behind file work
    ++call_counts[static_cast<std::size_t>(call)];
    last_host_errno = 0;
}

// The injected error due for this call, if any; using it uses up one time.
std::optional<std::uint16_t> injected_error(DosCall call, std::string_view name, std::string_view other_name = {})
{
    for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
        if (fault->call != call) {
            continue;
        }
        if (!fault->name_part.empty() && !contains_ignoring_case(name, fault->name_part) &&
            !contains_ignoring_case(other_name, fault->name_part)) {
            continue;
        }
        if (fault->after > 0) {
            --fault->after;
            continue;
        }
        const std::uint16_t error = fault->error;
        if (--fault->times <= 0) {
            faults.erase(fault);
        }
        return error;
    }
    return std::nullopt;
}

OpenFile* open_file(std::uint16_t handle)
{
    if (handle < first_file_handle || handle >= dos_handle_count || !in_use(open_files[handle])) {
        return nullptr;
    }
    return &open_files[handle];
}

// Every service starts here: the call is counted, and a fault a test asked
// for on this call and name is taken.
std::optional<std::uint16_t> start_call(DosCall call, std::string_view name, std::string_view other_name = {})
{
    count_call(call);
    return injected_error(call, name, other_name);
}

// What a service on a handle asks of it beyond being open.
enum class HandleUse : std::uint8_t { any, reading, writing };

struct HandleCall {
    OpenFile* file = nullptr;  // null when the call is refused
    DosResult refused;
};

// A service on a handle starts here: a handle not open is error 6 before
// any fault (which names the handle's file) is looked at; a read of a
// write-only handle, or a write of a read-only one, is error 5.
HandleCall start_handle_call(DosCall call, std::uint16_t handle, HandleUse use = HandleUse::any)
{
    count_call(call);
    OpenFile* file = open_file(handle);
    if (file == nullptr) {
        return {nullptr, failed(dos_error_invalid_handle)};
    }
    if (const auto error = injected_error(call, file->name)) {
        return {nullptr, failed(*error)};
    }
    if ((use == HandleUse::reading && file->access == dos_access_write) ||
        (use == HandleUse::writing && file->access == dos_access_read)) {
        return {nullptr, failed(dos_error_access_denied)};
    }
    return {file, {}};
}

std::optional<std::uint16_t> free_handle()
{
    for (std::uint16_t handle = first_file_handle; handle < dos_handle_count; ++handle) {
        if (!in_use(open_files[handle])) {
            return handle;
        }
    }
    return std::nullopt;
}

bool parent_is_directory(const std::string& host)
{
    std::error_code error;
    return fs::is_directory(fs::path(host).parent_path(), error);
}

// A network file system that lost its server, or the locks of a handle:
// what DOS's network redirector called an unexpected network error.
bool network_failure(int err)
{
    switch (err) {
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ESTALE:
    case EBADFD:
        return true;
    default:
        return false;
    }
}

// errno to the DOS code of the same failure.
std::uint16_t dos_error_for(int err, DosCall call, const std::string& host = {})
{
    last_host_errno = err;
    if (network_failure(err)) {
        return dos_error_network;
    }
    switch (err) {
    case ENOENT:
        return host.empty() || parent_is_directory(host) ? dos_error_file_not_found : dos_error_path_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return dos_error_path_not_found;
    case EMFILE:
    case ENFILE:
        return dos_error_too_many_open_files;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
        return dos_error_access_denied;
    case EBADF:
        return dos_error_invalid_handle;
    case ENOMEM:
        return dos_error_not_enough_memory;
    case EXDEV:
        return dos_error_not_same_device;
    case ENXIO:
    case ENODEV:
        return dos_error_drive_not_ready;
    case ESPIPE:
        return dos_error_seek;
    case EBUSY:
    case ETXTBSY:
        return dos_error_sharing_violation;
    case EAGAIN:
    case EDEADLK:
        return dos_error_lock_violation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return dos_error_disk_full;
    case EINVAL:
        return dos_error_invalid_function;
    case EIO:
        return call == DosCall::read    ? dos_error_read_fault
               : call == DosCall::write ? dos_error_write_fault
                                        : dos_error_general_failure;
    default:
        return dos_error_general_failure;
    }
}

// The host's read and write, where tests may interrupt them or cut them short.
// The faults a test asked for: false for an interrupted call (errno EINTR);
// otherwise count may come back cut to one byte.
bool host_transfer_allowed(std::size_t& count)
{
    if (host_interruptions_left > 0) {
        --host_interruptions_left;
        errno = EINTR;
        return false;
    }
    if (host_short_transfers_left > 0 && count > 1) {
        --host_short_transfers_left;
        count = 1;
    }
    return true;
}

ssize_t host_read(int fd, std::uint8_t* buffer, std::size_t count)
{
    return host_transfer_allowed(count) ? ::read(fd, buffer, count) : -1;
}

ssize_t host_write(int fd, const std::uint8_t* buffer, std::size_t count)
{
    return host_transfer_allowed(count) ? ::write(fd, buffer, count) : -1;
}

int host_open(const std::string& path, int flags, mode_t permissions = 0)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool exists_on_host(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The name's host path, or the DOS error that says why there is none.
struct Resolved {
    std::string path;
    std::uint16_t error = 0;
};

Resolved resolve(std::string_view name)
{
    if (name.empty()) {
        return Resolved{{}, dos_error_file_not_found};
    }
    const auto host = host_path(name);
    if (host && !host->directory_exists) {
        // A directory on a network file system that lost its server cannot
        // be looked into: a network error, which may pass, not a missing
        // directory, which the DOS layer does not try again.
        struct stat info {};
        if (::stat(fs::path(host->path).parent_path().c_str(), &info) != 0 && network_failure(errno)) {
            last_host_errno = errno;
            return Resolved{{}, dos_error_network};
        }
    }
    if (!host || !host->directory_exists) {
        return Resolved{{}, dos_error_path_not_found};
    }
    return Resolved{host->path, 0};
}

// Data files are regular files only: a FIFO, a device or a directory under
// a board file's name would hang the first read or feed it for ever, so it
// is refused at once. The descriptor was opened non-blocking (opening a
// FIFO would otherwise wait for its other end); a regular file gets its
// blocking mode back. False (descriptor closed) for anything else.
bool only_regular(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return true;
}

// After a failed open: false when the name is there but is no regular file.
bool is_regular_or_missing(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

// A board file is written only under its own name: a symbolic link there
// (planted by whoever may write the folder) would send the door's bytes,
// and a created file's mode, to a file outside the board. Such an open
// fails with O_NOFOLLOW's ELOOP; the name is a link whatever it points at
// (a file, a directory, nothing).
bool is_link(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

DosResult take_handle(std::uint16_t handle, int fd, std::string_view name, std::uint8_t access)
{
    struct stat info {};
    const bool regular = ::fstat(fd, &info) != 0 || S_ISREG(info.st_mode);
    open_files[handle] = OpenFile{fd, std::string(name), access, regular, {}};
    return done(handle);
}

// The handle for a file of the memory store that memory_open just filled
// in, or its error.
DosResult take_memory_handle(std::uint16_t handle, std::uint16_t error, std::string_view name, std::uint8_t access)
{
    OpenFile& file = open_files[handle];
    if (error != 0) {
        file = OpenFile{};
        return failed(error);
    }
    file.name = name;
    file.access = access;
    file.regular = true;
    file.memory.shared_locks = access == dos_access_read;
    return done(handle);
}

// Splits a DOS name into the part before its last component and that
// component: "C:\PCB\*.DAT" gives "C:\PCB\" and "*.DAT".
std::pair<std::string_view, std::string_view> split_last_component(std::string_view name)
{
    std::size_t start = (name.size() >= 2 && name[1] == ':') ? 2 : 0;
    for (std::size_t i = start; i < name.size(); ++i) {
        if (name[i] == '\\' || name[i] == '/') {
            start = i + 1;
        }
    }
    return {name.substr(0, start), name.substr(start)};
}

// One part of a name (before or after the dot) against the same part of a
// pattern, as DOS compares them: "?" takes any character or none at the
// part's end, "*" takes the rest of the part, letters ignore case.
bool part_matches(std::string_view pattern, std::string_view part)
{
    std::size_t at = 0;
    for (const char p : pattern) {
        if (p == '*') {
            return true;
        }
        if (at == part.size()) {
            if (p != '?') {
                return false;
            }
            continue;
        }
        if (p != '?' && upper_ascii(p) != upper_ascii(part[at])) {
            return false;
        }
        ++at;
    }
    return at == part.size();
}

// Name and extension split at the last dot; a name without a dot has an
// empty extension, so "*" alone matches only names without one, as on DOS,
// and "*.*" matches every name.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {name, {}};
    }
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool name_matches(std::string_view pattern, std::string_view name)
{
    const auto [pattern_base, pattern_extension] = split_extension(pattern);
    const auto [base, extension] = split_extension(name);
    return part_matches(pattern_base, base) && part_matches(pattern_extension, extension);
}

constexpr std::uint16_t attribute_volume_label = 0x08;
constexpr std::uint16_t attribute_directory = 0x10;

bool entry_wanted(const fs::path& path, std::uint16_t attributes)
{
    std::error_code error;
    const bool directory = fs::is_directory(path, error);
    return !directory || (attributes & attribute_directory) != 0;
}

// Find-first over the memory store, as over the host's directories.
bool memory_find(std::string_view pattern, std::string_view directory_part, std::string_view last,
                 std::uint16_t attributes)
{
    const bool directories = (attributes & attribute_directory) != 0;
    if (last.find_first_of("?*") == std::string_view::npos) {
        const MemoryEntry entry = memory_store().entry(pattern);
        return entry == MemoryEntry::file || (entry == MemoryEntry::directory && directories);
    }
    const auto names = memory_store().list(directory_part);
    if (!names) {
        return false;
    }
    return std::any_of(names->begin(), names->end(), [&](const std::string& name) {
        if (!name_matches(last, name)) {
            return false;
        }
        // The directory part ends in a separator or a drive's colon, or is empty.
        return directories || memory_store().entry(std::string(directory_part) + name) == MemoryEntry::file;
    });
}

}  // namespace

std::uint8_t dos_major_version() { return major_version; }

void set_test_dos_version(std::uint8_t major) { major_version = major; }

std::uint8_t last_open_mode() { return last_mode; }

std::string host_error_text()
{
    if (last_host_errno == 0) {
        return {};
    }
    return std::strerror(last_host_errno);  // NOLINT(concurrency-mt-unsafe): the door's one thread
}

DosResult dos_open_file(std::string_view name, std::uint8_t mode)
{
    last_mode = mode;
    if (const auto error = start_call(DosCall::open, name)) {
        return failed(*error);
    }
    // The sharing bits (70h) and the inheritance bit (80h) take nothing on
    // the host: deny-none is what every node asks for, and no lock is taken
    // by opening.
    const std::uint8_t access = mode & 0x07;
    const bool follow_link = access == dos_access_read && (mode & dos_open_no_link) == 0;
    if (access > dos_access_read_write) {
        return failed(dos_error_invalid_access_code);
    }
    const auto handle = free_handle();
    if (!handle) {
        return failed(dos_error_too_many_open_files);
    }
    if (memory_files_active()) {
        return take_memory_handle(*handle, memory_store().open(name, false, false, open_files[*handle].memory), name,
                                  access);
    }
    const Resolved resolved = resolve(name);
    if (resolved.error != 0) {
        return failed(resolved.error);
    }
    // Reading follows links (a sysop may link a display file in); writing
    // does not.
    const int flags = (access == dos_access_read    ? O_RDONLY
                       : access == dos_access_write ? O_WRONLY
                                                    : O_RDWR) |
                      (follow_link ? 0 : O_NOFOLLOW);
    // Close-on-exec: a shell the sysop starts must not inherit the handle,
    // or its region locks would outlive the handle's close.
    const int fd = host_open(resolved.path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP && !follow_link && is_link(resolved.path)) {
            last_host_errno = err;
            return failed(dos_error_not_a_file);
        }
        if (!is_regular_or_missing(resolved.path)) {
            return failed(dos_error_not_a_file);  // a FIFO without a reader, a device that is not there
        }
        return failed(dos_error_for(err, DosCall::open, resolved.path));
    }
    if (!only_regular(fd)) {
        return failed(dos_error_not_a_file);
    }
    return take_handle(*handle, fd, name, access);
}

namespace {

DosResult create_file(std::string_view name, std::uint16_t attributes, bool only_new)
{
    if (const auto error = start_call(DosCall::create, name)) {
        return failed(*error);
    }
    if ((attributes & (attribute_volume_label | attribute_directory)) != 0) {
        return failed(dos_error_access_denied);
    }
    const auto handle = free_handle();
    if (!handle) {
        return failed(dos_error_too_many_open_files);
    }
    if (memory_files_active()) {
        return take_memory_handle(*handle, memory_store().open(name, true, only_new, open_files[*handle].memory), name,
                                  dos_access_read_write);
    }
    Resolved resolved = resolve(name);
    if (resolved.error == dos_error_file_not_found) {
        resolved.error = dos_error_path_not_found;  // an empty name has no directory to create in
    }
    if (resolved.error != 0) {
        return failed(resolved.error);
    }
    // The read-only attribute (01h) makes a read-only file; the handle is
    // read-write all the same, as on DOS.
    const mode_t permissions = (attributes & 0x01) != 0 ? 0444 : 0666;
    const int fd = host_open(resolved.path,
                             O_RDWR | O_CREAT | (only_new ? O_EXCL : O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                                 O_NONBLOCK,
                             permissions);
    if (fd < 0) {
        const int err = errno;
        if (only_new && err == EEXIST) {
            return failed(dos_error_file_exists);  // a link there too: it is never followed
        }
        if (err == ELOOP && is_link(resolved.path)) {
            last_host_errno = err;
            return failed(dos_error_not_a_file);
        }
        if (!is_regular_or_missing(resolved.path)) {
            return failed(dos_error_not_a_file);  // a directory, a FIFO without a reader
        }
        return failed(dos_error_for(err, DosCall::create, resolved.path));
    }
    if (!only_regular(fd)) {
        return failed(dos_error_not_a_file);
    }
    return take_handle(*handle, fd, name, dos_access_read_write);
}

}  // namespace

DosResult dos_create_file(std::string_view name, std::uint16_t attributes)
{
    return create_file(name, attributes, false);
}

DosResult dos_create_new_file(std::string_view name, std::uint16_t attributes)
{
    return create_file(name, attributes, true);
}

DosResult dos_read_file(std::uint16_t handle, void* buffer, std::uint16_t count)
{
    const HandleCall started = start_handle_call(DosCall::read, handle, HandleUse::reading);
    if (started.file == nullptr) {
        return started.refused;
    }
    OpenFile* file = started.file;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (file->memory.file) {
        return done(static_cast<std::uint16_t>(memory_store().read(file->memory, bytes, count)));
    }
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = host_read(file->fd, bytes + total, count - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (total > 0) {
                break;  // the bytes read count; the error comes back on the next call
            }
            return failed(dos_error_for(errno, DosCall::read));
        }
        if (got == 0) {
            break;  // the end of the file
        }
        total += static_cast<std::size_t>(got);
        if (!file->regular) {
            break;  // a device gives what it has
        }
    }
    return done(static_cast<std::uint16_t>(total));
}

DosResult dos_write_file(std::uint16_t handle, const void* buffer, std::uint16_t count)
{
    const HandleCall started = start_handle_call(DosCall::write, handle, HandleUse::writing);
    if (started.file == nullptr) {
        return started.refused;
    }
    OpenFile* file = started.file;
    if (file->memory.file && count == 0) {
        if (!memory_store().cut(file->memory)) {
            last_host_errno = ENOSPC;
            return failed(dos_error_disk_full);
        }
        return done(0);
    }
    if (count == 0) {
        // DOS sets the file's size to the current position: shorter or longer.
        const off_t here = ::lseek(file->fd, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(file->fd, here) != 0) {
            return failed(dos_error_for(errno, DosCall::write));
        }
        return done(0);
    }
    std::size_t wanted = count;
    if (short_writes_left > 0 && (short_write_name.empty() || contains_ignoring_case(file->name, short_write_name))) {
        --short_writes_left;
        wanted = std::min<std::size_t>(wanted, short_write_limit);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (file->memory.file) {
        const std::size_t put = memory_store().write(file->memory, bytes, wanted);
        if (put < wanted && wanted == count) {
            last_host_errno = ENOSPC;  // the store's size limit, as a full disk
        }
        return done(static_cast<std::uint16_t>(put));
    }
    std::size_t total = 0;
    while (total < wanted) {
        const ssize_t put = host_write(file->fd, bytes + total, wanted - total);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A full disk is a short count without an error, as on DOS.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || total > 0) {
                last_host_errno = errno;
                break;
            }
            return failed(dos_error_for(errno, DosCall::write));
        }
        if (put == 0) {
            break;
        }
        total += static_cast<std::size_t>(put);
    }
    return done(static_cast<std::uint16_t>(total));
}

DosResult dos_close_file(std::uint16_t handle)
{
    const HandleCall started = start_handle_call(DosCall::close, handle);
    if (started.file == nullptr) {
        return started.refused;
    }
    OpenFile* file = started.file;
    if (file->memory.file) {
        memory_store().close(file->memory);
        *file = OpenFile{};
        return done(0);
    }
    // The descriptor is gone after close even when it reports an error, so
    // EINTR is not retried.
    const int result = ::close(file->fd);
    const int err = errno;
    *file = OpenFile{};
    if (result != 0 && err != EINTR) {
        return failed(dos_error_for(err, DosCall::close));
    }
    return done(0);
}

DosResult dos_seek_file(std::uint16_t handle, std::int32_t offset, std::uint8_t method, std::uint32_t& position)
{
    const HandleCall started = start_handle_call(DosCall::seek, handle);
    if (started.file == nullptr) {
        return started.refused;
    }
    OpenFile* file = started.file;
    std::int64_t base = 0;
    if (method == 1) {
        base = file->memory.file ? file->memory.position : ::lseek(file->fd, 0, SEEK_CUR);
    } else if (method == 2 && file->memory.file) {
        base = memory_store().size(file->memory);
    } else if (method == 2) {
        struct stat info {};
        base = ::fstat(file->fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
    } else if (method != 0) {
        return failed(dos_error_invalid_function);
    }
    if (base < 0) {
        return failed(dos_error_for(errno, DosCall::seek));
    }
    // DOS would take a position before the start (or past 4 GB) and fail
    // only on the next read or write; it is refused here, where it happens.
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(UINT32_MAX)) {
        return failed(dos_error_seek);
    }
    if (file->memory.file) {
        file->memory.position = static_cast<std::uint32_t>(target);
    } else if (::lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        return failed(dos_error_for(errno, DosCall::seek));
    }
    position = static_cast<std::uint32_t>(target);
    return done(static_cast<std::uint16_t>(position & 0xFFFF));
}

DosResult dos_delete_file(std::string_view name)
{
    if (const auto error = start_call(DosCall::remove, name)) {
        return failed(*error);
    }
    if (memory_files_active()) {
        const std::uint16_t error = memory_store().remove(name);
        return error != 0 ? failed(error) : done(0);
    }
    const Resolved resolved = resolve(name);
    if (resolved.error != 0) {
        return failed(resolved.error);
    }
    if (::unlink(resolved.path.c_str()) != 0) {
        return failed(dos_error_for(errno, DosCall::remove, resolved.path));
    }
    return done(0);
}

namespace {

// The host paths of a rename's two names, or the DOS error that stops it
// first (a missing target directory is "path not found", as DOS has it).
struct RenamePaths {
    std::uint16_t error = 0;
    std::string source;
    std::string target;
};

RenamePaths rename_paths(std::string_view from, std::string_view to)
{
    if (const auto error = start_call(DosCall::rename, from, to)) {
        return {*error, {}, {}};
    }
    if (memory_files_active()) {
        return {};
    }
    const Resolved source = resolve(from);
    if (source.error != 0) {
        return {source.error, {}, {}};
    }
    const Resolved target = resolve(to);
    if (target.error != 0) {
        return {target.error == dos_error_file_not_found ? dos_error_path_not_found : target.error, {}, {}};
    }
    return {0, source.path, target.path};
}

}  // namespace

DosResult dos_rename_file(std::string_view from, std::string_view to)
{
    const RenamePaths paths = rename_paths(from, to);
    if (paths.error != 0) {
        return failed(paths.error);
    }
    if (memory_files_active()) {
        const std::uint16_t error = memory_store().rename(from, to, false);
        return error != 0 ? failed(error) : done(0);
    }
    const Resolved source{paths.source};
    const Resolved target{paths.target};
    if (!exists_on_host(source.path)) {
        return failed(dos_error_file_not_found);
    }
    // DOS never renames over an existing file.
    if (exists_on_host(target.path)) {
        return failed(dos_error_access_denied);
    }
    if (::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without the no-replace flag: the check above
            // stands in for it.
            err = std::rename(source.path.c_str(), target.path.c_str()) == 0 ? 0 : errno;
        }
        if (err != 0) {
            return failed(dos_error_for(err, DosCall::rename, source.path));
        }
    }
    return done(0);
}

bool dos_find_first(std::string_view pattern, std::uint16_t attributes)
{
    if (start_call(DosCall::find, pattern)) {
        return false;
    }
    // No volume labels on the host: a search for labels alone finds none.
    if (attributes == attribute_volume_label) {
        return false;
    }
    const auto [directory_part, last] = split_last_component(pattern);
    if (last.empty() || last == "." || last == "..") {
        return false;
    }
    if (memory_files_active()) {
        return memory_find(pattern, directory_part, last, attributes);
    }
    if (last.find_first_of("?*") == std::string_view::npos) {
        const Resolved resolved = resolve(pattern);
        return resolved.error == 0 && exists_on_host(resolved.path) && entry_wanted(resolved.path, attributes);
    }
    const auto directory = host_path(directory_part);
    if (!directory || !directory->directory_exists) {
        return false;
    }
    std::error_code error;
    fs::directory_iterator entries(directory->path, error);
    if (error) {
        return false;
    }
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return false;
        }
        if (name_matches(last, entries->path().filename().string()) && entry_wanted(entries->path(), attributes)) {
            return true;
        }
    }
    return false;
}

namespace {

DosResult set_lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool lock, bool wait)
{
    const HandleCall started = start_handle_call(DosCall::lock, handle);
    if (started.file == nullptr) {
        return started.refused;
    }
    OpenFile* file = started.file;
    // A length of 0 would mean "to the end of the file and beyond" to the
    // host; to DOS it is no region at all.
    if (length == 0) {
        return done(0);
    }
    if (file->memory.file) {
        // One process holds every handle of the store: a conflict could
        // never end, so a wait fails at once as a plain lock does.
        const std::uint16_t error = memory_store().lock(file->memory, offset, length, lock);
        return error != 0 ? failed(error) : done(0);
    }
    // Open-file-description locks belong to the handle, not to the process:
    // two handles conflict as two nodes do, and a handle's close lets go.
    // A read-only handle cannot hold a write lock on the host; it takes a
    // shared one, which still keeps every writer's lock out.
    struct flock region {};
    region.l_type = !lock ? F_UNLCK : file->access == dos_access_read ? F_RDLCK : F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    region.l_pid = 0;
    int result = 0;
    do {
        result = ::fcntl(file->fd, F_OFD_SETLK, &region);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && wait && (errno == EACCES || errno == EAGAIN)) {
        // Another node holds it and the door waits: what it queued for the
        // caller goes out first, as before any wait.
        serial_lines_before_wait();
        do {
            result = ::fcntl(file->fd, F_OFD_SETLKW, &region);
        } while (result != 0 && errno == EINTR);
    }
    if (result != 0) {
        return failed(errno == EACCES ? dos_error_lock_violation : dos_error_for(errno, DosCall::lock));
    }
    return done(0);
}

}  // namespace

DosResult dos_lock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool lock)
{
    return set_lock(handle, offset, length, lock, false);
}

DosResult dos_lock_region_wait(std::uint16_t handle, std::uint32_t offset, std::uint32_t length)
{
    return set_lock(handle, offset, length, true, true);
}

DosResult dos_commit_file(std::uint16_t handle)
{
    const HandleCall started = start_handle_call(DosCall::commit, handle);
    if (started.file == nullptr) {
        return started.refused;
    }
    OpenFile* file = started.file;
    if (file->memory.file) {
        memory_store().commit(file->memory);  // nothing to keep, but power-cut studies record it
        return done(0);
    }
    if (!file->regular) {
        return done(0);  // a device has nothing to keep
    }
    int result = 0;
    do {
        result = ::fsync(file->fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return failed(dos_error_for(errno, DosCall::write));
    }
    return done(0);
}

DosResult dos_commit_entry(std::string_view name)
{
    if (const auto error = start_call(DosCall::commit, name)) {
        return failed(*error);
    }
    if (memory_files_active()) {
        const std::uint16_t error = memory_store().commit_entry(name);
        return error != 0 ? failed(error) : done(0);
    }
    const Resolved resolved = resolve(name);
    if (resolved.error != 0) {
        return failed(resolved.error);
    }
    const std::string directory = fs::path(resolved.path).parent_path().string();
    const int fd = host_open(directory.empty() ? std::string(".") : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failed(dos_error_for(errno, DosCall::write, directory));
    }
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (result != 0) {
        return failed(dos_error_for(err, DosCall::write));
    }
    return done(0);
}

DosResult dos_replace_file(std::string_view from, std::string_view to)
{
    const RenamePaths paths = rename_paths(from, to);
    if (paths.error != 0) {
        return failed(paths.error);
    }
    if (memory_files_active()) {
        const std::uint16_t error = memory_store().rename(from, to, true);
        return error != 0 ? failed(error) : done(0);
    }
    const Resolved source{paths.source};
    const Resolved target{paths.target};
    // The file renamed is the one the door wrote under from's name: opened
    // without following a link, its mode set on that handle, and found
    // under to's name afterwards.
    const int fd = host_open(source.path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP && is_link(source.path)) {
            last_host_errno = err;
            return failed(dos_error_not_a_file);
        }
        return failed(dos_error_for(err, DosCall::rename, source.path));
    }
    struct stat written {};
    if (::fstat(fd, &written) != 0 || !S_ISREG(written.st_mode)) {
        ::close(fd);
        return failed(dos_error_not_a_file);
    }
    // The new file keeps the permissions of the one it replaces, so that the
    // board's other programs may still write it as before; a link in its
    // place is replaced, and lends nothing.
    struct stat replaced {};
    if (::lstat(target.path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        (void)::fchmod(fd, replaced.st_mode & 07777);
    }
    if (std::rename(source.path.c_str(), target.path.c_str()) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(dos_error_for(err, DosCall::rename, source.path));
    }
    struct stat placed {};
    const bool ours = ::lstat(target.path.c_str(), &placed) == 0 && placed.st_dev == written.st_dev &&
                      placed.st_ino == written.st_ino;
    ::close(fd);
    if (!ours) {
        return failed(dos_error_access_denied);  // another file was put under from's name meanwhile
    }
    return done(0);
}

void inject_dos_error(DosCall call, std::uint16_t error, int times, std::string_view name_part, int after)
{
    if (times > 0) {
        faults.push_back(Fault{call, error, times, std::string(name_part), after});
    }
}

void inject_short_write(std::uint16_t max_bytes, int times, std::string_view name_part)
{
    short_write_limit = max_bytes;
    short_writes_left = times;
    short_write_name = name_part;
}

void inject_host_interruptions(int times) { host_interruptions_left = times; }

void inject_host_short_transfers(int times) { host_short_transfers_left = times; }

void clear_dos_faults()
{
    faults.clear();
    short_writes_left = 0;
    short_write_limit = 0;
    short_write_name.clear();
    host_interruptions_left = 0;
    host_short_transfers_left = 0;
}

int dos_call_count(DosCall call)
{
    const auto index = static_cast<std::size_t>(call);
    return index < call_counts.size() ? call_counts[index] : 0;
}

void reset_dos_files()
{
    major_version = 5;
    last_mode = 0;
    for (OpenFile& file : open_files) {
        if (file.fd >= 0) {
            ::close(file.fd);
        }
        if (file.memory.file) {
            memory_store().close(file.memory);
        }
        file = OpenFile{};
    }
    clear_dos_faults();
    call_counts.fill(0);
}

namespace {
const MemoryStore* registered_store = nullptr;
}  // namespace

void register_memory_store(const MemoryStore& store) { registered_store = &store; }

bool memory_files_active() { return registered_store != nullptr && registered_store->active(); }

const MemoryStore& memory_store() { return *registered_store; }

}  // namespace platform
