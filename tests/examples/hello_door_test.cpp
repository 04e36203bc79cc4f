// The example door, built against the installed kit, run at the console on
// the sample board.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/door_process.h"

#ifndef HELLO_DOOR
#error "HELLO_DOOR names the example door built against the installed kit"
#endif

namespace {

namespace fs = std::filesystem;

// The package test runs the same check on the example built against the
// installed packages, on the sample board they install: HELLO_DOOR and
// HELLO_BOARD name them then.
std::string setting(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

TEST(HelloDoor, GreetsAsksAndClosesInLocalMode)
{
    std::random_device seed;
    const fs::path board = fs::temp_directory_path() / ("hello-door-" + std::to_string(seed()));
    fs::copy(setting("HELLO_BOARD", KAYSTASH_SAMPLE_DIR), board, fs::copy_options::recursive);

    const std::string door_path = setting("HELLO_DOOR", HELLO_DOOR);
    for (const std::string& door_binary : {door_path, door_path + "-pc"}) {
        SCOPED_TRACE(door_binary);
        platform::testing::DoorOptions o;
        o.program = door_binary;
        o.arguments = {"NONE", "C:\\PCB", "LOCAL"};
        o.directory = board.string();
        o.environment = {{"DOSDRIVE_C", board.string()}};
        o.caller_on_stdio = false;
        o.sysop_terminal = true;
        platform::testing::DoorProcess door(o);
        ASSERT_TRUE(door.wait_for_sysop("SYSOP!")) << door.sysop_received();
        ASSERT_TRUE(door.wait_for_sysop("none?")) << door.sysop_received();
        door.sysop_type("blue\r");
        EXPECT_EQ(door.wait_exit(), 0);
        std::ifstream log(board / "PCB/MAIN/CALLER");
        const std::string lines{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
        EXPECT_NE(lines.find("      Favourite colour: BLUE "), std::string::npos) << lines;
        EXPECT_NE(lines.find(" SYSOP Off Normally"), std::string::npos) << lines;
        fs::remove(board / "PCB/MAIN/CALLER");
    }
    std::error_code ignored;
    fs::remove_all(board, ignored);
}

}  // namespace
