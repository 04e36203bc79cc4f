// The kit's start-up: the command line, the hooks, PCBoard's files, the
// serial port, the status line and the time limit, in that order. The door
// program calls it first; it returns when the dialogue may begin.
#pragma once

#include <string_view>

namespace dorvex {

// Starts the kit for the door: everything above, in that order; returns when
// the dialogue may begin.
void kit_start();
// kit_start for a door that names itself: program_name is door_name from
// the moment the usage text has been checked, so the status line and the
// local visit's caller-log header name the door rather than its
// configuration file. An empty name is kit_start().
void kit_start_as(std::string_view door_name);

}  // namespace dorvex
