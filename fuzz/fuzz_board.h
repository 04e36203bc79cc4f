// What every fuzz target starts from: the test platform on an empty board
// that is drive C: and the DOS current directory, the units
// freshly initialised, and a one-minute keyboard limit, so that whatever
// waits for a key ends on the test clock, and nothing waits more than ten
// minutes of it.
//
// The board is the platform's memory file store, emptied before each input:
// every input starts from the same board, the process never changes
// directory (libFuzzer writes new inputs to the corpus directory it was
// given, often a relative path), and a DOS call costs no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The sysop's Enter at the local keyboard, so that a fatal end skips its
// 15-second prompt: once, for a target whose prompts may read it, or kept
// there throughout, for a target that reads no keys itself.
enum class SysopKey { none, once, kept };

void start_board(SysopKey sysop_key = SysopKey::none,
                 std::vector<std::string> command_line = {"KAYSTASH.CNF", "C:\\"});
// Writes a file of the board.
void put_file(std::string_view name, std::string_view bytes);
// A file of the board as it stands (empty when missing).
std::string get_file(std::string_view name);
// Splits off the input's first line (up to a LF).
std::string_view take_line(std::string_view& input);

}  // namespace fuzz
