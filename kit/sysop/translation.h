// Command translation: the sysop's table of caller words to other commands.
#pragma once

#include <string_view>

namespace dorvex {

// Translates the first word of stacked_commands by the table named.
void xlat(std::string_view table_name);

}  // namespace dorvex
