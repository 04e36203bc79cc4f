// Display files: the sysop's text screens shown to the caller.
#pragma once

#include <string_view>

namespace dorvex {

// Shows a display file (mode 1: ordinary files).
void show_file(std::string_view name);

}  // namespace dorvex
