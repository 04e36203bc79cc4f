// The fixture every kit test starts from: the platform's test pieces, a
// fresh temporary board directory that is both the current directory and
// drive C:, and the kit's units initialised as at program start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kit_test {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the kit's unit initialisation again, after a test changed the
    // environment that start-up reads.
    static void restart_units();

    // Files in the board directory, by host name relative to it.
    void write_file(std::string_view name, std::string_view bytes) const;
    [[nodiscard]] std::string read_file(std::string_view name) const;
    [[nodiscard]] bool file_exists(std::string_view name) const;
    [[nodiscard]] std::filesystem::path path_of(std::string_view name) const;

    // A caller on COM1 through a simulated 16550 whose far side the test
    // plays, the port as PCBoard leaves it (8N1, DTR and RTS off, no
    // interrupts, the 8259 as a PC sets it up). The port is not opened.
    static void simulate_caller_on_com1();

    // The local screen as text, one row per line, trailing blanks removed.
    static std::string screen_text();
    // How often a piece of text stands on the local screen.
    static int screen_count(std::string_view text);
    // The test clock as milliseconds since the test started.
    [[nodiscard]] std::int64_t elapsed_ms() const;

    std::filesystem::path board;

private:
    std::int64_t start_ms_ = 0;
    std::filesystem::path previous_directory_;
};

// Byte images: a string of the given bytes, and a text field filled with
// blanks to its width.
std::string bytes_of(std::initializer_list<int> values);
std::string field(std::string_view text, std::size_t width, char fill = ' ');

}  // namespace kit_test
