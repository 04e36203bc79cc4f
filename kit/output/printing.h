// The printer as one more output: log lines while the printer switch of
// PCBOARD.SYS is on, and everything the caller is sent while the sysop has
// print_all on.
#pragma once

#include <string_view>

namespace dorvex {

// While on, every output text also goes to the printer.
extern bool print_all;

// Sends the text to printer printer_port, byte by byte; a time-out turns
// the printer switch and print_all off.
void print_text(std::string_view text);

// The unit's start values: the printer off (init_units runs it).
void init_printing();

}  // namespace dorvex
