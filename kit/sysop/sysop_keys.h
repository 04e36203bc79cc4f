// The sysop's keys at the node's keyboard. Output and key input hand every
// extended key (0, then its scan code) to read_sysop_key.
#pragma once

#include <cstdint>

namespace dorvex {

// While on, every output text also goes to the printer.
extern bool print_all;

// Reads the scan code that follows a 0 from the local keyboard and acts on it.
void read_sysop_key();
void dispatch_sysop_key(std::uint8_t scan_code);
void clear_stacked_commands();

void init_sysop_keys();

}  // namespace dorvex
