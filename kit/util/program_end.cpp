#include "kit/util/program_end.h"

#include <string_view>
#include <utility>

namespace dorvex {

void end_program(int code) { throw ProgramEnd{code}; }

namespace {

// CRC-16/CCITT of the file's base name.
std::uint16_t name_crc(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    std::uint16_t crc = 0xFFFF;
    for (const char c : path) {
        crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(c) << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

}  // namespace

RunError run_error_at(std::uint16_t code, const char* file, unsigned line)
{
    return RunError{code, name_crc(file), static_cast<std::uint16_t>(line)};
}

void run_error(std::uint16_t code, const char* file, unsigned line) { throw run_error_at(code, file, line); }

void run_error_because(std::uint16_t code, std::string detail, const char* file, unsigned line)
{
    const RunError at = run_error_at(code, file, line);
    throw RunError{at.code, at.segment, at.offset, std::move(detail)};
}

}  // namespace dorvex
