// What every fuzz target starts from: the test platform on a scratch board
// directory that is drive C: and the current directory, the units freshly
// initialised, and a one-minute keyboard limit, so that whatever waits for
// a key ends on the test clock, and nothing waits more than ten minutes
// of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

void start_board(std::string_view name);
// Writes a file of the board directory.
void put_file(std::string_view name, std::string_view bytes);
// Splits off the input's first line (up to a LF).
std::string_view take_line(std::string_view& input);

}  // namespace fuzz
