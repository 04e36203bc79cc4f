// Guarded record I/O on PCBoard's files: every open, short transfer and
// record number beyond the end of the file is fatal, with a message that
// names the file, the counts and the position.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

// Opens through the DOS layer; on failure the fatal "[code] Can't open: name".
std::int16_t open_or_fail(std::string_view name, std::uint8_t mode, std::uint16_t code);
// Puts the name recorded for the handle in dos_file_name and in "$4$".
void name_file_param(std::int16_t handle);
// Reads exactly size bytes at the handle's position; fewer is the fatal read
// failure that names the file.
void read_exact(std::int16_t handle, void* buffer, std::uint16_t size);
// Writes exactly size bytes at the handle's position; fewer is the fatal write
// failure.
void write_exact(std::int16_t handle, const void* buffer, std::uint16_t size);
// Commits the handle's writes to the disk; a failure is the fatal write
// failure, as the data may never have reached the file.
void commit_exact(std::int16_t handle);
// Record index counts from 0. The file is open only during the call. A
// record written is committed to the disk before the file is closed, and
// the file is written in place: never cut, never re-created.
void read_record(std::string_view name, std::uint16_t index, void* buffer, std::uint16_t size);
// Writes record index of the file (size bytes), commits it and closes the
// file; past the end is fatal.
void write_record(std::string_view name, std::uint16_t index, const void* buffer, std::uint16_t size);

}  // namespace dorvex
