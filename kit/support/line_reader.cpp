#include "kit/support/line_reader.h"

#include "kit/support/dos_calls.h"
#include "kit/support/dos_memory.h"
#include "kit/support/text_drivers.h"
#include "kit/util/control_chars.h"
#include "kit/util/numbers.h"
#include "kit/util/text.h"

namespace dorvex {

TextFile readbas_file;
std::uint8_t* readbas_buffer = nullptr;
BoundedString<50> readbas_name;
bool open_ok = false;
char comment_char = '#';
void (*line_reader_log_hook)(std::string_view message) = nullptr;

namespace {


}  // namespace

void openfile(std::string_view name)
{
    const BoundedString<65> cut = name;
    if (cut.empty()) {
        open_ok = false;
        return;
    }
    if (readbas_buffer != nullptr) {
        if (line_reader_log_hook != nullptr) {
            line_reader_log_hook(concat("?READBAS: openfile ", cut, " during ", readbas_name, "!"));
        }
        // The file still open is closed and its buffer given back first, so
        // neither the handle nor the memory is lost.
        closefile();
    }
    readbas_name = cut;
    assign_text_file(readbas_file, cut);
    reset_text(readbas_file);
    open_ok = take_io_result() == 0;
    if (!open_ok) {
        return;
    }
    dos_getmem(readbas_buffer, readbas_buffer_size);
    readbas_file.buffer = readbas_buffer;
    readbas_file.buffer_size = readbas_buffer_size;
}

void closefile()
{
    if (readbas_buffer == nullptr) {
        return;  // nothing is open
    }
    close_text(readbas_file);
    readbas_file.buffer = readbas_file.own_buffer.data();
    readbas_file.buffer_size = text_own_buffer_size;
    dos_freemem(readbas_buffer);
    check_io();
}

bool endfile() { return readbas_buffer == nullptr || eof_text(readbas_file); }

BoundedString<255> getline(std::size_t max)
{
    BoundedString<255> line;
    if (endfile()) {
        line = readbas_eof;
        return line;
    }
    readln_fast(readbas_file, line, 256);
    if (max == 0) {
        line.clear();
    } else if (line.size() > max - 1) {
        line.resize(max - 1);
    }
    return line;
}

BoundedString<255> getline_nocomment(std::size_t max)
{
    BoundedString<255> line = getline(max);
    if (line != readbas_eof) {
        strip_comment_text(line);
    }
    return line;
}

void strip_comment_text(BoundedString<255>& text)
{
    strip_leading(text);
    const std::size_t at = text.find(comment_char);
    if (at != std::string_view::npos) {
        text.resize(at);
        strip_trailing(text);
    }
}

std::int16_t getint()
{
    std::int16_t value = 0;
    if (!decimal_int16(getline(10), value)) {
        value = 0;
    }
    return value;
}

bool getbool()
{
    const BoundedString<255> line = getline(256);
    return !line.empty() && (line[0] == '-' || line[0] == 'Y');
}

void getsaved(HeapText& text) { savestr(text, getline(255)); }

void skipline() { (void)getline_nocomment(255); }

void skiplines(int count)
{
    for (int i = 0; i < count; ++i) {
        skipline();
    }
}

BoundedString<255> getfield(std::size_t max)
{
    BoundedString<255> field;
    if (endfile()) {
        field = readbas_eof;
        return field;
    }
    max = std::min<std::size_t>(max, 255);
    char c = read_char_text(readbas_file);
    for (;;) {
        while (c == ' ') {
            c = read_char_text(readbas_file);
        }
        if (c != comment_char) {
            break;
        }
        // A comment line: drop the rest of it and start the field again.
        while (c != '\n' && static_cast<std::uint8_t>(c) != ctrl_z) {
            c = read_char_text(readbas_file);
        }
        c = read_char_text(readbas_file);
    }
    // A field ends at a comma or at its line's end. A bare LF ends the line
    // as well, so lists saved by Unix editors read the same as CR LF ones.
    while (c != ',' && c != '\r' && c != '\n' && static_cast<std::uint8_t>(c) != ctrl_z) {
        if (field.size() < max) {
            field.push_back(c);
        } else if (!field.empty()) {
            field[field.size() - 1] = c;
        }
        c = read_char_text(readbas_file);
    }
    if (c == '\r' && !eof_text(readbas_file) &&
        readbas_file.buffer[readbas_file.buffer_position] == '\n') {
        ++readbas_file.buffer_position;
    }
    return field;
}

BoundedString<65> getdirfield()
{
    BoundedString<65> field = getfield(65);
    upper_case(field);
    if (!field.empty() && field.back() == '\\') {
        field.pop_back();
    }
    return field;
}

std::int16_t getnumfield() { return digits_int16(getfield(10)); }

void readln_fast(TextFile& file, BoundedString<255>& text, std::size_t max)
{
    text.clear();
    std::size_t position = file.buffer_position;
    bool at_end = false;
    for (;;) {
        if (position >= file.buffer_end) {
            const std::int32_t got = dos_read(file.handle, file.buffer, file.buffer_size);
            // A failed refill counts as the end of the file.
            file.buffer_end = static_cast<std::uint16_t>(got < 0 ? 0 : got);
            position = 0;
            if (file.buffer_end == 0) {
                at_end = true;
                break;
            }
        }
        const std::uint8_t b = file.buffer[position];
        if (b == ctrl_z) {
            // Ctrl-Z ends the data: it stays in place, so every later read
            // finds the end of the file too.
            at_end = true;
            break;
        }
        ++position;
        if (b == '\n') {
            break;
        }
        if (b == '\r') {
            continue;
        }
        if (text.size() + 1 >= max) {
            break;  // a full line ends here; this byte is lost
        }
        text.push_back(static_cast<char>(b));
    }
    if (at_end && text.empty()) {
        text = readbas_eof;
    }
    file.buffer_position = static_cast<std::uint16_t>(position);
}

void create_empty_file(std::string_view name)
{
    const std::int16_t handle = dos_create(name);
    if (handle != -1) {
        dos_close(handle);
    }
}

void init_line_reader()
{
    readbas_buffer = nullptr;  // blocks of an earlier run were returned with the platform's memory
    readbas_file.mode = TextMode::closed;
    readbas_file.handle = -1;
    readbas_file.buffer = readbas_file.own_buffer.data();
    readbas_file.buffer_size = text_own_buffer_size;
    readbas_name.clear();
    open_ok = false;
    comment_char = '#';
}

}  // namespace dorvex
