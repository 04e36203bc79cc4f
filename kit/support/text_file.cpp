#include "kit/support/text_file.h"

#include <algorithm>
#include <cstring>

#include "kit/util/control_chars.h"
#include "kit/util/program_end.h"
#include "platform/screen/console.h"

namespace dorvex {

TextFile std_output;

namespace {

constexpr std::uint16_t io_file_not_assigned = 102;

std::uint16_t io_result = 0;

void note_io(std::uint16_t result)
{
    if (result != 0) {
        io_result = result;
    }
}

std::uint16_t call(TextDriver driver, TextFile& file) { return driver == nullptr ? 0 : driver(file); }

void open_as(TextFile& file, TextMode mode)
{
    if (file.open_function == nullptr) {
        note_io(io_file_not_assigned);
        return;
    }
    if (file.mode != TextMode::closed) {
        close_text(file);
    }
    file.mode = mode;
    file.buffer_position = 0;
    file.buffer_end = 0;
    const std::uint16_t result = file.open_function(file);
    if (result != 0) {
        file.mode = TextMode::closed;
        note_io(result);
    }
}

bool writable(const TextFile& file)
{
    if (file.mode == TextMode::output) {
        return true;
    }
    note_io(file.mode == TextMode::input ? io_not_open_for_output : io_file_not_open);
    return false;
}

bool readable(const TextFile& file)
{
    if (file.mode == TextMode::input) {
        return true;
    }
    note_io(file.mode == TextMode::output ? io_not_open_for_input : io_file_not_open);
    return false;
}

// Makes sure a byte is in the buffer if the file has one; false at the end.
bool fill(TextFile& file)
{
    if (file.buffer_position < file.buffer_end) {
        return true;
    }
    note_io(call(file.inout_function, file));
    return file.buffer_position < file.buffer_end;
}

// The standard output's driver until the local screen installs its own:
// the bytes go to the console as they are.
std::uint16_t console_out(TextFile& file)
{
    platform::console_write(std::string_view(reinterpret_cast<const char*>(file.buffer), file.buffer_position));
    file.buffer_position = 0;
    return 0;
}

std::uint16_t console_open(TextFile& file) { return open_output_device(file, console_out); }

}  // namespace

std::uint16_t open_output_device(TextFile& file, TextDriver write)
{
    file.inout_function = write;
    file.flush_function = write;
    file.close_function = write;
    file.buffer_position = 0;
    return 0;
}

void reset_text(TextFile& file) { open_as(file, TextMode::input); }

void rewrite_text(TextFile& file) { open_as(file, TextMode::output); }

void append_text(TextFile& file) { open_as(file, TextMode::append); }

void close_text(TextFile& file)
{
    if (file.mode == TextMode::closed) {
        note_io(io_file_not_open);
        return;
    }
    if (file.mode == TextMode::output && file.buffer_position > 0) {
        note_io(call(file.inout_function, file));
    }
    note_io(call(file.close_function, file));
    file.mode = TextMode::closed;
}

void write_text(TextFile& file, std::string_view text)
{
    if (!writable(file)) {
        return;
    }
    // As much as the buffer has room for at a time; a driver that leaves
    // the buffer full takes no more bytes rather than having them written
    // past its end.
    while (!text.empty() && file.buffer_position < file.buffer_size) {
        const std::size_t count = std::min<std::size_t>(text.size(), file.buffer_size - file.buffer_position);
        std::memcpy(file.buffer + file.buffer_position, text.data(), count);
        file.buffer_position = static_cast<std::uint16_t>(file.buffer_position + count);
        text.remove_prefix(count);
        if (file.buffer_position >= file.buffer_size) {
            note_io(call(file.inout_function, file));
        }
    }
    note_io(call(file.flush_function, file));
}

void writeln_text(TextFile& file, std::string_view text)
{
    if (!writable(file)) {
        return;
    }
    std::string line(text);
    line += "\r\n";
    write_text(file, line);
}

void flush_text(TextFile& file)
{
    if (file.mode == TextMode::output) {
        note_io(call(file.flush_function, file));
    }
}

void readln_text(TextFile& file, char* out, std::size_t max, std::size_t& length)
{
    length = 0;
    if (!readable(file)) {
        return;
    }
    while (fill(file)) {
        const std::uint8_t b = file.buffer[file.buffer_position];
        if (b == ctrl_z) {
            break;  // the end of the data; it stays for the next read
        }
        ++file.buffer_position;
        if (b == '\r') {
            if (fill(file) && file.buffer[file.buffer_position] == '\n') {
                ++file.buffer_position;
            }
            break;
        }
        if (b == '\n') {
            break;
        }
        if (length < max) {
            out[length++] = static_cast<char>(b);
        }
    }
    note_io(call(file.flush_function, file));
}

char read_char_text(TextFile& file)
{
    if (!readable(file) || !fill(file)) {
        return static_cast<char>(ctrl_z);
    }
    const std::uint8_t b = file.buffer[file.buffer_position];
    if (b != ctrl_z) {
        ++file.buffer_position;
    }
    return static_cast<char>(b);
}

bool eof_text(TextFile& file)
{
    if (!readable(file) || !fill(file)) {
        return true;
    }
    return file.buffer[file.buffer_position] == ctrl_z;
}

std::uint16_t take_io_result()
{
    const std::uint16_t result = io_result;
    io_result = 0;
    return result;
}

void check_io(const char* file, unsigned line)
{
    const std::uint16_t result = take_io_result();
    if (result != 0) {
        run_error(result, file, line);
    }
}

void init_text_runtime()
{
    io_result = 0;
    std_output.handle = 1;
    std_output.buffer = std_output.own_buffer.data();
    std_output.buffer_size = text_own_buffer_size;
    std_output.open_function = console_open;
    std_output.mode = TextMode::output;
    console_open(std_output);
}

}  // namespace dorvex
