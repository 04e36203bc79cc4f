#include "kit/support/line_reader.h"

#include <string>

#include "kit/support/dos_memory.h"
#include "platform/dos/dos_files.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

class LineReader : public KitTest {
protected:
    void open(std::string_view contents)
    {
        write_file("CONFIG.DAT", contents);
        openfile("CONFIG.DAT");
        ASSERT_TRUE(open_ok);
    }
    void TearDown() override
    {
        closefile();
        KitTest::TearDown();
    }
};

TEST_F(LineReader, YesNoLines)
{
    open("-1\r\n0\r\nN\r\n\r\nYes\r\ny\r\n");
    EXPECT_TRUE(getbool());
    EXPECT_FALSE(getbool());
    EXPECT_FALSE(getbool());
    EXPECT_FALSE(getbool());
    EXPECT_TRUE(getbool());
    EXPECT_FALSE(getbool());  // lower-case y is no
    EXPECT_FALSE(getbool());  // past the end
}

TEST_F(LineReader, NumberLines)
{
    open("300\r\n 300\r\n300 \r\n123456789012\r\n000000300123\r\n-45\r\nabc\r\n");
    EXPECT_EQ(getint(), 300);
    EXPECT_EQ(getint(), 300);
    EXPECT_EQ(getint(), 0);  // trailing blanks make it no number
    EXPECT_EQ(getint(), 0);  // 123456789 does not fit 16 bits
    EXPECT_EQ(getint(), 300);  // only the first nine characters count
    EXPECT_EQ(getint(), -45);
    EXPECT_EQ(getint(), 0);
    EXPECT_EQ(getint(), 0);  // past the end
}

TEST_F(LineReader, LastLineWithoutLineEnd)
{
    open("one\r\ntwo");
    EXPECT_EQ(getline(256), "one");
    EXPECT_EQ(getline(256), "two");
    EXPECT_EQ(getline(256), readbas_eof);
    EXPECT_TRUE(endfile());
}

TEST_F(LineReader, LongLineComesBackInPieces)
{
    std::string line;
    for (int i = 0; i < 300; ++i) {
        line.push_back(static_cast<char>('A' + i % 26));
    }
    open(line + "\r\nnext\r\n");
    EXPECT_EQ(getline(256), line.substr(0, 255));
    EXPECT_EQ(getline(256), line.substr(256));  // the 256th character is lost
    EXPECT_EQ(getline(256), "next");
}

TEST_F(LineReader, LinesAreCutToTheirVariable)
{
    open(".ZIPPED\r\n");
    EXPECT_EQ(getline(5), ".ZIP");
}

TEST_F(LineReader, CtrlZEndsTheDataAndCarriageReturnsAreDropped)
{
    open("a\rb\r\nc\x1A" "d\r\ne\r\n");
    EXPECT_EQ(getline(256), "ab");
    EXPECT_EQ(getline(256), "c");
    EXPECT_TRUE(endfile());
    EXPECT_EQ(getline(256), readbas_eof);
    EXPECT_EQ(getline(256), readbas_eof);
}

TEST_F(LineReader, LinesAcrossBufferRefills)
{
    std::string contents;
    for (int i = 0; i < 2000; ++i) {
        contents += "line " + std::to_string(i) + "\r\n";
    }
    open(contents);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(getline(256), "line " + std::to_string(i));
    }
    EXPECT_EQ(getline(256), readbas_eof);
}

TEST_F(LineReader, FailedRefillCountsAsTheEnd)
{
    open("one\r\ntwo\r\n");
    platform::inject_dos_error(platform::DosCall::read, 6);
    EXPECT_EQ(getline(256), readbas_eof);
}

TEST_F(LineReader, Comments)
{
    open("  VALUE  # a note\r\n  KEEP  \r\n#only\r\n");
    EXPECT_EQ(getline_nocomment(256), "VALUE");
    EXPECT_EQ(getline_nocomment(256), "KEEP  ");
    EXPECT_EQ(getline_nocomment(256), "");
    EXPECT_EQ(getline_nocomment(256), readbas_eof);
    comment_char = ';';
    BoundedString<40> text = " 10 X Y ; note";
    strip_comment(text);
    EXPECT_EQ(text, "10 X Y");
}

TEST_F(LineReader, Fields)
{
    open("  AB ,  25\r\nABCDEFGHIJKLM,x\r\n# comment, line\r\nC:\\PCB\\GEN\\,3\nlast");
    EXPECT_EQ(getfield(65), "AB ");
    EXPECT_EQ(getfield(65), "25");
    EXPECT_EQ(getfield(10), "ABCDEFGHIM");
    EXPECT_EQ(getfield(10), "x");
    EXPECT_EQ(getdirfield(), "C:\\PCB\\GEN");
    EXPECT_EQ(getnumfield(), 3);
    EXPECT_EQ(getfield(65), "last");
    EXPECT_EQ(getfield(65), readbas_eof);
}

TEST_F(LineReader, SkippedLinesAndSavedTexts)
{
    open("one\r\ntwo\r\nthree\r\nSysop Name\r\n");
    skiplines(0);
    skiplines(3);
    HeapText saved;
    getsaved(saved);
    EXPECT_EQ(heap_text_view(saved), "Sysop Name");
    release_heap_text(saved);
}

TEST_F(LineReader, OpeningTakesAndClosingGivesBackTheBuffer)
{
    const std::uint32_t free_before = largest_free_block();
    open("x\r\n");
    EXPECT_EQ(free_before - largest_free_block(), readbas_buffer_size);
    closefile();
    EXPECT_EQ(readbas_buffer, nullptr);
    EXPECT_EQ(largest_free_block(), free_before);
}

TEST_F(LineReader, OpeningWhileOpenWarnsAndClosesTheOldFile)
{
    const std::uint32_t free_before = largest_free_block();
    open("first\r\n");
    write_file("SECOND.DAT", "second\r\n");
    openfile("SECOND.DAT");
    ASSERT_TRUE(open_ok);
    EXPECT_EQ(screen_count("?READBAS: openfile SECOND.DAT during CONFIG.DAT!"), 1);
    EXPECT_EQ(free_before - largest_free_block(), readbas_buffer_size);
    EXPECT_EQ(getline(256), "second");
}

TEST_F(LineReader, EmptyOrMissingNamesDoNotOpen)
{
    openfile("");
    EXPECT_FALSE(open_ok);
    openfile("NOSUCH.DAT");
    EXPECT_FALSE(open_ok);
    EXPECT_EQ(readbas_buffer, nullptr);
    EXPECT_EQ(getline(256), readbas_eof);
}

TEST_F(LineReader, EmptyFileIsCreatedOrEmptied)
{
    write_file("ENDPCB", "old");
    create_empty_file("ENDPCB");
    EXPECT_TRUE(file_exists("ENDPCB"));
    EXPECT_EQ(read_file("ENDPCB"), "");
    create_empty_file("NEWMARK");
    EXPECT_TRUE(file_exists("NEWMARK"));
}

}  // namespace
