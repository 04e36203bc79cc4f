#include "kit/support/dos_calls.h"

#include <filesystem>
#include <array>
#include <string>
#include <string_view>

#include "kit/support/text_file.h"
#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"
#include "tests/kit_test.h"

namespace {

using dorvex::dos_close;
using dorvex::dos_open;
using kit_test::KitTest;
using platform::DosCall;

class DosFiles : public KitTest {};

TEST_F(DosFiles, OpensUnderTheTrimmedNameAndRemembersItForTheHandle)
{
    write_file("USERS", "x");
    const std::int16_t handle = dos_open("USERS \r", 0);
    ASSERT_GE(handle, 5);
    EXPECT_EQ(dorvex::dos_file_name, "USERS");
    EXPECT_EQ(*dorvex::handle_name(handle), "USERS");
    EXPECT_EQ(dorvex::handle_name(11), nullptr);
    dos_close(handle);
}

TEST_F(DosFiles, SharingBitsFromDos3On)
{
    write_file("USERS", "x");
    dos_close(dos_open("USERS", 2));
    EXPECT_EQ(platform::last_open_mode(), 0x42);  // read-write, deny none
    platform::set_test_dos_version(2);
    dos_close(dos_open("USERS", 2));
    EXPECT_EQ(platform::last_open_mode(), 0x02);
}

TEST_F(DosFiles, BlankNameMakesNoDosCallAndNoReport)
{
    EXPECT_EQ(dos_open("   ", 0), -1);
    EXPECT_EQ(dorvex::dos_create(" \t"), -1);
    EXPECT_EQ(platform::dos_call_count(DosCall::open), 0);
    EXPECT_EQ(platform::dos_call_count(DosCall::create), 0);
    EXPECT_EQ(screen_count("DOS error"), 0);
}

TEST_F(DosFiles, LongNamesAreCutTo64Characters)
{
    const std::string name(70, 'A');
    EXPECT_EQ(dos_open(name, 0), -1);
    EXPECT_EQ(dorvex::dos_file_name, std::string(64, 'A'));
}

TEST_F(DosFiles, MissingFileCostsNothing)
{
    EXPECT_EQ(dos_open("NOSUCH.DAT", 2), -1);
    EXPECT_EQ(screen_count("DOS error"), 0);
    EXPECT_EQ(elapsed_ms(), 0);
    EXPECT_EQ(platform::dos_call_count(DosCall::open), 1);
}

TEST_F(DosFiles, MissingDirectoryIsReportedOnceWhateverTheRetryCount)
{
    EXPECT_EQ(dos_open("C:\\NODIR\\USERS", 0), -1);
    EXPECT_EQ(screen_count(" DOS error [DIR NOT FOUND] on file [C:\\NODIR\\USERS] during [OPEN]"), 1);
    EXPECT_GE(elapsed_ms(), 3000);
    EXPECT_LT(elapsed_ms(), 3200);
}

TEST_F(DosFiles, DirectoryWhereAFileShouldBeIsReportedOnceAtOnce)
{
    std::filesystem::create_directories(board / "USERS");
    EXPECT_EQ(dos_open("C:\\USERS", 2), -1);
    EXPECT_EQ(screen_count(" DOS error [NOT A REGULAR FILE] on file [C:\\USERS] during [OPEN]"), 1);
    EXPECT_EQ(elapsed_ms(), 0);
}

TEST_F(DosFiles, FileHeldByAnotherNodeIsTriedRetryCountTimes)
{
    write_file("USERS", "x");
    platform::inject_dos_error(DosCall::open, 32, 5);
    EXPECT_EQ(dos_open("C:\\USERS", 2), -1);
    EXPECT_EQ(screen_count(" DOS error [32] on file [C:\\USERS] during [OPEN]"), 5);
    EXPECT_GE(elapsed_ms(), 15000);
    EXPECT_LT(elapsed_ms(), 16000);
}

TEST_F(DosFiles, FileLetGoInBetweenOpensOnTheNextAttempt)
{
    write_file("USERS", "x");
    platform::inject_dos_error(DosCall::open, 5, 2);
    const std::int16_t handle = dos_open("USERS", 2);
    EXPECT_GE(handle, 5);
    EXPECT_EQ(screen_count("[ACCESS DENIED] on file [USERS] during [OPEN]"), 2);
    dos_close(handle);
}

TEST_F(DosFiles, OnlyALockedRegionIsReadAgain)
{
    write_file("NODES", "abcdef");
    const std::int16_t handle = dos_open("NODES", 0);
    std::array<char, 8> buffer{};
    platform::inject_dos_error(DosCall::read, 5, 2);
    EXPECT_EQ(dorvex::dos_read(handle, buffer.data(), 8), 6);
    EXPECT_EQ(screen_count("during [READ]"), 2);

    platform::inject_dos_error(DosCall::read, 6, 1);
    EXPECT_EQ(dorvex::dos_read(handle, buffer.data(), 8), -1);
    EXPECT_EQ(screen_count("DOS error [6] on file [NODES] during [READ]"), 1);
    dos_close(handle);
}

TEST_F(DosFiles, RetryCountFromTheEnvironment)
{
    struct Case {
        const char* value;  // nullptr: not set
        std::int16_t expected;
    };
    const Case cases[] = {{nullptr, 5}, {"", 5}, {"0", 5},  {"abc", 5},   {"1", 1},     {"  3", 3},
                          {"3 ", 5},   {"12x", 5}, {"-2", 1}, {"99999", 5}, {"32767", 30}, {"30", 30}};
    for (const Case& c : cases) {
        platform::unset_test_env("RETRY_COUNT");
        if (c.value != nullptr) {
            platform::set_test_env("RETRY_COUNT", c.value);
        }
        platform::console_clear_window();
        restart_units();
        EXPECT_EQ(dorvex::retry_count, c.expected) << (c.value != nullptr ? c.value : "(unset)");
        // A value out of range is said, once, with the one used instead.
        const bool clamped = c.value != nullptr && (std::string_view(c.value) == "-2" || std::string_view(c.value) == "32767");
        EXPECT_EQ(screen_count("is out of range (1 to 30)"), clamped ? 1 : 0) << screen_text();
    }
}

TEST_F(DosFiles, SingleAttemptEvenBelowOne)
{
    write_file("USERS", "x");
    platform::set_test_env("RETRY_COUNT", "1");
    restart_units();
    platform::inject_dos_error(DosCall::open, 32, 5);
    EXPECT_EQ(dos_open("USERS", 0), -1);
    EXPECT_EQ(screen_count("during [OPEN]"), 1);

    // A negative count was once no attempt at all: every open failed,
    // naming no file.
    platform::set_test_env("RETRY_COUNT", "-1");
    restart_units();
    platform::clear_dos_faults();
    EXPECT_EQ(screen_count("RETRY_COUNT -1 is out of range (1 to 30): 1 is used"), 1) << screen_text();
    const std::int16_t handle = dos_open("USERS", 0);
    EXPECT_NE(handle, -1);
    std::array<char, 4> buffer{};
    EXPECT_EQ(dorvex::dos_read(handle, buffer.data(), 4), 1);
}

TEST_F(DosFiles, DebugSwitchNeedsUpperCaseOn)
{
    platform::set_test_env("VEXDEBUG", "on");
    restart_units();
    EXPECT_FALSE(dorvex::debug_switch);
    platform::set_test_env("VEXDEBUG", "ON");
    restart_units();
    EXPECT_TRUE(dorvex::debug_switch);
}

TEST_F(DosFiles, FullDiskSetsShortWriteWithoutALine)
{
    const std::int16_t handle = dorvex::dos_create("OUT.DAT");
    platform::inject_short_write(3);
    dorvex::dos_write(handle, "abcdef", 6);
    EXPECT_TRUE(dorvex::short_write);
    EXPECT_EQ(dorvex::dos_regs.ax, 3);
    EXPECT_EQ(dorvex::dos_regs.cx, 6);
    EXPECT_EQ(screen_count("DOS error"), 0);
    dorvex::dos_write(handle, "abcdef", 6);
    EXPECT_FALSE(dorvex::short_write);
    dos_close(handle);
    EXPECT_EQ(read_file("OUT.DAT"), "abcabcdef");
}

TEST_F(DosFiles, FailedWriteIsReportedAndShort)
{
    const std::int16_t handle = dorvex::dos_create("OUT.DAT");
    platform::inject_dos_error(DosCall::write, 5);
    dorvex::dos_write(handle, "abc", 3);
    EXPECT_TRUE(dorvex::short_write);
    EXPECT_EQ(dorvex::dos_regs.ax, 0xFFFF);
    EXPECT_EQ(dorvex::dos_regs.cx, 3);
    EXPECT_EQ(screen_count("during [WRITE]"), 1);
    dos_close(handle);
}

TEST_F(DosFiles, ExistenceTakesInDirectoriesAndPatterns)
{
    write_file("GEN/HELLO.TXT", "x");
    EXPECT_TRUE(dorvex::dos_exists("C:\\GEN"));
    EXPECT_TRUE(dorvex::dos_exists("GEN\\HELLO.TXT "));
    EXPECT_TRUE(dorvex::dos_exists("gen\\*.TXT"));
    EXPECT_FALSE(dorvex::dos_exists("GEN\\*.DAT"));
    EXPECT_FALSE(dorvex::dos_exists("   "));
}

TEST_F(DosFiles, SeekRecordMultipliesUnsignedFactors)
{
    write_file("USERS", std::string(1200, 'u'));
    const std::int16_t handle = dos_open("USERS", 0);
    dorvex::dos_seek_record(handle, 2, 400, 0);
    EXPECT_EQ(dorvex::dos_position(), 800);
    dorvex::dos_seek(handle, 0, 2);
    EXPECT_EQ(dorvex::dos_position(), 1200);
    platform::inject_dos_error(DosCall::seek, 6);
    dorvex::dos_seek_record(handle, 1, 400, 0);
    EXPECT_EQ(screen_count("during [RSEEK]"), 1);
    dos_close(handle);
}

TEST_F(DosFiles, TextEndStandsOnTheFirstCtrlZOfTheLastBlock)
{
    struct Case {
        std::string contents;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"ABC\x1A", 3},
        {"ABC", 3},
        {"", 0},
        {std::string(200, 'x') + "\x1A\x1A" + std::string(20, 'y'), 200},
        {std::string(128, 'x') + "\x1A", 128},
    };
    for (const Case& c : cases) {
        write_file("LOG", c.contents);
        const std::int16_t handle = dos_open("LOG", 2);
        dorvex::dos_seek_text_end(handle);
        dorvex::dos_seek(handle, 0, 1);
        EXPECT_EQ(dorvex::dos_position(), c.expected) << c.contents.size();
        dos_close(handle);
    }
}

TEST_F(DosFiles, TextEndStaysAtTheLastBlockWhenItsReadFails)
{
    write_file("LOG", std::string(300, 'x'));
    const std::int16_t handle = dos_open("LOG", 2);
    platform::inject_dos_error(DosCall::read, 6);
    dorvex::dos_seek_text_end(handle);
    dorvex::dos_seek(handle, 0, 1);
    EXPECT_EQ(dorvex::dos_position(), 256);
    dos_close(handle);
}

TEST_F(DosFiles, DelayEndsEarlyAtMidnight)
{
    platform::set_test_clock({.year = 1992, .month = 4, .day = 7, .hour = 23, .minute = 59, .second = 59});
    dorvex::delay_ms(3000);
    const platform::DosDateTime now = platform::dos_date_time();
    EXPECT_EQ(now.day, 8);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.second, 0);
}

}  // namespace
