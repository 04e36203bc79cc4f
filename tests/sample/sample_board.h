// The sample board under sample/, built from the same byte images the tests
// use, so every field of its binary files is written out here.
#pragma once

#include <map>
#include <string>

namespace kit_test {

// Relative path under sample/ to the file's bytes.
std::map<std::string, std::string> sample_board_files();

}  // namespace kit_test
