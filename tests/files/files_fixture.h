// The fixture of the display-file, file-access and translation tests: a
// caller at the console (local login, keys from the test's key queue), an
// hour's visit that started at 10:00, everything sent read back from the
// debug file, and the caller log in the board directory as CALLER.
#pragma once

#include <string>
#include <string_view>

#include "tests/kit_test.h"

namespace files_test {

class FilesTest : public kit_test::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Everything sent since the last call, in order.
    std::string sent();
    [[nodiscard]] std::string caller_log() const { return read_file("CALLER"); }
    // Keys the caller types next, at the console.
    static void caller_types(std::string_view keys);
};

// How often a piece of text occurs in a text.
int count_of(std::string_view text, std::string_view piece);

}  // namespace files_test
