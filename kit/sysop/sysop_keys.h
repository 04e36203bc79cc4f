// The sysop's keys at the node's keyboard. Output and key input hand every
// extended key (0, then its scan code) to read_sysop_key, which acts on it
// in the manner of PCBoard's own local keys and then redraws the status
// line (Home, PgUp and PgDn choose its display).
#pragma once

#include <cstdint>

#include "kit/output/printing.h"
#include "kit/util/byte_image.h"

namespace dorvex {

// Reads the scan code that follows a 0 from the local keyboard and acts on it.
void read_sysop_key();
// Runs what the sysop's extended key does, by its scan code.
void dispatch_sysop_key(std::uint8_t scan_code);

// F2: the caller's security becomes 0 and the visit ends; nothing for a
// caller at PCBoard's own console.
void lock_out_caller();
// F5: the command processor at the local screen, the caller left waiting.
void dos_shell();
// Alt-I: asks for a file whose text get_key types as the caller's keys;
// pressed while such a file is open, it closes it.
void input_from_file();
// Alt-B: the memory figures line on the local screen.
void show_memory_figures();
// A PCBOARD.SYS switch field: "-1" becomes " 0", anything else "-1".
void toggle_pcb_flag(TextField field);
// PCBOARD.SYS's sysop flag: the letter, or a blank when it already holds it.
void toggle_sysop_flag(char letter);
// Empties stacked_commands.
void clear_stacked_commands();

// The unit's start values; installs extended_key_handler (init_units runs it).
void init_sysop_keys();

}  // namespace dorvex
