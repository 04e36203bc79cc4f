// The committed sample board is what sample_board.cpp describes.
#include "tests/sample/sample_board.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#ifndef KAYSTASH_SAMPLE_DIR
#error "KAYSTASH_SAMPLE_DIR names the sample board"
#endif

namespace {

TEST(SampleBoard, FilesMatchTheirDescription)
{
    // Only the files in the map are checked; an extra file in the sample directory goes unnoticed.
    for (const auto& [name, bytes] : kit_test::sample_board_files()) {
        const std::filesystem::path path = std::filesystem::path(KAYSTASH_SAMPLE_DIR) / name;
        std::ifstream in(path, std::ios::binary);
        // A missing file ends the test here, whereas differing bytes are reported below and the
        // loop goes on to the next file.
        ASSERT_TRUE(in) << path << " is missing: run build-test/tests/sample/write_sample_board";
        const std::string on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(on_disk, bytes) << path << " differs: run build-test/tests/sample/write_sample_board";
    }
}

}  // namespace
