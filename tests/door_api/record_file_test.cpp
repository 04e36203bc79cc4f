#include "kit/door/record_file.h"

#include <stdexcept>
#include <string>

#include "kit/support/dos_calls.h"
#include "kit/util/byte_image.h"
#include "platform/dos/dos_files.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

// A voter: 25 characters of name, the choice, and a count of votes.
struct Voter : ByteImage<32> {
    static constexpr TextField name{0, 25};
    static constexpr ByteField choice{25};
    static constexpr DwordField votes{26};
};

Voter voter(std::string_view name, char choice)
{
    Voter v;
    v.set_text(Voter::name, name);
    v.set_byte(Voter::choice, static_cast<std::uint8_t>(choice));
    return v;
}

std::function<bool(const Voter&)> named(std::string_view name)
{
    return [name](const Voter& v) { return v.text(Voter::name).substr(0, name.size()) == name; };
}

class RecordFiles : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        retry_count = 1;  // a node that keeps a lock is given up on after one round
    }

    // Another node's handle on the file, holding a lock on a region.
    static std::uint16_t other_node_locks(std::string_view name, std::uint32_t offset, std::uint32_t length)
    {
        const platform::DosResult opened = platform::dos_open_file(name, platform::dos_access_read_write);
        EXPECT_FALSE(opened.carry);
        EXPECT_FALSE(platform::dos_lock_region(opened.ax, offset, length, true).carry);
        return opened.ax;
    }
};

TEST_F(RecordFiles, RecordsAreAppendedFoundReadAndUpdated)
{
    RecordFile<Voter> voters("VOTERS.DAT");
    EXPECT_TRUE(file_exists("VOTERS.DAT"));  // created empty
    EXPECT_EQ(voters.count(), 0U);
    EXPECT_EQ(voters.find_or_append(named("JOHN DOE"), voter("JOHN DOE", 'A')), 0U);
    EXPECT_EQ(voters.append(voter("JANE ROE", 'B')), 1U);
    EXPECT_EQ(voters.find_or_append(named("JOHN DOE"), voter("JOHN DOE", 'C')), 0U);  // found, not appended
    EXPECT_EQ(voters.find(named("JANE ROE")), 1U);
    EXPECT_EQ(voters.find(named("NOBODY")), std::nullopt);
    EXPECT_EQ(voters.count(), 2U);

    voters.update(1, [](Voter& v) { v.set_int32(Voter::votes, v.int32(Voter::votes) + 5); });
    voters.update(1, [](Voter& v) { v.set_int32(Voter::votes, v.int32(Voter::votes) + 2); });
    EXPECT_EQ(voters.read(1).int32(Voter::votes), 7);
    voters.write(0, voter("JOHN DOE", 'Z'));
    EXPECT_EQ(voters.read(0).character(Voter::choice), 'Z');

    // The file is the records' bytes and nothing else.
    const std::string bytes = read_file("VOTERS.DAT");
    ASSERT_EQ(bytes.size(), 64U);
    EXPECT_EQ(bytes.substr(32, 26), "JANE ROE                 B");
    EXPECT_EQ(bytes.substr(58, 4), std::string("\x07\0\0\0", 4));
}

TEST_F(RecordFiles, APartRecordAtTheEndIsNotOneAndIsWrittenOver)
{
    write_file("VOTERS.DAT", std::string(32, 'x') + "cut short");
    RecordFile<Voter> voters("VOTERS.DAT");
    EXPECT_EQ(voters.count(), 1U);
    EXPECT_THROW((void)voters.read(1), std::out_of_range);
    EXPECT_EQ(voters.append(voter("JANE ROE", 'B')), 1U);
    EXPECT_EQ(read_file("VOTERS.DAT").size(), 64U);
}

TEST_F(RecordFiles, IndexesBeyondTheEndAreRangeErrors)
{
    RecordFile<Voter> voters("VOTERS.DAT");
    (void)voters.append(voter("JOHN DOE", 'A'));
    EXPECT_THROW((void)voters.read(1), std::out_of_range);
    EXPECT_THROW(voters.write(1, voter("X", 'X')), std::out_of_range);
    EXPECT_THROW(voters.update(7, [](Voter&) {}), std::out_of_range);
    EXPECT_THROW((void)voters.read(0xFFFFFFF0), std::out_of_range);
    EXPECT_EQ(voters.count(), 1U);
    SharedRecords bytes("VOTERS.DAT", 32);
    std::array<std::uint8_t, 31> short_record{};
    EXPECT_THROW(bytes.write(0, short_record), std::invalid_argument);
    EXPECT_THROW(SharedRecords("VOTERS.DAT", 0), std::invalid_argument);
}

// Another node holding a lock is waited for (RETRY_COUNT rounds), then the
// call fails with the lock violation rather than hanging the visit.
TEST_F(RecordFiles, LocksHeldByAnotherNodeAreWaitedForThenReported)
{
    RecordFile<Voter> voters("VOTERS.DAT");
    (void)voters.append(voter("JOHN DOE", 'A'));
    (void)voters.append(voter("JANE ROE", 'B'));
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t length;
        void (*call)(RecordFile<Voter>&);
        bool fails;
    };
    const Case cases[] = {
        {"read of a record being changed", 32, 32, [](RecordFile<Voter>& f) { (void)f.read(1); }, true},
        {"update of a record being changed", 32, 32, [](RecordFile<Voter>& f) { f.update(1, [](Voter&) {}); }, true},
        {"another record", 0, 32, [](RecordFile<Voter>& f) { f.update(1, [](Voter&) {}); }, false},
        {"append during a scan", record_scan_lock_offset, 1,
         [](RecordFile<Voter>& f) { (void)f.append(voter("NEW", 'N')); }, true},
        {"find during a scan", record_scan_lock_offset, 1,
         [](RecordFile<Voter>& f) { (void)f.find(named("X")); }, true},
        {"update during a scan", record_scan_lock_offset, 1,
         [](RecordFile<Voter>& f) { f.update(0, [](Voter&) {}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t other = other_node_locks("VOTERS.DAT", c.offset, c.length);
        const std::int64_t before = elapsed_ms();
        if (c.fails) {
            try {
                c.call(voters);
                ADD_FAILURE() << "no DoorFileError";
            } catch (const DoorFileError& error) {
                EXPECT_EQ(error.dos_error, platform::dos_error_lock_violation);
                EXPECT_EQ(error.file, "VOTERS.DAT");
                EXPECT_STREQ(error.what(), "VOTERS.DAT: held by another node");
                EXPECT_GE(elapsed_ms() - before, 1000);  // waited for the other node first
            }
        } else {
            EXPECT_NO_THROW(c.call(voters));
        }
        EXPECT_FALSE(platform::dos_close_file(other).carry);
    }
    // Nothing this file held is left behind: the records lock freely now.
    const std::uint16_t other = other_node_locks("VOTERS.DAT", 0, 64);
    EXPECT_FALSE(platform::dos_close_file(other).carry);
}

TEST_F(RecordFiles, FailedCallsAreThrownWithTheFileAndTheCause)
{
    RecordFile<Voter> voters("VOTERS.DAT");
    (void)voters.append(voter("JOHN DOE", 'A'));
    struct Case {
        const char* name;
        void (*fault)();
        std::uint16_t code;       // the run-time error
        std::uint16_t dos_error;  // 0: a short write
        const char* detail;
    };
    const Case cases[] = {
        {"write", [] { platform::inject_dos_error(platform::DosCall::write, platform::dos_error_access_denied, 1, "VOTERS"); },
         run_error_disk_write, platform::dos_error_access_denied, "VOTERS.DAT: ACCESS DENIED"},
        {"full disk", [] { platform::inject_short_write(10, 1, "VOTERS"); }, run_error_disk_write, 0,
         "VOTERS.DAT: 10 of 32 bytes written"},
        {"commit", [] { platform::inject_dos_error(platform::DosCall::commit, platform::dos_error_write_fault, 1, "VOTERS"); },
         run_error_disk_write, platform::dos_error_write_fault, "VOTERS.DAT: 29"},
        {"read", [] { platform::inject_dos_error(platform::DosCall::read, platform::dos_error_read_fault, 1, "VOTERS"); },
         run_error_disk_read, platform::dos_error_read_fault, "VOTERS.DAT: 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        try {
            voters.update(0, [](Voter& v) { v.set_byte(Voter::choice, 'Q'); });
            ADD_FAILURE() << "no DoorFileError";
        } catch (const DoorFileError& error) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.dos_error, c.dos_error);
            EXPECT_EQ(std::string(error.what()).substr(0, std::string(c.detail).size()), c.detail) << error.what();
        }
        platform::clear_dos_faults();
    }
    // A file that cannot be opened or created at all.
    EXPECT_THROW(RecordFile<Voter>("NOSUCH\\VOTERS.DAT"), DoorFileError);
}

}  // namespace
