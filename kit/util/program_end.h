// How the program ends. A DOS program of its time called the exit function
// from anywhere; here ending the program throws ProgramEnd, which main turns
// into the exit status, so that a test can run a fatal path in-process and
// read the code. A run-time error (an I/O failure the runtime checks, a heap
// overflow, a range failure) throws RunError, which main's exit hook reports
// as "Runtime error: <code> PC=<segment>:<offset>".
#pragma once

#include <cstdint>
#include <string>

namespace dorvex {

struct ProgramEnd {
    int code;
};

// Ends the program with the exit code (throws ProgramEnd).
[[noreturn]] void end_program(int code);

// The classic run-time error numbers.
inline constexpr std::uint16_t run_error_disk_read = 100;
inline constexpr std::uint16_t run_error_disk_write = 101;
inline constexpr std::uint16_t run_error_file_not_assigned = 102;
inline constexpr std::uint16_t run_error_file_not_open = 103;
inline constexpr std::uint16_t run_error_not_open_for_input = 104;
inline constexpr std::uint16_t run_error_not_open_for_output = 105;
inline constexpr std::uint16_t run_error_range_check = 201;
inline constexpr std::uint16_t run_error_heap_overflow = 203;

struct RunError {
    std::uint16_t code;
    std::uint16_t segment;  // the source unit that raised it
    std::uint16_t offset;   // the line in that unit
    // What failed and why, for the sysop (the local screen, standard error
    // and $door.err); the caller sees only the classic text. May be empty.
    std::string detail = {};
};

// The location of a run-time error: the segment names the source file (a
// CRC-16 of its base name, so it stays the same from build to build) and the
// offset is the line, which is what a sysop can send the developer.
// The file and line default to the caller's (the compilers' builtins, which
// work where std::source_location does not).
RunError run_error_at(std::uint16_t code, const char* file, unsigned line);

// Raises the run-time error with the code, located at the caller.
[[noreturn]] void run_error(std::uint16_t code, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// run_error with the sysop's detail line: which file, and why.
[[noreturn]] void run_error_because(std::uint16_t code, std::string detail, const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE());

}  // namespace dorvex
