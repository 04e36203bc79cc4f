// The fixture of the platform's own tests: the platform's test pieces, and a
// fresh temporary directory that is both the working directory and drive C:.
// It needs none of the kit's units.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace platform_test {

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host files under the root, by host name relative to it.
    void write_file(std::string_view name, std::string_view bytes) const;
    [[nodiscard]] std::string read_file(std::string_view name) const;
    [[nodiscard]] std::string host(std::string_view name) const;

    std::filesystem::path root;

private:
    std::filesystem::path previous_directory_;
};

}  // namespace platform_test
