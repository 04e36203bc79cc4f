// The example doors, built against the installed kit, each run for a whole
// visit: at the console on the sample board, and with a caller on a pty.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/door_process.h"
#include "tests/board_images.h"
#include "tests/host_files.h"

#ifndef HELLO_DOOR
#error "HELLO_DOOR names the example door built against the installed kit"
#endif

namespace {

namespace fs = std::filesystem;
using kit_test::minute_now;
using kit_test::read_all;

// The package test runs the same checks on the examples built against the
// installed packages, on the sample board they install: HELLO_DOOR,
// BOOTH_DOOR and HELLO_BOARD name them then.
std::string setting(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

int count_of(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

// A copy of the sample board, removed afterwards.
class ExampleDoor : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        board = fs::temp_directory_path() / ("example-door-" + std::to_string(seed()));
        fs::copy(setting("HELLO_BOARD", KAYSTASH_SAMPLE_DIR), board, fs::copy_options::recursive);
        fs::permissions(board, fs::perms::owner_all, fs::perm_options::add);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(board, ignored);
    }

    // JOHN DOE on the line, logged on this minute, so the time limit is far.
    void caller_logged_on_now() const
    {
        kit_test::PcbSysFields caller;
        caller.logon_minute = minute_now();
        caller.connect_speed = caller.dte_speed;  // no wait for a slower modem at hang-up
        fs::permissions(board / "PCB/PCBOARD.SYS", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add);
        std::ofstream(board / "PCB/PCBOARD.SYS", std::ios::binary) << kit_test::pcbsys_bytes(caller);
    }

    // The door with the caller on a pty (standard input and output).
    [[nodiscard]] platform::testing::DoorOptions remote(const std::string& program) const
    {
        platform::testing::DoorOptions o;
        o.program = program;
        o.arguments = {"NONE", "C:\\PCB"};
        o.directory = board.string();
        o.environment = {{"DOSDRIVE_C", board.string()}};
        return o;
    }

    // Waits until the caller has received the text n times in all.
    static bool wait_for_nth(platform::testing::DoorProcess& door, const std::string& text, int n)
    {
        while (count_of(door.received(), text) < n) {
            if (!door.wait_for_count(door.received().size() + 1)) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] std::string caller_log() const { return read_all(board / "PCB/MAIN/CALLER"); }

    fs::path board;
};

TEST_F(ExampleDoor, HelloGreetsAsksAndClosesInLocalMode)
{
    const std::string door_path = setting("HELLO_DOOR", HELLO_DOOR);
    for (const std::string& door_binary : {door_path, door_path + "-pc"}) {
        if (!fs::exists(door_binary)) {
            continue;  // built with CMake alone (the guide's walk-through)
        }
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
        const std::string lines = caller_log();
        EXPECT_NE(lines.find(" SYSOP (Local) Hello"), std::string::npos) << lines;
        EXPECT_NE(lines.find("      Favourite colour: blue "), std::string::npos) << lines;
        EXPECT_NE(lines.find(" SYSOP Off Normally"), std::string::npos) << lines;
        fs::remove(board / "PCB/MAIN/CALLER");
    }
}

TEST_F(ExampleDoor, HelloServesACallerOnThePty)
{
    caller_logged_on_now();
    platform::testing::DoorProcess door(remote(setting("HELLO_DOOR", HELLO_DOOR)));
    ASSERT_TRUE(door.wait_for("none?")) << door.received();
    EXPECT_NE(door.received().find("Hello, JOHN!"), std::string::npos) << door.received();
    door.type("Light @CLS@ blue\r");
    EXPECT_EQ(door.wait_exit(), 0) << door.received();
    // The caller's own text comes back as typed, its macro left alone.
    EXPECT_NE(door.received().find("Light @CLS@ blue it is. Goodbye, JOHN!"), std::string::npos) << door.received();
    EXPECT_NE(caller_log().find("      Favourite colour: Light @CLS@ blue"), std::string::npos) << caller_log();
}

// Two visits of the same caller: a vote, then a changed vote. The counts
// follow, and the caller has one record.
TEST_F(ExampleDoor, TheVotingBoothCountsAVoteAndItsChange)
{
    const std::string booth = setting("BOOTH_DOOR", BOOTH_DOOR);
    struct Visit {
        const char* vote;
        const char* said;
        std::string counts;  // TALLY.DAT: tea, coffee, cocoa
    };
    const Visit visits[] = {
        {"t", "Counted: Tea. Thank you!", std::string("\1\0\0\0\0\0\0\0\0\0\0\0", 12)},
        {"c", "Counted: Coffee. Thank you!", std::string("\0\0\0\0\1\0\0\0\0\0\0\0", 12)},
    };
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.vote);
        caller_logged_on_now();
        platform::testing::DoorProcess door(remote(booth));
        ASSERT_TRUE(wait_for_nth(door, "Your choice? ", 1)) << door.received();
        door.type("v");
        ASSERT_TRUE(wait_for_nth(door, "Your choice? ", 2)) << door.received();
        door.type(v.vote);
        ASSERT_TRUE(door.wait_for(v.said)) << door.received();
        ASSERT_TRUE(wait_for_nth(door, "Your choice? ", 3)) << door.received();
        door.type("r");
        ASSERT_TRUE(door.wait_for("The votes so far:")) << door.received();
        ASSERT_TRUE(wait_for_nth(door, "Your choice? ", 4)) << door.received();
        door.type("q");
        EXPECT_EQ(door.wait_exit(), 0) << door.received();
        EXPECT_EQ(read_all(board / "TALLY.DAT").substr(0, 12), v.counts);
        const std::string voters = read_all(board / "VOTES.DAT");
        ASSERT_EQ(voters.size(), 32U);
        EXPECT_EQ(voters.substr(0, 26), "JOHN DOE                 " + std::string(1, static_cast<char>(v.vote[0] - 32)));
        EXPECT_EQ(read_all(board / "BOOTH.JNL").back(), 'R');
    }
    EXPECT_EQ(count_of(caller_log(), "      Voted for "), 2) << caller_log();
}

}  // namespace
