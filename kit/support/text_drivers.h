// The kit's own text-file drivers: every DOS call of a text file goes
// through the DOS file layer, so opening is shared and retried, failures
// are reported on the local screen, and appending finds the real end of
// the text in front of a Ctrl-Z.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

struct TextFile;

// Binds the record to a name (cut to 64 characters) with these drivers;
// opens nothing. The name is left in dos_file_name as well.
void assign_text_file(TextFile& file, std::string_view name);

// The drivers; only the runtime's text operations call them. A write that
// fails or comes up short (a full disk, a size limit) is no I/O error, as
// the runtime's was not, but the sysop is told, once for each file: "Lines
// not written to NAME: ..." on the local screen and on standard error.
std::uint16_t text_open(TextFile& file);
// Fills the record's buffer from the file; the I/O result.
std::uint16_t text_read(TextFile& file);
// Writes the record's buffer to the file; the I/O result.
std::uint16_t text_write(TextFile& file);
// Closes the record's file; the I/O result.
std::uint16_t text_close(TextFile& file);

// Says a line for the sysop on the local screen and on standard error,
// which the host's log keeps even when the sysop's terminal is attached.
void tell_sysop(std::string_view line);

// No file's lost lines reported yet.
void init_text_drivers();

}  // namespace dorvex
