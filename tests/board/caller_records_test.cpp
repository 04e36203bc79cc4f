#include "kit/board/caller_records.h"

#include <string_view>

#include "kit/board/command_line.h"
#include "kit/board/pcboard_dat.h"
#include "kit/output/colours.h"
#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;
using kit_test::PcbSysFields;
using kit_test::UserFields;

class CallerRecords : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat();
        put_users({UserFields{.name = "SYSOP"}, UserFields{}});
    }
    // PCBOARD.DAT names the USERS file; the records need it read first.
    static void read_board()
    {
        load_caller();
        read_pcboard_dat();
        read_user_record();
    }
};

TEST_F(CallerRecords, ShortPcbSysIsWrittenBackAtItsOwnLength)
{
    const std::string image = kit_test::pcbsys_bytes(PcbSysFields{}).substr(0, 128);
    write_file("PCB/PCBOARD.SYS", image);
    read_board();
    EXPECT_EQ(pcbsys.bytes_read, 128);
    EXPECT_EQ(pcbsys.extension_read, 0);
    write_pcbsys();
    EXPECT_EQ(read_file("PCB/PCBOARD.SYS"), image);
}

TEST_F(CallerRecords, LongPcbSysKeepsItsExtraBytes)
{
    std::string extra;
    for (int i = 0; i < 300; ++i) {
        extra.push_back(static_cast<char>(i % 251));
    }
    const std::string image = kit_test::pcbsys_bytes(PcbSysFields{}) + extra;
    write_file("PCB/PCBOARD.SYS", image);
    read_board();
    EXPECT_EQ(pcbsys.extension_read, 300);
    write_pcbsys();
    EXPECT_EQ(read_file("PCB/PCBOARD.SYS"), image);
}

TEST_F(CallerRecords, NoCallerLoggedInIsFatalAndDropsDoorBat)
{
    struct Case {
        std::string full_name;
        std::string record_bytes;  // offsets 23 and 24
        char door_mode;
        bool door_bat_deleted;
        const char* shown_number;
    };
    const Case cases[] = {
        {"JOHN DOE", "-1", '-', true, "U=12,589"},
        {"JOHN DOE", "  ", 'N', true, "U=8,224"},
        {"", std::string("\x02\x00", 2), 'R', true, "U=2"},
        {"JOHN DOE", "-1", 'G', false, "U=12,589"},
    };
    for (const Case& c : cases) {
        start_with({"KAYSTASH.CNF", "C:\\PCB", std::string(1, c.door_mode)});
        std::string image = kit_test::pcbsys_bytes(PcbSysFields{.full_name = c.full_name});
        image.replace(23, 2, c.record_bytes);
        write_file("PCB/PCBOARD.SYS", image);
        write_file("PCB/$DOOR.BAT", "door");
        EXPECT_EQ(exit_code_of(load_caller), 99);
        EXPECT_EQ(file_exists("PCB/$DOOR.BAT"), !c.door_bat_deleted) << c.door_mode;
        EXPECT_NE(read_file("$door.err").find(
                      std::string("Error: Not Logged In or Invalid User Number in PCBOARD.SYS! ") + c.shown_number),
                  std::string::npos)
            << c.shown_number;
        std::filesystem::remove(path_of("$door.err"));
    }
}

TEST_F(CallerRecords, ValuesTakenFromPcbSys)
{
    put_users({UserFields{.name = "SYSOP"}, UserFields{.name = "ANN LEE"}});
    put_pcbsys(PcbSysFields{.graphics = 'Y', .connect_speed = "Local", .first_name = "ANN",
                              .language = ".SPA", .full_name = "ANN LEE"});
    read_board();
    EXPECT_TRUE(local_login);
    EXPECT_EQ(connect_speed_text, "Local");
    EXPECT_TRUE(graphics_mode);
    EXPECT_EQ(first_name, "ANN");
    EXPECT_EQ(language_text, ".SPA");
    EXPECT_EQ(user_name, "ANN LEE");

    put_users({UserFields{.name = "SYSOP"}, UserFields{}});
    put_pcbsys(PcbSysFields{.graphics = '7', .connect_speed = "2400 "});
    read_board();
    EXPECT_FALSE(local_login);
    EXPECT_FALSE(graphics_mode);
    EXPECT_EQ(connect_speed_text, "2400");
}

TEST_F(CallerRecords, ConferenceAndExpiredSecurity)
{
    struct Case {
        std::uint8_t last_conference;
        std::uint16_t word;
        std::string expiry;
        bool enforced;
        std::uint16_t conference;
        std::uint16_t security;
    };
    // Today is 04-07-92 on the test clock; security 20, after expiry 10.
    const Case cases[] = {
        {255, 300, "000000", true, 300, 20},
        {0, 300, "920101", true, 300, 10},
        {5, 300, "920407", true, 5, 20},
        {5, 0, "920101", false, 5, 20},
        {5, 0, "0X0101", true, 5, 20},
    };
    put_pcbsys(PcbSysFields{});
    for (const Case& c : cases) {
        put_pcboard_dat({{81, c.enforced ? "-1" : " 0"}});
        put_users({UserFields{.name = "SYSOP"},
                     UserFields{.expiry_date = c.expiry, .last_conference = c.last_conference,
                                .last_conference_word = c.word}});
        read_board();
        EXPECT_EQ(conference, c.conference) << c.expiry;
        EXPECT_EQ(security_level, c.security) << c.expiry;
    }
}

TEST_F(CallerRecords, RecordNumbersBeyondTheUsersFile)
{
    struct Case {
        std::uint16_t record;
        const char* message;
    };
    const Case cases[] = {
        {3, "READ FAILURE, FN=C:\\PCB\\MAIN\\USERS B=400 N=0 P=800"},
        {5, "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\MAIN\\USERS N=4 EOF=2"},
        {0, "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\MAIN\\USERS N=65,535 EOF=2"},
    };
    for (const Case& c : cases) {
        put_pcbsys(PcbSysFields{.user_record = c.record});
        EXPECT_EQ(exit_code_of(read_board), 99) << c.record;
        EXPECT_NE(read_file("$door.err").find(c.message), std::string::npos) << read_file("$door.err");
        std::filesystem::remove(path_of("$door.err"));
    }
}

TEST_F(CallerRecords, FailedWriteLeavesTheOtherRecordsIntact)
{
    put_users({UserFields{.name = "SYSOP"}, UserFields{}, UserFields{.name = "MARY SMITH"}});
    const std::string before = read_file("PCB/MAIN/USERS");
    put_pcbsys(PcbSysFields{});
    read_board();
    set_kbyte_credit(999);
    platform::inject_short_write(100);
    EXPECT_EQ(exit_code_of(write_user_record), 99);
    EXPECT_NE(read_file("$door.err").find("WRITE FAILURE, FN=C:\\PCB\\MAIN\\USERS AX=100 CX=400"), std::string::npos);
    // The sysop is told why; the caller's text stays as it was.
    EXPECT_NE(read_file("$door.err").find("AX=100 CX=400\r\n C:\\PCB\\MAIN\\USERS: 100 of 400 bytes written (the disk is full)\r\n"),
              std::string::npos) << read_file("$door.err");
    EXPECT_EQ(screen_count("C:\\PCB\\MAIN\\USERS: 100 of 400 bytes written (the disk is full)"), 1);
    const std::string after = read_file("PCB/MAIN/USERS");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 400), before.substr(0, 400));
    EXPECT_EQ(after.substr(800), before.substr(800));
}

TEST_F(CallerRecords, WrittenRecordCarriesTheChangedCredit)
{
    put_pcbsys(PcbSysFields{});
    read_board();
    set_kbyte_credit(1234);
    write_user_record();
    const std::string users = read_file("PCB/MAIN/USERS");
    EXPECT_EQ(static_cast<unsigned char>(users[400 + 396]), 1234 & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(users[400 + 397]), 1234 >> 8);
}

TEST_F(CallerRecords, BlankedPcbSysNamesNoCaller)
{
    std::string image = kit_test::pcbsys_bytes(PcbSysFields{.sysop_flag = 'X'}) + "tail";
    write_file("PCB/PCBOARD.SYS", image);
    put_users({UserFields{.name = "SYSOP"}, UserFields{.last_conference = 7}});
    read_board();
    write_pcbsys_blanked();
    const std::string after = read_file("PCB/PCBOARD.SYS");
    EXPECT_EQ(after.substr(0, 9), image.substr(0, 9));
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(128, 14), image.substr(128, 14));
    EXPECT_EQ(after[142], 7);
    EXPECT_EQ(after.substr(144), "tail");
}

TEST_F(CallerRecords, MissingPcbSysForWritingIsOpenError112)
{
    put_pcbsys(PcbSysFields{});
    read_board();
    platform::inject_dos_error(platform::DosCall::create, 5);
    EXPECT_EQ(exit_code_of(write_pcbsys), 99);
    EXPECT_NE(read_file("$door.err").find("Error: [112] Can't open: C:\\PCB\\PCBOARD.SYS"), std::string::npos);
    // The sysop is told which file failed: the new one beside it.
    EXPECT_NE(read_file("$door.err").find("\r\n C:\\PCB\\PCBOARD.$$$ during CREAT: ACCESS DENIED\r\n"),
              std::string::npos)
        << read_file("$door.err");
}

// A PCBOARD.SYS shorter than 128 bytes, the shortest layout, is no caller
// with a cut name: the visit ends before anything is read or written.
TEST_F(CallerRecords, PcbSysShorterThanItsLayoutIsFatal)
{
    const std::string whole = kit_test::pcbsys_bytes(PcbSysFields{});
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{127}}) {
        SCOPED_TRACE(size);
        write_file("PCB/PCBOARD.SYS", whole.substr(0, size));
        EXPECT_EQ(exit_code_of(read_board), 99);
        const std::string errors = read_file("$door.err");
        EXPECT_NE(errors.find(" Error: PCBOARD.SYS is too short (" + std::to_string(size) + " bytes)\r\n " +
                              "C:\\PCB\\PCBOARD.SYS: " + std::to_string(size) +
                              " bytes, fewer than the 128 of its shortest layout\r\n"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(read_file("PCB/PCBOARD.SYS"), whole.substr(0, size));
        std::filesystem::remove(path_of("$door.err"));
    }
}

// The USERS record PCBOARD.SYS points at must be the caller's, compared as
// PCBoard compares names; another caller's record would have its credit
// moved into this caller's bank.
TEST_F(CallerRecords, AUsersRecordThatIsNotTheCallersIsFatal)
{
    struct Case {
        std::string users_name;
        bool same;
    };
    const Case cases[] = {
        {"JOHN DOE", true},
        {"john doe", true},
        {"John Doe", true},
        {std::string("JOHN DOE\0\0", 10), true},
        {"SYSOP", false},
        {"JOHN DOES", false},
        {"JOHN  DOE", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.users_name);
        put_users({UserFields{.name = "SYSOP"}, UserFields{.name = c.users_name}});
        put_pcbsys(PcbSysFields{.full_name = "JOHN DOE"});
        EXPECT_EQ(exit_code_of(read_board), c.same ? -1 : 99);  // -1: no end
        if (!c.same) {
            const std::string errors = read_file("$door.err");
            EXPECT_NE(errors.find(std::string(" Error: USERS record 2 is ") + c.users_name +
                                  ", not JOHN DOE of PCBOARD.SYS\r\n"),
                      std::string::npos)
                << errors;
            EXPECT_NE(errors.find("C:\\PCB\\MAIN\\USERS record 2 holds "), std::string::npos) << errors;
            std::filesystem::remove(path_of("$door.err"));
        }
    }
    EXPECT_TRUE(same_caller_name("JOHN DOE\0", "john doe   "));
    EXPECT_FALSE(same_caller_name("JOHN DOE", "JOHN DO"));

    // The sysop at the console reads record 1 whatever its name.
    put_users({UserFields{.name = "THE SYSOP HIMSELF"}});
    local_mode = true;  // as kit_start sets it for a LOCAL command line
    pcbsys.set_uint16(PcbSysRecord::user_record, 1);
    EXPECT_EQ(exit_code_of(read_user_record), -1);
}

// The rename of PCBOARD.$$$ over PCBOARD.SYS is made durable with a commit
// of the node folder; one that fails is a write failure naming the file.
TEST_F(CallerRecords, PcbSysRenameIsCommittedWithItsFolder)
{
    put_pcbsys(PcbSysFields{});
    read_board();
    const int commits = platform::dos_call_count(platform::DosCall::commit);
    write_pcbsys();
    EXPECT_EQ(platform::dos_call_count(platform::DosCall::commit), commits + 2);  // the file, then its folder

    platform::inject_dos_error(platform::DosCall::commit, platform::dos_error_write_fault, 1, "PCBOARD.SYS");
    EXPECT_EQ(exit_code_of(write_pcbsys), 99);
    const std::string errors = read_file("$door.err");
    EXPECT_NE(errors.find("Error: WRITE FAILURE, FN=C:\\PCB\\PCBOARD.SYS"), std::string::npos) << errors;
    EXPECT_NE(errors.find("C:\\PCB\\PCBOARD.SYS: its folder could not be committed: 29"), std::string::npos) << errors;
}

}  // namespace

// The caller's record is read under a shared lock and written under an
// exclusive one, so that no node reads it half written; another node's
// lock on another record stops neither.
TEST_F(CallerRecords, TheCallersRecordIsLockedWhileReadAndWritten)
{
    put_users({UserFields{.name = "SYSOP"}, UserFields{}, UserFields{.name = "MARY SMITH"}});
    put_pcbsys(PcbSysFields{});
    platform::set_test_env("RETRY_COUNT", "1");
    restart_units();
    // Another node: its own handle on USERS.
    const platform::DosResult other = platform::dos_open_file("PCB\\MAIN\\USERS", platform::dos_access_read_write);
    ASSERT_FALSE(other.carry);
    ASSERT_FALSE(platform::dos_lock_region(other.ax, 800, 400, true).carry);  // MARY SMITH's record
    read_board();
    set_kbyte_credit(1234);
    static bool held_while_written = false;
    static std::uint16_t other_handle = 0;
    other_handle = other.ax;
    user_record_writing_hook = [] {
        held_while_written = platform::dos_lock_region(other_handle, 400, 400, true).carry;
    };
    write_user_record();
    EXPECT_TRUE(held_while_written);
    EXPECT_EQ(static_cast<unsigned char>(read_file("PCB/MAIN/USERS")[400 + 396]), 1234 & 0xFF);

    // The caller's own record held by the other node: the start ends, and
    // so does the closing, with USERS untouched.
    ASSERT_FALSE(platform::dos_lock_region(other.ax, 400, 400, true).carry);
    const std::string before = read_file("PCB/MAIN/USERS");
    EXPECT_EQ(exit_code_of(read_board), 99);
    EXPECT_NE(read_file("$door.err").find("LOCK FAILURE, FN=C:\\PCB\\MAIN\\USERS N=2"), std::string::npos)
        << read_file("$door.err");
    EXPECT_NE(read_file("$door.err").find("C:\\PCB\\MAIN\\USERS: record 2 held by another node"), std::string::npos);
    std::filesystem::remove(path_of("$door.err"));
    set_kbyte_credit(4321);
    EXPECT_EQ(exit_code_of(write_user_record), 99);
    EXPECT_EQ(read_file("PCB/MAIN/USERS"), before);
}

// A lock that fails on a network file system (the mount lost its server)
// is the DOS layer's error, and nothing is written.
TEST_F(CallerRecords, ALockLostToTheNetworkEndsTheVisitWithNothingWritten)
{
    put_pcbsys(PcbSysFields{});
    read_board();
    const std::string before = read_file("PCB/MAIN/USERS");
    set_kbyte_credit(999);
    platform::inject_dos_error(platform::DosCall::lock, platform::dos_error_network, 1000, "USERS");
    EXPECT_EQ(exit_code_of(write_user_record), 99);
    EXPECT_NE(read_file("$door.err").find("record 2 not locked: 59"), std::string::npos) << read_file("$door.err");
    EXPECT_GE(screen_count("DOS error [59] on file [C:\\PCB\\MAIN\\USERS] during [LOCK]"), 1);
    EXPECT_EQ(read_file("PCB/MAIN/USERS"), before);
}
