#include "kit/support/text_drivers.h"

#include <algorithm>
#include <set>
#include <string>

#include "kit/support/dos_calls.h"
#include "kit/support/text_file.h"
#include "platform/screen/console.h"

namespace dorvex {

namespace {

std::uint16_t no_flush(TextFile& /*file*/) { return 0; }

// The files whose lost lines the sysop has been told of.
std::set<std::string, std::less<>> reported_files;

std::string_view name_of(const TextFile& file)
{
    const std::string_view field(file.name.data(), file.name.size());
    return field.substr(0, field.find('\0'));
}

}  // namespace

void tell_sysop(std::string_view line)
{
    writeln_text(std_output, line);
    // Without a terminal the local screen's lines reach standard error
    // already.
    if (platform::console_has_terminal()) {
        platform::console_log_copy(concat(line, "\r\n"));
    }
}

void assign_text_file(TextFile& file, std::string_view name)
{
    const BoundedString<64> cut = name;
    file.handle = -1;
    file.mode = TextMode::closed;
    file.buffer_size = text_own_buffer_size;
    file.buffer = file.own_buffer.data();
    file.buffer_position = 0;
    file.buffer_end = 0;
    file.open_function = text_open;
    file.inout_function = nullptr;
    file.flush_function = nullptr;
    file.close_function = nullptr;
    file.name.fill('\0');
    std::copy(cut.view().begin(), cut.view().end(), file.name.begin());
    dos_file_name = cut;
}

std::uint16_t text_open(TextFile& file)
{
    file.close_function = text_close;
    file.flush_function = no_flush;  // output reaches the disk when the buffer fills or the file closes
    const std::string_view field(file.name.data(), file.name.size());
    const BoundedString<64> name = field.substr(0, field.find('\0'));
    switch (file.mode) {
    case TextMode::input:
        file.handle = dos_open(name, 0);
        file.inout_function = text_read;
        break;
    case TextMode::append:
        if (dos_exists(name)) {
            file.handle = dos_open(name, 2);
            if (file.handle != -1) {
                dos_seek_text_end(file.handle);
            }
        } else {
            file.handle = dos_create(name);
        }
        file.mode = TextMode::output;
        file.inout_function = text_write;
        break;
    case TextMode::output:
    case TextMode::closed:
        file.handle = dos_create(name);
        file.inout_function = text_write;
        break;
    }
    file.buffer_position = 0;
    file.buffer_end = 0;
    if (file.handle != -1) {
        return 0;
    }
    // Whatever the DOS layer left in AX: 2 for a missing file, 65535 after a
    // reported failure. A failure must never read as success.
    return dos_regs.ax != 0 ? dos_regs.ax : std::uint16_t{0xFFFF};
}

std::uint16_t text_read(TextFile& file)
{
    const std::int32_t got = dos_read(file.handle, file.buffer, file.buffer_size);
    // A read that fails outright counts as the end of the file.
    file.buffer_end = static_cast<std::uint16_t>(got < 0 ? 0 : got);
    file.buffer_position = 0;
    return 0;
}

std::uint16_t text_write(TextFile& file)
{
    const std::uint16_t count = file.buffer_position;
    dos_write(file.handle, file.buffer, count);
    if (short_write && !reported_files.contains(name_of(file))) {
        // AX is -1 after a failed call, whose DOS error line came first;
        // otherwise the bytes a full disk took.
        const std::string cause =
            dos_regs.ax == 0xFFFF ? dos_failure_cause(last_dos_error) : short_write_cause(dos_regs.ax, count);
        reported_files.emplace(name_of(file));
        tell_sysop(concat("Lines not written to ", name_of(file), ": ", cause));
    }
    file.buffer_position = 0;
    file.buffer_end = 0;
    return 0;
}

std::uint16_t text_close(TextFile& file)
{
    dos_close(file.handle);
    file.handle = -1;
    file.buffer_position = 0;
    file.buffer_end = 0;
    return 0;
}

void init_text_drivers() { reported_files.clear(); }

}  // namespace dorvex
