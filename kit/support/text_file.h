// Text files as the runtime of the kit's time kept them: a TextFile record
// whose reading and writing is done by four driver functions stored in it
// (open, in-out, flush, close), and the runtime's operations on it: open
// for reading, rewriting or appending, write, write a line, read a line or
// a character, test for the end, close. A failing operation leaves its
// code in the I/O result (0 = no error), which callers take with
// take_io_result, or turn into a run-time error with check_io.
//
// The standard output is such a file too; its driver writes to the local
// screen (never to descriptor 1, which may be the caller's line).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

enum class TextMode : std::uint8_t { closed, input, output, append };

struct TextFile;
using TextDriver = std::uint16_t (*)(TextFile& file);

inline constexpr std::uint16_t text_own_buffer_size = 128;

struct TextFile {
    TextFile() = default;
    TextFile(const TextFile&) = delete;  // the record points into itself
    TextFile& operator=(const TextFile&) = delete;

    // The record's own 128-byte buffer comes first, so that buffer can point
    // at it from the start.
    std::array<std::uint8_t, text_own_buffer_size> own_buffer{};
    std::int16_t handle = -1;
    TextMode mode = TextMode::closed;
    std::uint16_t buffer_size = text_own_buffer_size;
    std::uint16_t buffer_position = 0;
    std::uint16_t buffer_end = 0;
    std::uint8_t* buffer = own_buffer.data();
    TextDriver open_function = nullptr;
    TextDriver inout_function = nullptr;
    TextDriver flush_function = nullptr;
    TextDriver close_function = nullptr;
    std::array<char, 80> name{};  // the file name followed by NUL bytes
};

// The runtime's I/O error codes.
inline constexpr std::uint16_t io_file_not_open = 103;
inline constexpr std::uint16_t io_not_open_for_input = 104;
inline constexpr std::uint16_t io_not_open_for_output = 105;

void reset_text(TextFile& file);    // open for reading
void rewrite_text(TextFile& file);  // create or empty, then write
void append_text(TextFile& file);   // write behind the end
void close_text(TextFile& file);    // writes what is buffered, then closes
// Writes the text, through the buffer.
void write_text(TextFile& file, std::string_view text);
void writeln_text(TextFile& file, std::string_view text = {});  // text, CR, LF
// Writes what the buffer holds.
void flush_text(TextFile& file);
// Reads up to the line end (CR, LF or CR LF), keeping at most max_size
// characters, and moves behind the line end. Ctrl-Z ends the data.
template <std::size_t N>
void readln_text(TextFile& file, BoundedString<N>& line);
// readln_text into a plain buffer of max characters; length gives how many.
void readln_text(TextFile& file, char* out, std::size_t max, std::size_t& length);
// The next character, or Ctrl-Z at the end.
char read_char_text(TextFile& file);
// True when no byte is left or the next one is Ctrl-Z.
bool eof_text(TextFile& file);

// The I/O result of the last failing operation, cleared by taking it.
std::uint16_t take_io_result();
// The runtime's I/O check: a pending I/O result becomes a run-time error.
void check_io(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

// An open function's work for an output device whose one routine writes,
// flushes and closes alike (the console, the local screen).
std::uint16_t open_output_device(TextFile& file, TextDriver write);

// The program's standard output: the local screen.
extern TextFile std_output;

// The runtime's start: the standard output as the local screen, no I/O result
// (init_units runs it).
void init_text_runtime();

template <std::size_t N>
void readln_text(TextFile& file, BoundedString<N>& line)
{
    std::array<char, N> chars{};
    std::size_t length = 0;
    readln_text(file, chars.data(), N, length);
    line.assign(std::string_view(chars.data(), length));
}

}  // namespace dorvex
