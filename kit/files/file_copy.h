// Copying and moving files for the kit: in chunks from a DOS memory buffer,
// or by renaming with a copy as the fallback.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

// Copies source into a new or emptied target. Failures are logged (no
// buffer, no disk space) and an incomplete target is deleted. True when the
// whole file was copied.
bool copy_file(std::string_view source, std::string_view target);
// Renames, or copies and then deletes the source; then refreshes the
// target's date by rewriting its first byte. 0 on success. A failed copy
// keeps the source.
std::uint16_t move_file(std::string_view source, std::string_view target);

}  // namespace dorvex
