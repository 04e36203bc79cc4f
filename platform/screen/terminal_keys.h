// The sysop's keys as the PC's keyboard gives them, decoded from what a
// terminal sends: ordinary bytes as themselves (Backspace as 8), and the
// extended keys as 0 followed by the scan code (F1-F10, Shift/Ctrl/Alt with
// them, Alt-letters, the arrows, Home, End, PgUp, PgDn, Ins, Del).
//
// Terminals announce a key with ESC and a sequence. An ESC with nothing
// behind it is either the Esc key or the start of a sequence cut in two;
// after escape_delay_ms without more bytes it is settled as what it then
// is: the Esc key, or Alt with the key after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::int64_t escape_delay_ms = 50;

struct TerminalKeys {
    std::string pending;                // bytes of a sequence not complete yet
    std::int64_t pending_since_ms = 0;  // when the last of them came
    // Terminals of the VT220 line (the Linux console, rxvt) send Shift-F1
    // and Shift-F2 as F11 and F12; xterm's send a modifier and have F11 and
    // F12 of their own.
    bool shift_f1_as_f11 = false;
};

// Decodes bytes that came at now_ms and appends the PC's codes to keys.
void decode_terminal_keys(TerminalKeys& state, std::string_view bytes, std::int64_t now_ms,
                          std::string& keys);
// Settles an incomplete sequence that has waited escape_delay_ms.
void settle_terminal_keys(TerminalKeys& state, std::int64_t now_ms, std::string& keys);

}  // namespace platform
