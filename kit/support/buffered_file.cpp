#include "kit/support/buffered_file.h"

#include <cstring>

#include "kit/support/dos_calls.h"
#include "kit/support/dos_memory.h"

namespace dorvex {

bool bfile_error = false;

namespace {

// True when no record is left to hand out.
bool bfile_fill(BufferedFile& file)
{
    if (file.index < file.count) {
        return false;
    }
    file.base = static_cast<std::uint16_t>(file.base + file.count);
    file.index = 0;
    const std::int32_t got = dos_read(file.handle, file.buffer, file.buffer_bytes);
    // A failed read counts as no records; bytes short of a whole record at
    // the end of the file are not handed out.
    file.count = got <= 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(got / file.record_size);
    return file.count == 0;
}

}  // namespace

void bfile_open(BufferedFile& file, std::string_view name, std::uint16_t capacity, std::uint16_t record_size)
{
    file = BufferedFile{};
    file.name = name;
    if (record_size == 0) {
        bfile_error = true;
        return;
    }
    file.handle = dos_open(file.name, 2);
    if (static_cast<std::uint32_t>(capacity) * record_size > largest_record_buffer) {
        capacity = static_cast<std::uint16_t>(largest_record_buffer / record_size);
    }
    file.capacity = capacity;
    file.record_size = record_size;
    file.buffer_bytes = static_cast<std::uint16_t>(capacity * record_size);
    bfile_error = file.handle == -1;
    if (!bfile_error) {
        dos_getmem(file.buffer, file.buffer_bytes);
    }
}

void bfile_read(BufferedFile& file, void* record)
{
    bfile_error = file.buffer == nullptr || bfile_fill(file);
    if (bfile_error) {
        return;
    }
    std::memcpy(record, file.buffer + static_cast<std::size_t>(file.index) * file.record_size, file.record_size);
    ++file.index;
}

std::uint16_t bfile_position(const BufferedFile& file) { return static_cast<std::uint16_t>(file.base + file.index); }

void bfile_close(BufferedFile& file)
{
    if (file.buffer == nullptr) {
        return;
    }
    if (file.handle != -1) {
        bfile_error = false;
        dos_close(file.handle);
        file.handle = -1;
    }
    dos_freemem(file.buffer);
}

void init_buffered_files() { bfile_error = false; }

}  // namespace dorvex
