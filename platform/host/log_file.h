// A log kept in a host file (the bank tool's adjust log), which the sysop,
// often root, appends to in a folder others may write.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends the bytes to the file, created (mode 0640) when it is missing.
// Never through a symbolic link in the name's last place, and only to a
// regular file, so that a link planted there cannot make the sysop write
// elsewhere. Empty bytes only check that the log can be written. The
// result is empty on success, else the host's words.
std::string append_to_log_file(const std::string& path, std::string_view bytes);

}  // namespace platform
