#include "kit/support/dos_calls.h"

#include "kit/support/text_file.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"
#include "kit/util/text.h"
#include "platform/host/clock.h"
#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"

namespace dorvex {

DosRegisters dos_regs;
std::uint16_t last_dos_error = 0;
BoundedString<64> dos_file_name;
std::array<BoundedString<64>, last_named_handle - first_named_handle + 1> handle_names;
bool short_write = false;
std::int16_t retry_count = 5;
TextFile* dos_error_file = &std_output;
bool debug_switch = false;

namespace {

constexpr std::uint16_t carry_flag = 0x0001;
constexpr std::uint16_t attributes_all = 0x3F;  // read-only, hidden, system, label, directory, archive
constexpr std::uint16_t failed = 0xFFFF;        // AX after a reported failure: -1
constexpr int lock_polls = 100;                 // a lock attempt waits up to a second
constexpr std::uint32_t lock_poll_ms = 10;

void take_result(const platform::DosResult& result)
{
    dos_regs.ax = result.ax;
    if (result.carry) {
        dos_regs.flags = static_cast<std::uint16_t>(dos_regs.flags | carry_flag);
    } else {
        dos_regs.flags = static_cast<std::uint16_t>(dos_regs.flags & ~carry_flag);
    }
}

// The current name: cut to 64 characters, trailing blanks and control
// characters removed, left in dos_file_name (which keeps a NUL behind it).
// False when nothing is left of it.
bool set_current_name(std::string_view name)
{
    BoundedString<64> trimmed = name;
    strip_trailing(trimmed);
    dos_file_name = trimmed;
    dos_regs.dx = 0;  // DS:DX point at dos_file_name
    return !dos_file_name.empty();
}

void remember_name(std::int16_t handle)
{
    if (BoundedString<64>* slot = handle_name(handle)) {
        *slot = dos_file_name;
    }
}

}  // namespace

std::string dos_error_text(std::uint16_t code)
{
    switch (code) {
    case platform::dos_error_file_not_found:
        return "FILE NOT FOUND";
    case platform::dos_error_path_not_found:
        return "DIR NOT FOUND";
    case platform::dos_error_access_denied:
        return "ACCESS DENIED";
    case platform::dos_error_not_a_file:
        return "NOT A REGULAR FILE";
    default:
        return uint16_text(code).str();
    }
}

std::string dos_failure_cause(std::uint16_t code)
{
    // The sysop's line names the codes the error line leaves as numbers; a
    // region another process holds says no more in the host's words.
    switch (code) {
    case platform::dos_error_sharing_violation:
        return "SHARING VIOLATION (32)";
    case platform::dos_error_lock_violation:
        return "LOCK VIOLATION (33): held by another process";
    default:
        break;
    }
    const std::string host = platform::host_error_text();
    return host.empty() ? dos_error_text(code) : concat(dos_error_text(code), " (", host, ")");
}

std::string short_write_cause(std::uint16_t written, std::uint16_t count)
{
    const std::string host = platform::host_error_text();
    return concat(std::to_string(written), " of ", std::to_string(count), " bytes written (",
                  host.empty() ? std::string("the disk is full") : host, ")");
}

namespace {

std::int32_t milliseconds_now() { return static_cast<std::int32_t>(platform::bios_tick_count() * 55U); }

}  // namespace

BoundedString<64>* handle_name(std::int16_t handle)
{
    if (handle < first_named_handle || handle > last_named_handle) {
        return nullptr;
    }
    return &handle_names[static_cast<std::size_t>(handle - first_named_handle)];
}

void report_dos_error(DosOperation operation)
{
    last_dos_error = dos_regs.ax;
    if ((dos_regs.flags & carry_flag) == 0) {
        return;
    }
    writeln_text(*dos_error_file, concat(" DOS error [", dos_error_text(dos_regs.ax), "] on file [", dos_file_name,
                                         "] during [", dos_operation_names[operation], "]"));
    dos_regs.ax = failed;
    // The pause lets the sysop read the line while another node holds a
    // file; a name that is no regular file will not change, so it is
    // reported at once.
    if (last_dos_error != platform::dos_error_not_a_file) {
        delay_ms(3000);
    }
}

std::int16_t dos_open(std::string_view name, std::uint8_t mode)
{
    std::int16_t result = -1;
    if (retry_count < 1) {
        return -1;
    }
    for (std::int16_t attempt = 1; attempt <= retry_count; ++attempt) {
        std::uint8_t access = mode;
        if (platform::dos_major_version() >= 3) {
            access = static_cast<std::uint8_t>(access + platform::dos_share_deny_none);
        }
        dos_regs.ax = static_cast<std::uint16_t>(0x3D00 + access);
        if (!set_current_name(name)) {
            break;
        }
        take_result(platform::dos_open_file(dos_file_name, access));
        if ((dos_regs.flags & carry_flag) == 0) {
            result = static_cast<std::int16_t>(dos_regs.ax);
            remember_name(result);
            break;
        }
        if (dos_regs.ax == platform::dos_error_file_not_found) {
            break;  // a missing file costs nothing
        }
        report_dos_error(dos_op_open);
        if (last_dos_error == platform::dos_error_path_not_found || last_dos_error == platform::dos_error_not_a_file) {
            break;  // no other node can make a missing directory or a FIFO a file
        }
    }
    return result;
}

namespace {

// A create through DOS function ah (3Ch, or 5Bh for a new file only),
// with normal attributes: the handle, or -1 with the error reported.
std::int16_t create_through(std::uint16_t ah, platform::DosResult (*create)(std::string_view, std::uint16_t),
                            std::string_view name)
{
    dos_regs.ax = static_cast<std::uint16_t>(ah << 8);
    if (!set_current_name(name)) {
        return -1;
    }
    dos_regs.cx = 0;
    take_result(create(dos_file_name, 0));
    report_dos_error(dos_op_creat);
    const auto handle = static_cast<std::int16_t>(dos_regs.ax);
    remember_name(handle);
    return handle;
}

}  // namespace

std::int16_t dos_create(std::string_view name) { return create_through(0x3C, platform::dos_create_file, name); }

std::int16_t dos_create_new(std::string_view name)
{
    return create_through(0x5B, platform::dos_create_new_file, name);
}

std::int32_t dos_read(std::int16_t handle, void* buffer, std::uint16_t count)
{
    // With a retry count below 1 no attempt is made, and the read fails.
    for (std::int16_t attempt = 1; attempt <= retry_count; ++attempt) {
        dos_regs.ax = 0x3F00;
        dos_regs.bx = static_cast<std::uint16_t>(handle);
        dos_regs.cx = count;
        take_result(platform::dos_read_file(static_cast<std::uint16_t>(handle), buffer, count));
        if ((dos_regs.flags & carry_flag) == 0) {
            return dos_regs.ax;
        }
        report_dos_error(dos_op_read);
        if (last_dos_error != platform::dos_error_access_denied) {
            return -1;  // only a region locked by another node is worth another try
        }
    }
    return -1;
}

void dos_write(std::int16_t handle, const void* buffer, std::uint16_t count)
{
    dos_regs.ax = 0x4000;
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    dos_regs.cx = count;
    take_result(platform::dos_write_file(static_cast<std::uint16_t>(handle), buffer, count));
    report_dos_error(dos_op_write);
    dos_regs.cx = count;
    short_write = dos_regs.ax != count;
}

void dos_close(std::int16_t handle)
{
    dos_regs.ax = 0x3E00;
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    take_result(platform::dos_close_file(static_cast<std::uint16_t>(handle)));
}

void dos_delete(std::string_view name)
{
    dos_regs.ax = 0x4100;
    if (!set_current_name(name)) {
        return;
    }
    take_result(platform::dos_delete_file(dos_file_name));
}

bool dos_rename(std::string_view from, std::string_view to)
{
    dos_regs.ax = 0x5600;
    if (!set_current_name(from)) {
        return false;
    }
    BoundedString<64> target = to;
    strip_trailing(target);
    take_result(platform::dos_rename_file(dos_file_name, target));
    return (dos_regs.flags & carry_flag) == 0;
}

bool dos_exists(std::string_view name)
{
    dos_regs.ax = 0x4E00;
    if (!set_current_name(name)) {
        return false;
    }
    dos_regs.cx = attributes_all;
    return platform::dos_find_first(dos_file_name, attributes_all);
}

bool dos_commit(std::int16_t handle)
{
    dos_regs.ax = 0x6800;
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    if (const BoundedString<64>* name = handle_name(handle)) {
        dos_file_name = *name;  // the line names the file being committed
    }
    take_result(platform::dos_commit_file(static_cast<std::uint16_t>(handle)));
    report_dos_error(dos_op_write);
    return (dos_regs.flags & carry_flag) == 0;
}

bool dos_commit_entry(std::string_view name)
{
    if (!set_current_name(name)) {
        return false;
    }
    take_result(platform::dos_commit_entry(dos_file_name));
    report_dos_error(dos_op_write);
    return (dos_regs.flags & carry_flag) == 0;
}

bool dos_replace(std::string_view from, std::string_view to)
{
    dos_regs.ax = 0x5600;
    if (!set_current_name(from)) {
        return false;
    }
    BoundedString<64> target = to;
    strip_trailing(target);
    take_result(platform::dos_replace_file(dos_file_name, target));
    return (dos_regs.flags & carry_flag) == 0;
}

bool dos_lock(std::int16_t handle, std::string_view name, std::uint32_t offset, std::uint32_t length)
{
    // At least one attempt: a retry count below 1 must not make the lock
    // fail without a try.
    const std::int16_t attempts = retry_count < 1 ? std::int16_t{1} : retry_count;
    for (std::int16_t attempt = 1; attempt <= attempts; ++attempt) {
        dos_regs.ax = 0x5C00;
        dos_regs.bx = static_cast<std::uint16_t>(handle);
        if (!set_current_name(name)) {
            return false;
        }
        for (int poll = 0; poll < lock_polls; ++poll) {
            take_result(platform::dos_lock_region(static_cast<std::uint16_t>(handle), offset, length, true));
            if ((dos_regs.flags & carry_flag) == 0) {
                return true;
            }
            if (dos_regs.ax != platform::dos_error_lock_violation) {
                break;
            }
            platform::wait_ms(lock_poll_ms);
        }
        report_dos_error(dos_op_lock);
    }
    return false;
}

namespace {

void seek(std::int16_t handle, std::int32_t offset, std::uint8_t method, DosOperation operation)
{
    const auto raw = static_cast<std::uint32_t>(offset);
    dos_regs.ax = static_cast<std::uint16_t>(0x4200 + method);
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    dos_regs.cx = static_cast<std::uint16_t>(raw >> 16);
    dos_regs.dx = static_cast<std::uint16_t>(raw & 0xFFFF);
    std::uint32_t position = 0;
    const platform::DosResult result =
        platform::dos_seek_file(static_cast<std::uint16_t>(handle), offset, method, position);
    take_result(result);
    if (!result.carry) {
        dos_regs.ax = static_cast<std::uint16_t>(position & 0xFFFF);
        dos_regs.dx = static_cast<std::uint16_t>(position >> 16);
    }
    report_dos_error(operation);
}

}  // namespace

void dos_seek(std::int16_t handle, std::int32_t offset, std::uint8_t method)
{
    seek(handle, offset, method, dos_op_lseek);
}

void dos_seek_record(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method)
{
    const std::uint32_t offset = static_cast<std::uint32_t>(record) * size;
    seek(handle, static_cast<std::int32_t>(offset), method, dos_op_rseek);
}

std::int32_t dos_position()
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(dos_regs.dx) << 16) | dos_regs.ax);
}

void dos_seek_text_end(std::int16_t handle)
{
    dos_seek(handle, 0, 2);
    std::int32_t p = dos_position() - 1;
    if (p < 0) {
        return;
    }
    p -= p % 128;
    dos_seek(handle, p, 0);
    std::array<std::uint8_t, 128> block{};
    const std::int32_t got = dos_read(handle, block.data(), static_cast<std::uint16_t>(block.size()));
    if (got > 0) {
        for (std::int32_t i = 0; i < got && block[static_cast<std::size_t>(i)] != 0x1A; ++i) {
            ++p;
        }
    }
    // A failed read leaves the handle at the last block's start.
    dos_seek(handle, p, 0);
}

void delay_ms(std::int32_t ms)
{
    // The BIOS tick is about 55 ms; between two readings the door sleeps
    // rather than spinning on the counter.
    const std::int32_t start = milliseconds_now();
    for (;;) {
        const std::int32_t t = milliseconds_now();
        if (start + ms < t || t < start) {
            return;
        }
        const std::int32_t left = start + ms - t + 1;
        platform::wait_ms(static_cast<std::uint32_t>(left < 55 ? left : 55));
    }
}

void report_heap_warning(std::string_view line)
{
    if (dos_error_file != nullptr) {
        writeln_text(*dos_error_file, line);
    }
}

void init_debug_switch()
{
    dos_error_file = &std_output;
    heap_warning_hook = report_heap_warning;
    debug_switch = platform::env_value("VEXDEBUG").value_or("") == "ON";
}

void init_retry_count()
{
    std::int16_t count = 0;
    if (!decimal_int16(platform::env_value("RETRY_COUNT").value_or(""), count)) {
        count = 0;
    }
    retry_count = count == 0 ? std::int16_t{5} : count;
    // Below one no file would ever be opened; each attempt may cost three
    // seconds and more, so 32767 would hold a visit for a day and a half.
    if (retry_count < 1 || retry_count > retry_count_limit) {
        const std::int16_t used = retry_count < 1 ? std::int16_t{1} : retry_count_limit;
        writeln_text(*dos_error_file, concat("RETRY_COUNT ", int32_text(retry_count), " is out of range (1 to ",
                                             int32_text(retry_count_limit), "): ", int32_text(used), " is used"));
        retry_count = used;
    }
}

}  // namespace dorvex
