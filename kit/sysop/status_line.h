// The sysop's status line: the two rows below the caller's area of the
// local screen, in the manner of PCBoard's own. The caller never sees
// them. Four displays: the normal one (who is on, the switches, the
// activity), help for the sysop's keys, the conference ruler and the
// caller's details.
#pragma once

#include <cstdint>

#include "kit/util/bounded_string.h"

namespace dorvex {

inline constexpr int status_normal = 0;
inline constexpr int status_help = 1;
inline constexpr int status_conferences = 2;
inline constexpr int status_details = 3;

// The display drawn last; PgUp twice in a row pages the conferences.
extern int previous_status_mode;
// The first conference of the conferences display, a multiple of 70.
extern std::uint16_t conference_page;
// Six blanks, then one column for each of 70 conferences; rewritten in
// place by every conferences display.
extern BoundedString<76> conference_ruler;

// Redraws both rows: 0 normal, 1 help, 2 conferences, 3 caller details;
// any other mode is the normal display.
void update_status_line(int mode);
// Sets the caller's window above the status rows and draws them.
void open_status_line();
// Clears the status rows and gives the caller's window the whole screen again.
void close_status_line();

// The unit's start values; installs status_line_refresh (init_units runs it).
void init_status_line();

}  // namespace dorvex
