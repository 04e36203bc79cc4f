// The sysop's terminal: the host side of the text console. The console's
// cells are drawn on it with ncurses (CP437 as Unicode, PC attributes as
// terminal colours) and its keys are decoded into the PC's key codes. The
// terminal only ever receives what the cells show, so a caller's bytes can
// never act on it as escape sequences.
//
// Which terminal: the one SYSOP_TTY names, opened read/write (when it
// cannot serve, none); without SYSOP_TTY, standard input and output when
// both are terminals and not the caller's line (COMDEV "-", or the same
// device as COMDEV's); else none, and the screen is kept in memory only.
// SYSOP_TERM names its terminal type where TERM does not describe it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Takes the sysop's terminal (giving up one taken before). Returns the rows
// the console is to have, the terminal's clamped to 24..60; 0 without a
// terminal.
int open_sysop_terminal();
// Gives the terminal back as it was found: normal screen, cursor shown,
// original modes. Runs at exit too; harmless when nothing is open.
void close_sysop_terminal();
bool sysop_terminal_attached();
// Why none is attached, in a few words; empty while one is.
std::string sysop_terminal_absence();
// Whether standard error is the caller's line (inetd passes the connection
// as all three standard descriptors; a host may run a door with the three
// on the caller's pty): then nothing of the sysop's may be written there.
bool standard_error_is_callers_line();

// The console's cells or cursor changed: drawn when the door next waits,
// or now when changes have gone on undrawn for about 50 ms.
void sysop_screen_changed();
// Draws what changed since the last draw. On a terminal with fewer rows or
// columns than the screen, its last row shows the size needed instead.
void draw_sysop_screen();

// Sounds the terminal's bell (ncurses' beep: the bell, or a flash where the
// terminal has none), at once.
void sysop_bell();

// Takes what the terminal has sent and tells whether a key is waiting;
// never waits.
bool sysop_key_waiting();
// The next key code; with none waiting, waits in time slices until one
// comes. 0 when the terminal has gone.
std::uint8_t sysop_read_key();

}  // namespace platform
