// A pseudo-terminal standing in for the sysop's terminal emulator: the
// console takes its slave side (SYSOP_TTY), the test types on the master
// side and reads back what was drawn there.
#pragma once

#include <string>
#include <string_view>

namespace platform::testing {

// Opens a pty of the given size; the slave's path, or "" when none can be
// had. One at a time; opening again closes the last.
std::string pty_open(int rows, int columns);
void pty_close();
// Closes the master side only: the slave side sees the terminal hang up.
void pty_hang_up();
// A new window size, as a terminal emulator sets it.
void pty_resize(int rows, int columns);

// Bytes as if typed at the terminal.
bool pty_type(std::string_view bytes);
// Waits up to timeout_ms until typed bytes can be read at the slave side.
bool pty_wait_typed(int timeout_ms = 5000);
// Whether typed bytes still wait at the slave side, unread.
bool pty_typed_pending();

// What the slave side wrote since the last call, all of it: waits up to
// timeout_ms for everything written before the call to come through.
std::string pty_output(int timeout_ms = 5000);

// The slave side's line discipline as it is now.
struct PtyModes {
    bool echo = false;
    bool canonical = false;
    bool signals = false;
};
PtyModes pty_modes();

}  // namespace platform::testing
