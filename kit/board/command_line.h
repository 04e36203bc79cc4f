// What the kit takes from its command line, CONFIG_FILE SYSTEM_DIR [LOCAL],
// and the door-file state that unit initialisation sets up from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/util/bounded_string.h"

namespace dorvex {

// The door's parameters, as DOS gives them (without the program's name).
// main stores them before the units start.
void set_command_line(std::vector<std::string> parameters_given);
// How many parameters the door was given.
int parameter_count();
std::string_view parameter(int n);  // 1-based; empty beyond the count

extern BoundedString<50> config_file_name;
// Set once start-up has read the configuration file's first line (the
// driver choice): a door that only needs the file there and readable need
// not open it a second time.
extern bool config_file_read;
extern BoundedString<50> system_dir;
// The first letter of the third parameter: '-' (none given), N, R, G, K in
// local mode, or anything else. It selects which automatic checks apply.
extern char door_mode;
extern bool nonstop_mode;
extern bool local_mode;
extern BoundedString<20> program_name;
extern BoundedString<50> start_directory;
extern BoundedString<50> door_directory;
extern BoundedString<37> kit_version;
inline constexpr std::string_view kit_name = "Dorvex";
inline constexpr std::string_view kit_short_version = "3.4";
extern BoundedString<50> pcbsys_path;
extern BoundedString<50> door_bat_path;
extern BoundedString<50> comspec;

// True for the modes whose time limit and carrier-loss message apply.
bool door_mode_checked();

// The door-file step of unit initialisation: the kit version, the default
// PCBOARD.SYS and USERS images, the rate table, and the command line's
// parameters with the paths built from them.
void init_door_files();

}  // namespace dorvex
