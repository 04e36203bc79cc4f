#include "kit/board/record_io.h"

#include "kit/board/fatal_error.h"
#include "kit/board/message_slots.h"
#include "kit/support/dos_calls.h"
#include "platform/dos/dos_files.h"

namespace dorvex {

namespace {

// Records in the file; the handle is left at its end.
std::uint32_t record_count(std::int16_t handle, std::uint16_t size)
{
    dos_seek(handle, 0, 2);
    return size == 0 ? 0 : static_cast<std::uint32_t>(dos_position()) / size;
}

}  // namespace

std::int16_t open_or_fail(std::string_view name, std::uint8_t mode, std::uint16_t code)
{
    // PCBoard's records are read only under their own names: a link there
    // could fill them from any file the door may read, and they go back.
    const std::int16_t handle =
        dos_open(BoundedString<64>(name), static_cast<std::uint8_t>(mode | platform::dos_open_no_link));
    if (handle == -1) {
        open_error(code);
    }
    return handle;
}

void name_file_param(std::int16_t handle)
{
    if (const BoundedString<64>* name = handle_name(handle)) {
        dos_file_name = *name;
    }
    macro_param4 = dos_file_name;
}

void read_exact(std::int16_t handle, void* buffer, std::uint16_t size)
{
    macro_param7 = dos_position();
    const std::int32_t got = dos_read(handle, buffer, size);
    if (got < size) {
        name_file_param(handle);
        macro_param5 = size;
        macro_param6 = static_cast<std::uint16_t>(got);
        report_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
    }
}

void write_exact(std::int16_t handle, const void* buffer, std::uint16_t size)
{
    dos_write(handle, buffer, size);
    if (short_write) {
        name_file_param(handle);
        // AX is -1 after a failed call (the DOS error line said why), else
        // the bytes a full disk took.
        fatal_detail = concat(dos_file_name, ": ",
                              dos_regs.ax == 0xFFFF ? dos_failure_cause(last_dos_error)
                                                    : short_write_cause(dos_regs.ax, size));
        macro_param5 = dos_regs.ax;
        macro_param6 = dos_regs.cx;
        report_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
}

void commit_exact(std::int16_t handle)
{
    if (!dos_commit(handle)) {
        name_file_param(handle);
        macro_param5 = dos_regs.ax;
        macro_param6 = dos_regs.cx;
        report_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
}

void lock_exact(std::int16_t handle, std::uint16_t index, std::uint16_t size)
{
    const BoundedString<64>* name = handle_name(handle);
    const std::uint32_t offset = static_cast<std::uint32_t>(index) * size;
    if (!dos_lock(handle, name != nullptr ? name->view() : std::string_view{}, offset, size)) {
        name_file_param(handle);
        fatal_detail = concat(dos_file_name, ": record ", std::to_string(index + 1U), " ",
                              last_dos_error == platform::dos_error_lock_violation
                                  ? std::string("held by another node")
                                  : concat("not locked: ", dos_failure_cause(last_dos_error)));
        macro_param5 = static_cast<std::uint16_t>(index + 1U);
        report_error("LOCK FAILURE, FN=$4$ N=$5W$");
    }
}

namespace {

// Opens name at record index. An index beyond the one just after the last
// record ends the program with beyond_end.
std::int16_t open_at_record(std::string_view name, std::uint16_t index, std::uint16_t size, std::uint8_t mode,
                            std::uint16_t code, std::string_view beyond_end)
{
    const std::int16_t handle = open_or_fail(name, mode, code);
    const std::uint32_t count = record_count(handle, size);
    if (index > count) {
        name_file_param(handle);
        macro_param5 = index;
        macro_param6 = static_cast<std::uint16_t>(count);
        report_error(beyond_end);
    }
    lock_exact(handle, index, size);
    dos_seek_record(handle, index, size, 0);
    return handle;
}

}  // namespace

void read_record(std::string_view name, std::uint16_t index, void* buffer, std::uint16_t size)
{
    const std::int16_t handle =
        open_at_record(name, index, size, 0, 9999, "ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    read_exact(handle, buffer, size);
    dos_close(handle);
}

void write_record(std::string_view name, std::uint16_t index, const void* buffer, std::uint16_t size,
                  void (*before_write)())
{
    const std::int16_t handle =
        open_at_record(name, index, size, 2, 9998, "ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    if (before_write != nullptr) {
        before_write();
    }
    write_exact(handle, buffer, size);
    commit_exact(handle);
    dos_close(handle);
}

void write_record_around(std::string_view name, std::uint16_t index, const void* buffer, std::uint16_t size,
                         std::uint16_t offset, std::uint16_t gap, void (*before_write)())
{
    const std::int16_t handle =
        open_at_record(name, index, size, 2, 9998, "ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    if (before_write != nullptr) {
        before_write();
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    write_exact(handle, bytes, offset);
    const auto after = static_cast<std::uint16_t>(offset + gap);
    const auto at = static_cast<std::int32_t>(std::uint32_t{index} * size + after);
    dos_seek(handle, at, 0);
    if (dos_position() != at) {
        // The seek failed (its DOS error line said why): writing now would
        // land somewhere else in the file.
        name_file_param(handle);
        macro_param5 = dos_regs.ax;
        macro_param6 = static_cast<std::uint16_t>(size - after);
        report_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
    write_exact(handle, bytes + after, static_cast<std::uint16_t>(size - after));
    commit_exact(handle);
    dos_close(handle);
}

}  // namespace dorvex
