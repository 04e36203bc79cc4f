// The sysop's status line: the two rows below the caller's area of the
// local screen. The caller never sees them.
#pragma once

namespace dorvex {

// Redraws both rows: 0 normal, 1 help, 2 conferences, 3 caller details.
void update_status_line(int mode);
void open_status_line();
void close_status_line();

}  // namespace dorvex
