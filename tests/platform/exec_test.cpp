#include "platform/dos/exec.h"

#include <csignal>
#include <filesystem>
#include <vector>

#include "platform/host/environment.h"
#include "tests/platform/platform_test.h"

namespace {

using platform_test::PlatformTest;

TEST(TestExec, RecordsEveryRunAndAnswersTheSetCode)
{
    platform::use_test_exec(7);
    EXPECT_EQ(platform::run_command_processor("C:\\COMMAND.COM", ""), 7);
    EXPECT_EQ(platform::run_command_processor("", "/c DIR"), 7);
    ASSERT_EQ(platform::test_command_runs().size(), 2U);
    EXPECT_EQ(platform::test_command_runs()[0].comspec, "C:\\COMMAND.COM");
    EXPECT_EQ(platform::test_command_runs()[0].tail, "");
    EXPECT_EQ(platform::test_command_runs()[1].tail, "/c DIR");
    platform::use_test_exec();
    EXPECT_TRUE(platform::test_command_runs().empty());
}

std::vector<bool> hand_overs;

void note_hand_over(bool to_child) { hand_overs.push_back(to_child); }

class HostExecTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        platform::use_host_exec();
        hand_overs.clear();
    }
    void TearDown() override
    {
        platform::set_terminal_hand_over(nullptr);
        PlatformTest::TearDown();
    }

    // A program that notes the arguments it was given, one per line.
    void make_argument_recorder(std::string_view name)
    {
        write_file(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$PWD/args.txt\"\n");
        std::filesystem::permissions(root / std::string(name), std::filesystem::perms::owner_all);
    }
};

TEST_F(HostExecTest, SlashCRunsTheCommandThroughOneShell)
{
    const char* tails[] = {"/c printf '%s|' \"a  b\" 'c;d' $((1+2)) > out.txt", "/C printf '%s|' \"a  b\" 'c;d' $((1+2)) > out.txt",
                           "   /c   printf '%s|' \"a  b\" 'c;d' $((1+2)) > out.txt\r"};
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        std::filesystem::remove(root / "out.txt");
        EXPECT_EQ(platform::run_command_processor("", tail), 0);
        EXPECT_EQ(read_file("out.txt"), "a  b|c;d|3|");
    }
    EXPECT_EQ(platform::run_command_processor("", "/c exit 3"), 3);
}

TEST_F(HostExecTest, ComspecThatNamesNoHostProgramIsTheShell)
{
    for (const char* comspec : {"", "C:\\COMMAND.COM", "c:\\dos\\4dos.com", "/no/such/shell"}) {
        SCOPED_TRACE(comspec);
        EXPECT_EQ(platform::run_command_processor(comspec, "/c exit 4"), 4);
    }
}

TEST_F(HostExecTest, ComspecNamingAHostProgramGetsDashCAndTheCommand)
{
    make_argument_recorder("Tools/myshell");
    EXPECT_EQ(platform::run_command_processor("C:\\TOOLS\\MYSHELL", "/c echo  hi"), 0);
    EXPECT_EQ(read_file("args.txt"), "-c\necho  hi\n");
    EXPECT_EQ(platform::run_command_processor(host("Tools/myshell"), ""), 0);
    EXPECT_EQ(read_file("args.txt"), "");  // an empty tail: the shell with no arguments
}

TEST_F(HostExecTest, HandsTheTerminalOverAroundTheChild)
{
    platform::set_terminal_hand_over(note_hand_over);
    EXPECT_EQ(platform::run_command_processor("", "/c exit 0"), 0);
    EXPECT_EQ(hand_overs, (std::vector<bool>{true, false}));
    // A tail the shell cannot take starts nothing and hands nothing over.
    EXPECT_EQ(platform::run_command_processor("", "/k dir"), -1);
    EXPECT_EQ(hand_overs.size(), 2U);
}

TEST_F(HostExecTest, ChildStartsWithDefaultSignalsAndTheDoorSurvivesThem)
{
    // Ignored in the door, at their defaults in the child: the shell dies of
    // its own signal and the exit code says which.
    const auto old_usr1 = std::signal(SIGUSR1, SIG_IGN);
    EXPECT_EQ(platform::run_command_processor("", "/c kill -USR1 $$; exit 0"), 128 + SIGUSR1);
    EXPECT_EQ(platform::run_command_processor("", "/c kill -INT $$; exit 0"), 128 + SIGINT);
    std::signal(SIGUSR1, old_usr1);
}

}  // namespace
