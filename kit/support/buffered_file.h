// A buffered reader for shared files of fixed-size records that other
// nodes append to (PCBoard's node status file): many records per DOS read,
// handed out one at a time until the end of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

// No buffer is larger than this: FE00h bytes.
inline constexpr std::uint16_t largest_record_buffer = 0xFE00;

struct BufferedFile {
    BoundedString<64> name;
    std::int16_t handle = -1;
    std::uint16_t capacity = 0;      // records the buffer holds
    std::uint16_t record_size = 0;
    std::uint16_t buffer_bytes = 0;  // capacity x record size
    std::uint8_t* buffer = nullptr;  // a DOS block; null when the open failed
    std::uint16_t base = 0;          // the file's record that sits first in the buffer
    std::uint16_t index = 0;         // the buffer's record handed out next
    std::uint16_t count = 0;         // records in the buffer
};

// Shared by every BufferedFile; callers test it right after each call.
extern bool bfile_error;

// Opens read-write, shared and retried. A record size of 0 is refused:
// bfile_error is set and nothing is opened or allocated.
void bfile_open(BufferedFile& file, std::string_view name, std::uint16_t capacity, std::uint16_t record_size);
// Copies the next record into record (record_size bytes); bfile_error when
// there is none, and record is left as it was.
void bfile_read(BufferedFile& file, void* record);
// The number (from 0) of the record bfile_read hands out next.
std::uint16_t bfile_position(const BufferedFile& file);
// Closes the file and frees its buffer.
void bfile_close(BufferedFile& file);

// The unit's start values (init_units runs it).
void init_buffered_files();

}  // namespace dorvex
