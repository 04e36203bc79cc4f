#include "kit/files/file_copy.h"

#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "tests/files/files_fixture.h"

namespace {

using namespace dorvex;
using files_test::count_of;
using files_test::FilesTest;

constexpr std::uint32_t pc_memory = 640U * 1024U;

// A file of n bytes that shows where each byte came from.
std::string numbered(std::size_t n)
{
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = static_cast<char>('a' + i % 23);
    }
    return text;
}

class FileCopy : public FilesTest {
protected:
    void TearDown() override
    {
        platform::clear_dos_faults();
        platform::set_dos_memory_budget(pc_memory);
        FilesTest::TearDown();
    }
    // The copy, with the DOS reads it made.
    static bool copy_counting_reads(int& reads)
    {
        const int before = platform::dos_call_count(platform::DosCall::read);
        const bool copied = copy_file("SOURCE.DAT", "TARGET.DAT");
        reads = platform::dos_call_count(platform::DosCall::read) - before;
        return copied;
    }
};

// The buffer is 32768 bytes, or the free memory less 2048 when that is
// smaller; the copy goes on while a read fills the buffer, so a file of s
// bytes takes s / buffer + 1 reads, and each pair of cases pins the size.
TEST_F(FileCopy, TheBufferComesFromFreeMemory)
{
    struct Case {
        const char* name;
        std::uint32_t free;
        std::size_t size;
        int reads;
    };
    const Case cases[] = {
        {"20000 free: no fewer than 17952 a read", 20000, 2 * 17952 - 1, 2},
        {"an exact multiple ends with a read of nothing", 20000, 2 * 17952, 3},
        {"a PC's memory: no fewer than 32768 a read", pc_memory, 2 * 32768 - 1, 2},
        {"and no more", pc_memory, 2 * 32768, 3},
        {"a paragraph above the reserve: 16 a read", 2048 + 16, 32, 3},
        {"an empty file", pc_memory, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::set_dos_memory_budget(c.free);
        const std::string data = numbered(c.size);
        write_file("SOURCE.DAT", data);
        write_file("TARGET.DAT", "older and longer than the copy" + std::string(50000, 'x'));
        int reads = 0;
        EXPECT_TRUE(copy_counting_reads(reads));
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(read_file("TARGET.DAT"), data);
        EXPECT_EQ(read_file("SOURCE.DAT"), data);
        EXPECT_EQ(sent(), "");
    }
}

TEST_F(FileCopy, FailuresLeaveNoTargetAndSaySo)
{
    write_file("SOURCE.DAT", numbered(5000));

    // No source: nothing is done and nothing said.
    EXPECT_FALSE(copy_file("MISSING.DAT", "TARGET.DAT"));
    EXPECT_FALSE(file_exists("TARGET.DAT"));
    EXPECT_EQ(sent(), "");

    // 2048 bytes or less free: no buffer.
    platform::set_dos_memory_budget(2048);
    EXPECT_FALSE(copy_file("SOURCE.DAT", "TARGET.DAT"));
    EXPECT_FALSE(file_exists("TARGET.DAT"));
    EXPECT_EQ(count_of(sent(), "Can't allocate COPY_FILE buffer!"), 1);
    EXPECT_EQ(count_of(caller_log(), "Can't allocate COPY_FILE buffer!"), 1);
    platform::set_dos_memory_budget(pc_memory);

    // A full disk: the write comes back short.
    platform::inject_short_write(1000);
    EXPECT_FALSE(copy_file("SOURCE.DAT", "TARGET.DAT"));
    EXPECT_FALSE(file_exists("TARGET.DAT"));
    EXPECT_EQ(count_of(sent(), "Sorry, no disk space for TARGET.DAT"), 1);
    EXPECT_EQ(read_file("SOURCE.DAT"), numbered(5000));
}

TEST_F(FileCopy, AMoveRenamesOrCopiesAndKeepsTheSourceWhenTheCopyFails)
{
    // Onto nothing: a rename.
    write_file("SOURCE.DAT", "first");
    EXPECT_EQ(move_file("SOURCE.DAT", "TARGET.DAT"), 0);
    EXPECT_EQ(read_file("TARGET.DAT"), "first");
    EXPECT_FALSE(file_exists("SOURCE.DAT"));

    // Onto an existing target the rename fails: the copy replaces it.
    write_file("SOURCE.DAT", "second");
    EXPECT_EQ(move_file("SOURCE.DAT", "TARGET.DAT"), 0);
    EXPECT_EQ(read_file("TARGET.DAT"), "second");
    EXPECT_FALSE(file_exists("SOURCE.DAT"));

    // A copy that fails keeps the source.
    write_file("SOURCE.DAT", numbered(5000));
    platform::inject_short_write(10);
    EXPECT_NE(move_file("SOURCE.DAT", "TARGET.DAT"), 0);
    EXPECT_EQ(read_file("SOURCE.DAT"), numbered(5000));
    EXPECT_FALSE(file_exists("TARGET.DAT"));
    EXPECT_EQ(count_of(sent(), "Sorry, no disk space for TARGET.DAT"), 1);
}

}  // namespace
