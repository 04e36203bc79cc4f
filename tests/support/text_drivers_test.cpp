#include "kit/support/text_drivers.h"

#include "kit/support/dos_calls.h"
#include "kit/support/text_file.h"
#include "kit/util/program_end.h"
#include "platform/dos/dos_files.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

class TextDrivers : public KitTest {
protected:
    TextFile file;
};

TEST_F(TextDrivers, AppendingReplacesAFinalCtrlZ)
{
    write_file("CALLER", "one\r\n\x1A");
    assign_text_file(file, "CALLER");
    append_text(file);
    ASSERT_EQ(take_io_result(), 0);
    writeln_text(file, "two");
    close_text(file);
    EXPECT_EQ(read_file("CALLER"), "one\r\ntwo\r\n");
}

TEST_F(TextDrivers, AppendingAddsAtTheEndOrCreates)
{
    write_file("CALLER", "one\r\n");
    assign_text_file(file, "CALLER");
    append_text(file);
    writeln_text(file, "two");
    close_text(file);
    EXPECT_EQ(read_file("CALLER"), "one\r\ntwo\r\n");

    assign_text_file(file, "NEWLOG");
    append_text(file);
    writeln_text(file, "first");
    close_text(file);
    EXPECT_EQ(read_file("NEWLOG"), "first\r\n");
}

TEST_F(TextDrivers, AppendingToAFileThatCannotBeOpenedCreatesNothing)
{
    write_file("CALLER", "one\r\n");
    platform::inject_dos_error(platform::DosCall::open, 5, 5);
    assign_text_file(file, "CALLER");
    append_text(file);
    EXPECT_NE(take_io_result(), 0);
    EXPECT_EQ(file.handle, -1);
    EXPECT_EQ(platform::dos_call_count(platform::DosCall::create), 0);
    EXPECT_EQ(read_file("CALLER"), "one\r\n");
}

TEST_F(TextDrivers, RewritingEmptiesTheFile)
{
    write_file("OUT", "old contents");
    assign_text_file(file, "OUT");
    rewrite_text(file);
    write_text(file, "new");
    close_text(file);
    EXPECT_EQ(read_file("OUT"), "new");
}

TEST_F(TextDrivers, MissingFileForInputGivesResultTwoQuietly)
{
    assign_text_file(file, "NOSUCH");
    reset_text(file);
    EXPECT_EQ(take_io_result(), 2);
    EXPECT_EQ(screen_count("DOS error"), 0);
}

TEST_F(TextDrivers, UnflushedLinesReachTheDiskAtClose)
{
    assign_text_file(file, "OUT");
    rewrite_text(file);
    writeln_text(file, "short");
    EXPECT_EQ(read_file("OUT"), "");  // still in the 128-byte buffer
    const std::string long_line(300, 'z');
    writeln_text(file, long_line);
    EXPECT_EQ(read_file("OUT").size(), 256U);  // two full buffers went out
    close_text(file);
    EXPECT_EQ(read_file("OUT"), "short\r\n" + long_line + "\r\n");
}

TEST_F(TextDrivers, ReadsLinesOfEveryEnding)
{
    write_file("IN", "first\r\nsecond\nthird\rfourth\x1A" "after");
    assign_text_file(file, "IN");
    reset_text(file);
    BoundedString<255> line;
    readln_text(file, line);
    EXPECT_EQ(line, "first");
    readln_text(file, line);
    EXPECT_EQ(line, "second");
    readln_text(file, line);
    EXPECT_EQ(line, "third");
    readln_text(file, line);
    EXPECT_EQ(line, "fourth");
    EXPECT_TRUE(eof_text(file));
    close_text(file);
}

TEST_F(TextDrivers, FailedReadCountsAsTheEnd)
{
    write_file("IN", "data\r\n");
    assign_text_file(file, "IN");
    reset_text(file);
    platform::inject_dos_error(platform::DosCall::read, 6);
    EXPECT_TRUE(eof_text(file));
    close_text(file);
}

TEST_F(TextDrivers, OperationsOnAClosedFileSetTheIoResult)
{
    assign_text_file(file, "OUT");
    write_text(file, "x");
    EXPECT_EQ(take_io_result(), io_file_not_open);
    close_text(file);
    EXPECT_EQ(take_io_result(), io_file_not_open);
    EXPECT_THROW(
        {
            close_text(file);
            check_io();
        },
        RunError);
}

TEST_F(TextDrivers, AssignLeavesTheNameForDosErrorLines)
{
    assign_text_file(file, "C:\\PCB\\MAIN\\CALLER   ");
    EXPECT_EQ(dos_file_name, "C:\\PCB\\MAIN\\CALLER   ");
    EXPECT_EQ(std::string(file.name.data()), "C:\\PCB\\MAIN\\CALLER   ");
}

}  // namespace
