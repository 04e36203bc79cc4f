// DOS path pieces and DOS-style wildcard matching. Every path text is at
// most 50 characters; longer arguments are cut to 50 first. A path splits
// the DOS way: the directory is everything up to and including the last
// backslash or colon, the extension is the last "." and what follows it in
// the rest, and the name lies between.
#pragma once

#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

// The name and extension of an absolute path (C:\PCB\HELLO.TXT,
// /PCB/HELLO.TXT, \HELLO.TXT: slashes count as backslashes here); a
// relative path (GEN\HELLO.TXT, ..\HELLO.TXT) comes back unchanged.
BoundedString<50> path_file_name(std::string_view path);

// The directory without one trailing backslash: C:\PCB\MAIN\USERS gives
// C:\PCB\MAIN, C:\USERS gives C:, USERS gives the empty text.
BoundedString<50> path_directory(std::string_view path);

// The name without directory and extension: C:\PCB\DOORS\BANK.EXE gives BANK.
BoundedString<50> path_base_name(std::string_view path);

// directory\name, upper-cased, with one backslash between them unless the
// directory already ends in one; an empty directory gives \name, the root.
BoundedString<50> path_join(std::string_view directory, std::string_view name);

// The three texts joined and upper-cased.
BoundedString<50> join_upper(std::string_view first, std::string_view second, std::string_view third);

// Whether a file name matches a DOS wildcard pattern (up to 13 characters,
// upper-cased by the caller). The name is upper-cased and compared on its
// first 12 characters. "*.*" matches everything, "*." names without an
// extension; "?" stands for one character and "*" for any run, but once the
// name is used up a "?" or "*" left in the pattern fails (A* does not
// match A).
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace dorvex
