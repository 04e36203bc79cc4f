#include <array>
#include <string>

#include "kit/support/buffered_file.h"
#include "kit/support/dos_memory.h"
#include "kit/util/program_end.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

class Memory : public KitTest {};

TEST_F(Memory, BlocksAreTakenInParagraphsAndZeroFilled)
{
    const std::uint32_t free_before = largest_free_block();
    std::uint8_t* block = nullptr;
    dos_getmem(block, 8704);
    EXPECT_EQ(free_before - largest_free_block(), 544U * 16U);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[8703], 0);
    std::uint8_t* small = nullptr;
    dos_getmem(small, 1);
    EXPECT_EQ(free_before - largest_free_block(), 545U * 16U);
    dos_freemem(block);
    dos_freemem(small);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(largest_free_block(), free_before);
    dos_freemem(block);  // a null pointer is left alone
}

TEST_F(Memory, RefusalEndsTheProgramWithTheMissingAmount)
{
    platform::set_dos_memory_budget(20 * 1024);
    std::uint8_t* block = nullptr;
    try {
        dos_getmem(block, 30000);
        FAIL() << "dos_getmem returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.code, 99);
    }
    EXPECT_EQ(screen_count("dos_getmem: Can't allocate 30000 bytes."), 1);
    EXPECT_EQ(screen_count("Largest available block is 20480 bytes."), 1);
}

TEST_F(Memory, RequestsAboveTheParagraphLimitAreRefused)
{
    std::uint8_t* block = nullptr;
    EXPECT_THROW(dos_getmem(block, 65530), ProgramEnd);
    EXPECT_EQ(block, nullptr);
}

class BufferedFiles : public KitTest {
protected:
    void write_records(int count, int extra_bytes = 0)
    {
        std::string contents;
        for (int i = 0; i < count; ++i) {
            std::string line = "node " + std::to_string(i);
            line.resize(53, ' ');
            contents += line;
        }
        contents += std::string(static_cast<std::size_t>(extra_bytes), '#');
        write_file("NODES", contents);
    }
    BufferedFile file;
    std::array<char, 53> record{};
};

TEST_F(BufferedFiles, CapacityIsCutSoTheBufferFits)
{
    write_records(1);
    bfile_open(file, "NODES", 20, 53);
    EXPECT_EQ(file.buffer_bytes, 1060);
    bfile_close(file);
    bfile_open(file, "NODES", 2000, 53);
    EXPECT_EQ(file.capacity, 1226);
    EXPECT_EQ(file.buffer_bytes, 1226 * 53);
    bfile_close(file);
}

TEST_F(BufferedFiles, ReadsManyRecordsPerDosCall)
{
    write_records(45);
    bfile_open(file, "NODES", 20, 53);
    ASSERT_FALSE(bfile_error);
    EXPECT_EQ(bfile_position(file), 0);
    const int reads_before = platform::dos_call_count(platform::DosCall::read);
    for (int i = 0; i < 45; ++i) {
        bfile_read(file, record.data());
        ASSERT_FALSE(bfile_error) << i;
        std::string got(record.data(), record.size());
        got.erase(got.find_last_not_of(' ') + 1);
        EXPECT_EQ(got, "node " + std::to_string(i));
        if (i == 2) {
            EXPECT_EQ(bfile_position(file), 3);
        }
    }
    EXPECT_EQ(platform::dos_call_count(platform::DosCall::read) - reads_before, 3);
    bfile_read(file, record.data());
    EXPECT_TRUE(bfile_error);
    bfile_close(file);
    EXPECT_FALSE(bfile_error);
}

TEST_F(BufferedFiles, PartRecordAtTheEndIsNotHandedOut)
{
    write_records(2, 26);
    bfile_open(file, "NODES", 20, 53);
    bfile_read(file, record.data());
    bfile_read(file, record.data());
    EXPECT_FALSE(bfile_error);
    record.fill('?');
    bfile_read(file, record.data());
    EXPECT_TRUE(bfile_error);
    EXPECT_EQ(record[0], '?');
    bfile_close(file);
}

TEST_F(BufferedFiles, FailedOpenHoldsNoBufferAndCloseDoesNothing)
{
    bfile_open(file, "NOSUCH", 20, 53);
    EXPECT_TRUE(bfile_error);
    EXPECT_EQ(file.buffer, nullptr);
    bfile_close(file);
    EXPECT_TRUE(bfile_error);
}

TEST_F(BufferedFiles, FailedReadCountsAsNoRecords)
{
    write_records(5);
    bfile_open(file, "NODES", 20, 53);
    platform::inject_dos_error(platform::DosCall::read, 6);
    bfile_read(file, record.data());
    EXPECT_TRUE(bfile_error);
    bfile_close(file);
}

TEST_F(BufferedFiles, RecordSizeZeroIsRefused)
{
    write_records(5);
    const std::uint32_t free_before = largest_free_block();
    bfile_open(file, "NODES", 20, 0);
    EXPECT_TRUE(bfile_error);
    EXPECT_EQ(file.buffer, nullptr);
    EXPECT_EQ(largest_free_block(), free_before);
    EXPECT_EQ(platform::dos_call_count(platform::DosCall::open), 0);
}

}  // namespace
