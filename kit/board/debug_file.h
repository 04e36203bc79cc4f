// The debug output file: while it is open, every text sent to the caller is
// copied into it, and the DOS layer's error lines go there instead of the
// local screen.
#pragma once

#include "kit/support/text_file.h"

namespace dorvex {

extern TextFile debug_file;
extern bool debug_file_open;

// Opens the file named by the door files (CAPFILE, or DEBUG<node>.OUT) for
// appending; debug_file_open and debug_switch tell whether that worked.
void open_debug_file();
// Closes the debug file when it is open.
void close_debug_file();

// The unit's start values: no debug file open (init_units runs it).
void init_debug_file();

}  // namespace dorvex
