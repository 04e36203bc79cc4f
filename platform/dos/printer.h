// The printer (INT 17h). LPT1 to LPT3 name a device or a file that each byte
// is appended to; a printer with no setting, or one that cannot be written,
// answers with the time-out bit (bit 0) of the status.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::uint8_t printer_timeout = 0x01;
inline constexpr std::uint8_t printer_selected = 0x10;
inline constexpr std::uint8_t printer_not_busy = 0x80;

// Function 00h: print one byte on printer 0..2 (LPT1..LPT3); returns AH.
std::uint8_t printer_print(std::uint8_t printer, std::uint8_t byte);

void use_host_printer();
// Test printers: what each received, and whether it times out.
void use_test_printer();
std::string& test_printer_output(std::uint8_t printer);
void set_test_printer_timeout(std::uint8_t printer, bool timeout);

}  // namespace platform
