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
// Locks the record's bytes through the handle (shared on a read-only
// handle, exclusive on one that writes) with the DOS layer's retries, until
// the handle is closed; the fatal "LOCK FAILURE" when another node keeps it
// or the lock fails.
void lock_exact(std::int16_t handle, std::uint16_t index, std::uint16_t size);
// Reads record index (from 0) of the file, size bytes. The file is open
// only during the call, and the record locked (shared) while it is: a
// record another node is writing is never read half old, half new.
void read_record(std::string_view name, std::uint16_t index, void* buffer, std::uint16_t size);
// Writes record index of the file (size bytes) under an exclusive lock on
// it, commits it and closes the file; past the end is fatal. The file is
// written in place: never cut, never re-created. before_write, when given,
// runs with the record locked, just before it is written.
void write_record(std::string_view name, std::uint16_t index, const void* buffer, std::uint16_t size,
                  void (*before_write)() = nullptr);
// write_record, leaving the `gap` bytes from `offset` of the record as the
// file holds them: the bytes before and after it are written, in place.
void write_record_around(std::string_view name, std::uint16_t index, const void* buffer, std::uint16_t size,
                         std::uint16_t offset, std::uint16_t gap, void (*before_write)() = nullptr);

}  // namespace dorvex
