// The door's exchange files with PCBoard and the programs it runs: the
// scratch and mail file names, $DOOR.RES, the debug file's name; the K
// bytes the caller may still download today; filling the fixed-width texts
// of PCBOARD.SYS. ($DOOR.CMD's commands are read by input's command words.)
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

// A door program may give a directory and two base names for its files;
// this door gives none, so they are empty.
extern BoundedString<50> door_file_directory;
extern BoundedString<50> scratch_base_name;
extern BoundedString<50> mail_base_name;
extern BoundedString<50> scratch_file_name;
extern BoundedString<50> mail_file_name;
extern BoundedString<50> door_res_path;
extern BoundedString<50> debug_file_name;

// Builds the scratch, mail, $DOOR.RES and debug file names from the node and
// the door's settings.
void build_door_file_names();
// K bytes left to download today, 0 to 65535.
std::uint16_t kbytes_left();

// The unit's start values: every name empty (init_units runs it).
void init_door_file_names();

}  // namespace dorvex
