// What every fuzz target starts from: the test platform on a scratch board
// directory that is drive C: and the DOS current directory, the units
// freshly initialised, and a one-minute keyboard limit, so that whatever
// waits for a key ends on the test clock, and nothing waits more than ten
// minutes of it.
//
// The process never changes directory (libFuzzer writes new inputs to the
// corpus directory it was given, often a relative path), and the board sits
// in memory (/dev/shm where there is one) and is emptied before each input,
// so that every input starts from the same board and costs no disk writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// sysop_key_waiting: a key lies on the local keyboard, so that a fatal end
// skips its 15-second prompt (for targets that read no keys themselves).
void start_board(std::string_view name, bool sysop_key_waiting = false,
                 std::vector<std::string> command_line = {"KAYSTASH.CNF", "C:\\"});
// Writes a file of the board directory.
void put_file(std::string_view name, std::string_view bytes);
// A file of the board directory as it stands (empty when missing).
std::string get_file(std::string_view name);
// Splits off the input's first line (up to a LF).
std::string_view take_line(std::string_view& input);

}  // namespace fuzz
