// The line reader for configuration files (PCBOARD.DAT, $DOOR.CMD, the
// translation table, the file-security list): one file open at a time with
// a large buffer, handing out lines, typed values and comma-separated
// fields. Every read at the end of the file returns the one-character text
// Ctrl-Z, which callers compare against.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/support/text_file.h"
#include "kit/util/bounded_string.h"
#include "kit/util/heap_text.h"

namespace dorvex {

inline constexpr std::string_view readbas_eof = "\x1A";
// 2200h bytes: one DOS read brings in a whole PCBOARD.DAT of its time.
inline constexpr std::uint16_t readbas_buffer_size = 0x2200;

extern TextFile readbas_file;
extern std::uint8_t* readbas_buffer;  // present exactly while a file is open
extern BoundedString<50> readbas_name;
extern bool open_ok;
extern char comment_char;
// Where the warning about a file opened while another is open goes: the
// caller log installs log_message (shown and logged) at start-up.
extern void (*line_reader_log_hook)(std::string_view message);

// Opens a configuration file for reading line by line; open_ok tells whether
// it worked.
void openfile(std::string_view name);
// Closes the file openfile opened.
void closefile();
// True at the end of the file, or when none is open.
bool endfile();
// The next line, at most max - 1 characters (max counts the length byte of
// the variable it goes to, as the 1 + N bytes of a text of N).
BoundedString<255> getline(std::size_t max);
// getline, with the comment that ends the line cut off.
BoundedString<255> getline_nocomment(std::size_t max);
// strip_comment_text for a text of any maximum.
template <std::size_t N>
void strip_comment(BoundedString<N>& text);
// The next line as a signed 16-bit number; 0 when it is none.
std::int16_t getint();
// The next line as a switch: true when it begins with - or Y.
bool getbool();
// The next line, kept on the heap in text.
void getsaved(HeapText& text);
// Skips a line.
void skipline();
// Skips count lines.
void skiplines(int count);
// The next comma-separated field of at most max characters, leading blanks and
// comment lines skipped; Ctrl-Z at the end.
BoundedString<255> getfield(std::size_t max);
// The next field as a directory: upper-cased, a trailing backslash removed.
BoundedString<65> getdirfield();
// The next field's digits as a number.
std::int16_t getnumfield();
// The line splitter under getline, taking bytes straight from the file's
// buffer and refilling it with one DOS read at a time.
void readln_fast(TextFile& file, BoundedString<255>& text, std::size_t max);
// Creates the file empty (emptying one that is there).
void create_empty_file(std::string_view name);

// The unit's start values: no file open (init_units runs it).
void init_line_reader();

// Removes leading blanks, then cuts the text at the comment character and
// removes the blanks before it.
void strip_comment_text(BoundedString<255>& text);

template <std::size_t N>
void strip_comment(BoundedString<N>& text)
{
    BoundedString<255> work = text;
    strip_comment_text(work);
    text = work;
}

}  // namespace dorvex
