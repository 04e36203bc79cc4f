#include "platform/dos/dos_files.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/testing/far_side.h"
#include "platform/testing/other_node.h"
#include "tests/platform/platform_test.h"
#include "platform/line/uart.h"

namespace {

using platform::DosCall;
using platform::DosResult;
using platform_test::PlatformTest;

constexpr std::uint8_t read_only = platform::dos_access_read;
constexpr std::uint8_t read_write = platform::dos_access_read_write | platform::dos_share_deny_none;

class DosFilesTest : public PlatformTest {
protected:
    std::uint16_t open_ok(std::string_view name, std::uint8_t mode = read_write)
    {
        const DosResult r = platform::dos_open_file(name, mode);
        EXPECT_FALSE(r.carry) << name << " error " << r.ax;
        return r.ax;
    }

    static std::string read_bytes(std::uint16_t handle, std::uint16_t count)
    {
        std::string buffer(count, '\0');
        const DosResult r = platform::dos_read_file(handle, buffer.data(), count);
        EXPECT_FALSE(r.carry) << "error " << r.ax;
        buffer.resize(r.carry ? 0 : r.ax);
        return buffer;
    }

    static DosResult write_bytes(std::uint16_t handle, std::string_view bytes)
    {
        return platform::dos_write_file(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    }

    static std::uint32_t seek(std::uint16_t handle, std::int32_t offset, std::uint8_t method)
    {
        std::uint32_t position = 0xDEADBEEF;
        const DosResult r = platform::dos_seek_file(handle, offset, method, position);
        EXPECT_FALSE(r.carry) << "error " << r.ax;
        EXPECT_EQ(r.ax, position & 0xFFFF);
        return position;
    }
};

void expect_error(const DosResult& r, std::uint16_t code)
{
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, code);
}

TEST_F(DosFilesTest, ReadsWritesAndSeeksThroughHandlesFromFive)
{
    EXPECT_EQ(platform::dos_major_version(), 5);
    write_file("PCB/USERS", "0123456789");
    const std::uint16_t handle = open_ok("C:\\pcb\\users");
    EXPECT_EQ(handle, 5);

    EXPECT_EQ(read_bytes(handle, 4), "0123");
    EXPECT_EQ(seek(handle, 0, 1), 4U);
    EXPECT_EQ(seek(handle, -2, 2), 8U);
    EXPECT_EQ(read_bytes(handle, 100), "89");      // a short read at the end is the real count
    EXPECT_EQ(read_bytes(handle, 100), "");        // and then 0
    EXPECT_EQ(seek(handle, 2, 0), 2U);
    EXPECT_FALSE(write_bytes(handle, "ab").carry);
    EXPECT_EQ(seek(handle, 3, 1), 7U);
    EXPECT_EQ(seek(handle, 12, 0), 12U);           // past the end, as DOS allows
    EXPECT_FALSE(write_bytes(handle, "Z").carry);
    EXPECT_FALSE(platform::dos_close_file(handle).carry);
    EXPECT_EQ(read_file("PCB/USERS"), std::string("01ab456789\0\0Z", 13));
}

TEST_F(DosFilesTest, SeekRefusesBadMethodsAndPositionsBeforeTheStart)
{
    write_file("F", "0123456789");
    const std::uint16_t handle = open_ok("F");
    seek(handle, 5, 0);
    std::uint32_t position = 77;
    expect_error(platform::dos_seek_file(handle, -6, 1, position), 25);
    expect_error(platform::dos_seek_file(handle, -11, 2, position), 25);
    expect_error(platform::dos_seek_file(handle, -1, 0, position), 25);
    expect_error(platform::dos_seek_file(handle, 0, 3, position), 1);
    EXPECT_EQ(position, 77U);
    EXPECT_EQ(seek(handle, 0, 1), 5U);  // a refused seek leaves the position
    // DX:AX: the low word of a position past 64 KB.
    std::uint32_t far = 0;
    const DosResult r = platform::dos_seek_file(handle, 0x12345, 0, far);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(far, 0x12345U);
    EXPECT_EQ(r.ax, 0x2345);
}

TEST_F(DosFilesTest, OpenAnswersWithDosErrorCodes)
{
    write_file("PCB/USERS", "x");
    std::filesystem::create_directories(root / "PCB" / "GEN");
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"C:\\PCB\\NOFILE", read_write, 2},
        {"C:\\NODIR\\USERS", read_write, 3},
        {"C:\\PCB\\USERS\\X", read_write, 3},   // a file where a directory should be
        {"Q:\\USERS", read_write, 3},           // a drive that does not exist
        {"C:\\PCB\\GEN", read_only, platform::dos_error_not_a_file},  // a directory
        {"C:\\PCB\\GEN", read_write, platform::dos_error_not_a_file},
        {"C:\\PCB\\USERS", 3, 12},              // no such access mode
        {"", read_only, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error(platform::dos_open_file(c.name, c.mode), c.error);
    }
}

// Board files are regular files only: a FIFO (which would wait for a writer
// at the open, or a reader at the first write) or a device (which feeds a
// read for ever) is refused at once, by open and by create.
TEST_F(DosFilesTest, FifosAndDevicesAreNoFiles)
{
    std::filesystem::create_directories(root / "PCB");
    ASSERT_TRUE(platform::testing::make_fifo((root / "PCB" / "PCBOARD.SYS").string()));
    std::filesystem::create_symlink("/dev/zero", root / "PCB" / "KAYSTASH.CNF");
    for (const char* name : {"C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\KAYSTASH.CNF"}) {
        SCOPED_TRACE(name);
        for (const std::uint8_t mode : {read_only, platform::dos_access_write, read_write}) {
            expect_error(platform::dos_open_file(name, mode), platform::dos_error_not_a_file);
        }
        expect_error(platform::dos_create_file(name, 0), platform::dos_error_not_a_file);
    }
}

TEST_F(DosFilesTest, AccessModeAndSharingBits)
{
    write_file("F", "abc");
    // Every sharing mode opens at once: none of them takes a lock.
    const std::uint16_t reader = open_ok("F", platform::dos_access_read | 0x10);
    const std::uint16_t writer = open_ok("F", platform::dos_access_write | 0x10);
    const std::uint16_t both = open_ok("F", platform::dos_access_read_write | 0x40);
    char byte = 0;
    expect_error(platform::dos_write_file(reader, "x", 1), 5);
    expect_error(platform::dos_read_file(writer, &byte, 1), 5);
    EXPECT_FALSE(write_bytes(writer, "X").carry);
    EXPECT_EQ(read_bytes(both, 3), "Xbc");
    EXPECT_EQ(read_bytes(reader, 3), "Xbc");
}

TEST_F(DosFilesTest, HandleTableHoldsTwentyWithTheLowestFreeFirst)
{
    write_file("F", "");
    std::vector<std::uint16_t> handles;
    handles.reserve(15);
    for (int i = 0; i < 15; ++i) {
        handles.push_back(open_ok("F"));
    }
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    expect_error(platform::dos_open_file("F", read_write), 4);
    expect_error(platform::dos_create_file("G", 0), 4);

    EXPECT_FALSE(platform::dos_close_file(9).carry);
    EXPECT_EQ(open_ok("F"), 9);
}

TEST_F(DosFilesTest, HandlesNotOpenAreInvalid)
{
    char byte = 0;
    std::uint32_t position = 0;
    for (const std::uint16_t handle : {0, 1, 4, 5, 19, 20, 0xFFFF}) {
        SCOPED_TRACE(handle);
        expect_error(platform::dos_close_file(handle), 6);
        expect_error(platform::dos_read_file(handle, &byte, 1), 6);
        expect_error(platform::dos_write_file(handle, &byte, 1), 6);
        expect_error(platform::dos_seek_file(handle, 0, 0, position), 6);
        expect_error(platform::dos_lock_region(handle, 0, 1, true), 6);
    }
    write_file("F", "");
    const std::uint16_t handle = open_ok("F");
    EXPECT_FALSE(platform::dos_close_file(handle).carry);
    expect_error(platform::dos_close_file(handle), 6);
}

TEST_F(DosFilesTest, CreateTruncatesOrMakesTheFileUnderTheNameGiven)
{
    write_file("Pcb/USERS", "old contents");
    std::uint16_t handle = platform::dos_create_file("C:\\PCB\\USERS", 0).ax;
    EXPECT_EQ(handle, 5);
    EXPECT_FALSE(write_bytes(handle, "new").carry);
    EXPECT_EQ(seek(handle, 0, 0), 0U);
    EXPECT_EQ(read_bytes(handle, 10), "new");  // the handle reads too
    platform::dos_close_file(handle);
    EXPECT_EQ(read_file("Pcb/USERS"), "new");

    handle = platform::dos_create_file("C:\\PCB\\Kaystash.Dat", 0).ax;
    platform::dos_close_file(handle);
    EXPECT_TRUE(std::filesystem::exists(root / "Pcb" / "Kaystash.Dat"));

    std::filesystem::create_directories(root / "GEN");
    expect_error(platform::dos_create_file("C:\\NODIR\\F", 0), 3);
    expect_error(platform::dos_create_file("Q:\\F", 0), 3);
    expect_error(platform::dos_create_file("C:\\GEN", 0), platform::dos_error_not_a_file);  // a directory
    expect_error(platform::dos_create_file("C:\\NEWDIR", 0x10), 5);
    expect_error(platform::dos_create_file("", 0), 3);
}

TEST_F(DosFilesTest, WriteOfNothingCutsOrExtendsTheFileAtThePosition)
{
    write_file("F", "0123456789");
    const std::uint16_t handle = open_ok("F");
    seek(handle, 4, 0);
    const DosResult cut = platform::dos_write_file(handle, nullptr, 0);
    EXPECT_FALSE(cut.carry);
    EXPECT_EQ(cut.ax, 0);
    EXPECT_EQ(read_file("F"), "0123");
    seek(handle, 6, 0);
    platform::dos_write_file(handle, nullptr, 0);
    EXPECT_EQ(read_file("F"), std::string("0123\0\0", 6));

    const std::uint16_t reader = open_ok("F", read_only);
    expect_error(platform::dos_write_file(reader, nullptr, 0), 5);
    EXPECT_EQ(read_file("F").size(), 6U);
}

TEST_F(DosFilesTest, DeleteAndRename)
{
    write_file("PCB/Old.Txt", "o");
    write_file("PCB/Other", "x");
    std::filesystem::create_directories(root / "PCB" / "GEN");

    EXPECT_FALSE(platform::dos_rename_file("C:\\PCB\\OLD.TXT", "C:\\PCB\\NEW.TXT").carry);
    EXPECT_EQ(read_file("PCB/NEW.TXT"), "o");
    EXPECT_FALSE(std::filesystem::exists(root / "PCB" / "Old.Txt"));
    expect_error(platform::dos_rename_file("C:\\PCB\\NEW.TXT", "C:\\PCB\\OTHER"), 5);  // never over a file
    EXPECT_EQ(read_file("PCB/Other"), "x");
    expect_error(platform::dos_rename_file("C:\\PCB\\NOFILE", "C:\\PCB\\X"), 2);
    expect_error(platform::dos_rename_file("C:\\NODIR\\NEW.TXT", "C:\\PCB\\X"), 3);
    expect_error(platform::dos_rename_file("C:\\PCB\\NEW.TXT", "C:\\NODIR\\X"), 3);

    EXPECT_FALSE(platform::dos_delete_file("c:\\pcb\\new.txt").carry);
    EXPECT_FALSE(std::filesystem::exists(root / "PCB" / "NEW.TXT"));
    expect_error(platform::dos_delete_file("C:\\PCB\\NEW.TXT"), 2);
    expect_error(platform::dos_delete_file("C:\\NODIR\\NEW.TXT"), 3);
    expect_error(platform::dos_delete_file("C:\\PCB\\GEN"), 5);
    EXPECT_TRUE(std::filesystem::is_directory(root / "PCB" / "GEN"));
}

TEST_F(DosFilesTest, ReplaceTakesTheOldFilesPlaceAndCommitsReachTheFile)
{
    write_file("PCB/pcboard.sys", "old");
    std::filesystem::permissions(root / "PCB" / "pcboard.sys", std::filesystem::perms(0664));
    const std::uint16_t handle = platform::dos_create_file("C:\\PCB\\PCBOARD.$$$", 0).ax;
    ASSERT_FALSE(write_bytes(handle, "new").carry);
    EXPECT_FALSE(platform::dos_commit_file(handle).carry);
    EXPECT_FALSE(platform::dos_close_file(handle).carry);
    expect_error(platform::dos_commit_file(handle), 6);
    EXPECT_FALSE(platform::dos_replace_file("C:\\PCB\\PCBOARD.$$$", "C:\\PCB\\PCBOARD.SYS").carry);
    EXPECT_EQ(read_file("PCB/pcboard.sys"), "new");  // the existing name, whatever its case
    EXPECT_EQ(std::filesystem::status(root / "PCB" / "pcboard.sys").permissions(), std::filesystem::perms(0664));
    EXPECT_FALSE(std::filesystem::exists(root / "PCB" / "PCBOARD.$$$"));
    expect_error(platform::dos_replace_file("C:\\PCB\\NOFILE", "C:\\PCB\\PCBOARD.SYS"), 2);
    EXPECT_FALSE(platform::dos_commit_entry("C:\\PCB\\PCBOARD.SYS").carry);
    expect_error(platform::dos_commit_entry("C:\\NODIR\\X"), 3);
}

// A link planted where a board file goes, to a file outside the board, to
// nothing or to a directory: opens for writing, creates and replaces never
// follow it, each refusal is an open error, and nothing outside changes.
TEST_F(DosFilesTest, WritesNeverFollowALinkInTheNamesPlace)
{
    namespace fs = std::filesystem;
    const fs::path outside = root.parent_path() / (root.filename().string() + "-outside");
    fs::create_directories(outside / "dir");
    {
        std::ofstream(outside / "victim") << "secret";
    }
    fs::permissions(outside / "victim", fs::perms(0600));
    const fs::path targets[] = {outside / "victim", outside / "made", outside / "dir"};
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.filename().string());
        fs::create_symlink(target, root / "BOARD.DAT");
        for (const std::uint8_t mode : {read_write, platform::dos_access_write,
                                        static_cast<std::uint8_t>(read_only | platform::dos_open_no_link)}) {
            expect_error(platform::dos_open_file("C:\\BOARD.DAT", mode), platform::dos_error_not_a_file);
        }
        EXPECT_EQ(platform::host_error_text(), "Too many levels of symbolic links");
        expect_error(platform::dos_create_file("C:\\BOARD.DAT", 0), platform::dos_error_not_a_file);
        expect_error(platform::dos_create_new_file("C:\\BOARD.DAT", 0), platform::dos_error_file_exists);
        // A link under the replaced name is replaced itself, and lends no mode.
        expect_error(platform::dos_replace_file("C:\\BOARD.DAT", "C:\\OTHER.DAT"), platform::dos_error_not_a_file);
        const std::uint16_t handle = platform::dos_create_new_file("C:\\BOARD.$$$", 0).ax;
        ASSERT_FALSE(write_bytes(handle, "new").carry);
        EXPECT_FALSE(platform::dos_close_file(handle).carry);
        EXPECT_FALSE(platform::dos_replace_file("C:\\BOARD.$$$", "C:\\BOARD.DAT").carry);
        EXPECT_FALSE(fs::is_symlink(root / "BOARD.DAT"));
        EXPECT_EQ(read_file("BOARD.DAT"), "new");
        fs::remove(root / "BOARD.DAT");

        std::ifstream victim(outside / "victim");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "secret");
        EXPECT_EQ(fs::status(outside / "victim").permissions(), fs::perms(0600));
        EXPECT_FALSE(fs::exists(outside / "made"));
        EXPECT_TRUE(fs::is_empty(outside / "dir"));
    }
    // Reading follows a link: a sysop may link a display file in.
    fs::create_symlink(outside / "victim", root / "SHOWN");
    EXPECT_EQ(read_bytes(open_ok("C:\\SHOWN", read_only), 10), "secret");
    fs::remove_all(outside);
}

TEST_F(DosFilesTest, FindFirstMatchesTheDosWay)
{
    write_file("PCB/Users", "");
    write_file("PCB/users.dat", "");
    write_file("PCB/archive.tar.gz", "");
    write_file("ONLY/only.dat", "");
    std::filesystem::create_directories(root / "PCB" / "Doors");
    struct Case {
        const char* pattern;
        std::uint16_t attributes;
        bool found;
    };
    const Case cases[] = {
        {"C:\\PCB\\USERS", 0, true},
        {"C:\\PCB\\USERS.DAT", 0x3F, true},
        {"C:\\PCB\\USERS.TXT", 0, false},
        {"C:\\PCB\\*.*", 0, true},
        {"C:\\PCB\\*.DAT", 0, true},
        {"C:\\PCB\\*.TXT", 0, false},
        {"C:\\PCB\\USER?.DAT", 0, true},
        {"C:\\PCB\\USE?.DAT", 0, false},     // "?" takes one character...
        {"C:\\PCB\\USERS??.DAT", 0, true},   // ... or none at the part's end
        {"C:\\PCB\\U*", 0, true},            // no extension: matches Users
        {"C:\\PCB\\U*X.DAT", 0, true},       // what follows "*" in a part is not looked at
        {"C:\\PCB\\*.GZ", 0, true},          // the extension is after the last dot
        {"C:\\PCB\\ARCHIVE.TAR.*", 0, true},
        {"C:\\ONLY\\*", 0, false},           // "*" alone: names without an extension only
        {"C:\\ONLY\\*.*", 0, true},
        {"C:\\ONLY\\*.", 0, false},
        {"C:\\PCB\\DOORS", 0, false},        // directories need 10h
        {"C:\\PCB\\DOORS", 0x10, true},
        {"C:\\PCB\\DOO*.*", 0, false},
        {"C:\\PCB\\DOO*.*", 0x10, true},
        {"C:\\PCB\\*.*", 0x08, false},       // volume labels alone: there are none
        {"C:\\NODIR\\*.*", 0x3F, false},
        {"Q:\\*.*", 0x3F, false},
        {"C:\\PCB\\", 0x3F, false},
        {"PCB\\users.DAT", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(platform::dos_find_first(c.pattern, c.attributes), c.found);
    }
}

TEST_F(DosFilesTest, RegionLocksBelongToTheHandle)
{
    write_file("NODES", std::string(100, ' '));
    const std::uint16_t first = open_ok("NODES");
    const std::uint16_t second = open_ok("NODES");

    EXPECT_FALSE(platform::dos_lock_region(first, 0, 10, true).carry);
    expect_error(platform::dos_lock_region(second, 5, 10, true), 33);
    EXPECT_FALSE(platform::dos_lock_region(second, 10, 10, true).carry);  // the next region is free
    expect_error(platform::dos_lock_region(first, 19, 1, true), 33);
    EXPECT_FALSE(platform::dos_lock_region(first, 0, 10, false).carry);
    EXPECT_FALSE(platform::dos_lock_region(second, 0, 10, true).carry);

    // Closing the handle lets its locks go.
    EXPECT_FALSE(platform::dos_close_file(second).carry);
    EXPECT_FALSE(platform::dos_lock_region(first, 0, 20, true).carry);

    // A region of no bytes locks nothing (not "to the end of the file").
    const std::uint16_t third = open_ok("NODES");
    EXPECT_FALSE(platform::dos_lock_region(third, 50, 0, true).carry);
    EXPECT_FALSE(platform::dos_lock_region(first, 50, 10, true).carry);
}

TEST_F(DosFilesTest, LocksMeetThoseOfAnotherNode)
{
    write_file("KAYSTASH.DAT", std::string(256, '\0'));
    ASSERT_TRUE(platform::testing::other_node_lock(host("KAYSTASH.DAT"), 64, 64));
    const std::uint16_t handle = open_ok("KAYSTASH.DAT");
    expect_error(platform::dos_lock_region(handle, 100, 1, true), 33);
    EXPECT_FALSE(platform::dos_lock_region(handle, 0, 64, true).carry);

    // The waiting lock is granted once the other node lets go, not before.
    bool waited = false;
    std::thread other([&waited] { waited = platform::testing::other_node_release_when_waited_on(); });
    const DosResult r = platform::dos_lock_region_wait(handle, 64, 64);
    other.join();
    EXPECT_FALSE(r.carry) << r.ax;
    EXPECT_TRUE(waited);

    // Now this handle holds it against the other node.
    ASSERT_FALSE(platform::testing::other_node_lock(host("KAYSTASH.DAT"), 64, 1));
}

// A lock that must wait for another node is a wait like any other: what the
// door queued for a caller on a socket reaches them before it blocks.
TEST_F(DosFilesTest, AWaitingLockSendsTheCallersBytesFirst)
{
    const std::optional<platform::testing::DescriptorPair> caller = platform::testing::open_socket_pair();
    ASSERT_TRUE(caller.has_value());
    platform::set_test_env("COMDEV", "fd:" + std::to_string(caller->near_end));
    platform::use_host_clock();
    constexpr std::uint16_t base = 0x3F8;
    const std::string text = "Saving ...";
    std::uint8_t lsr = 0;
    ASSERT_EQ(platform::uart_send_run_if_ready(base, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), lsr),
              text.size());

    write_file("KAYSTASH.DAT", std::string(128, '\0'));
    ASSERT_TRUE(platform::testing::other_node_lock(host("KAYSTASH.DAT"), 0, 64));
    const std::uint16_t handle = open_ok("KAYSTASH.DAT");
    std::string got;
    std::thread other([&] {
        got = platform::testing::read_with_timeout(caller->far_end, text.size(), 5000);  // before the node lets go
        (void)platform::testing::other_node_release_when_waited_on();
    });
    EXPECT_FALSE(platform::dos_lock_region_wait(handle, 0, 64).carry);
    other.join();
    EXPECT_EQ(got, text);
    platform::reset_uarts();
    platform::testing::close_descriptor(caller->near_end);
    platform::testing::close_descriptor(caller->far_end);
}

// Text the door queued for a caller and holds while it works through files
// without waiting (a long search) goes out once it has been held a while:
// the DOS calls themselves let it go.
TEST_F(DosFilesTest, FileWorkLetsHeldCallerBytesGoAfterAWhile)
{
    const std::optional<platform::testing::DescriptorPair> caller = platform::testing::open_socket_pair();
    ASSERT_TRUE(caller.has_value());
    platform::set_test_env("COMDEV", "fd:" + std::to_string(caller->near_end));
    platform::use_host_clock();
    const std::string text = "Searching ...";
    std::uint8_t lsr = 0;
    ASSERT_EQ(platform::uart_send_run_if_ready(0x3F8, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), lsr),
              text.size());
    write_file("KAYSTASH.DAT", std::string(64, '\0'));
    const std::uint16_t handle = open_ok("KAYSTASH.DAT");
    std::string got;
    // The door's work: reads, each a DOS call, until the caller has the
    // text (bounded: a few seconds at most).
    for (int reads = 0; got.empty() && reads < 1000000; ++reads) {
        std::array<char, 64> record{};
        std::uint32_t position = 0;
        ASSERT_FALSE(platform::dos_seek_file(handle, 0, 0, position).carry);
        ASSERT_FALSE(platform::dos_read_file(handle, record.data(), 64).carry);
        if (!platform::testing::wait_readable({caller->far_end}, 0).empty()) {
            platform::testing::read_some(caller->far_end, got);
        }
    }
    EXPECT_EQ(got, text);
    platform::reset_uarts();
    platform::testing::close_descriptor(caller->near_end);
    platform::testing::close_descriptor(caller->far_end);
}

TEST_F(DosFilesTest, InjectedErrorsHitTheCallsAndNamesAsked)
{
    write_file("PCB/USERS", "record");
    write_file("PCB/OTHER", "x");
    platform::inject_dos_error(DosCall::open, 32, 2, "users");
    expect_error(platform::dos_open_file("C:\\PCB\\USERS", read_write), 32);
    EXPECT_FALSE(platform::dos_open_file("C:\\PCB\\OTHER", read_write).carry);
    expect_error(platform::dos_open_file("c:\\pcb\\Users", read_write), 32);
    const std::uint16_t handle = open_ok("C:\\PCB\\USERS");
    EXPECT_EQ(platform::dos_call_count(DosCall::open), 4);

    // A handle's calls match the name it was opened under.
    platform::inject_dos_error(DosCall::read, 5, 1, "USERS");
    platform::inject_dos_error(DosCall::lock, 33);
    char buffer[6] = {};
    expect_error(platform::dos_read_file(handle, buffer, 6), 5);
    EXPECT_FALSE(platform::dos_read_file(handle, buffer, 6).carry);
    expect_error(platform::dos_lock_region(handle, 0, 1, true), 33);
    EXPECT_FALSE(platform::dos_lock_region(handle, 0, 1, true).carry);

    for (const DosCall call : {DosCall::create, DosCall::remove, DosCall::rename, DosCall::find, DosCall::close,
                               DosCall::write, DosCall::seek}) {
        platform::inject_dos_error(call, 5);
    }
    std::uint32_t position = 0;
    expect_error(platform::dos_create_file("C:\\PCB\\NEW", 0), 5);
    EXPECT_FALSE(std::filesystem::exists(root / "PCB" / "NEW"));
    expect_error(platform::dos_delete_file("C:\\PCB\\OTHER"), 5);
    expect_error(platform::dos_rename_file("C:\\PCB\\OTHER", "C:\\PCB\\MOVED"), 5);
    EXPECT_TRUE(std::filesystem::exists(root / "PCB" / "OTHER"));
    EXPECT_FALSE(platform::dos_find_first("C:\\PCB\\OTHER", 0));
    expect_error(platform::dos_write_file(handle, "x", 1), 5);
    expect_error(platform::dos_seek_file(handle, 0, 0, position), 5);
    expect_error(platform::dos_close_file(handle), 5);
    EXPECT_FALSE(platform::dos_close_file(handle).carry);  // the failed close left it open
    EXPECT_EQ(read_file("PCB/USERS"), "record");

    platform::inject_dos_error(DosCall::open, 5, 3);
    platform::clear_dos_faults();
    EXPECT_FALSE(platform::dos_open_file("C:\\PCB\\USERS", read_write).carry);
}

TEST_F(DosFilesTest, ShortWriteReportsNoErrorAndWritesWhatItSays)
{
    const std::uint16_t handle = platform::dos_create_file("F", 0).ax;
    platform::inject_short_write(3, 1);
    const DosResult short_one = write_bytes(handle, "0123456789");
    EXPECT_FALSE(short_one.carry);
    EXPECT_EQ(short_one.ax, 3);
    const DosResult next = write_bytes(handle, "abc");
    EXPECT_FALSE(next.carry);
    EXPECT_EQ(next.ax, 3);
    EXPECT_EQ(read_file("F"), "012abc");
    EXPECT_EQ(platform::dos_call_count(DosCall::write), 2);
}

TEST_F(DosFilesTest, InterruptedAndShortHostTransfersAreRetried)
{
    const std::uint16_t handle = platform::dos_create_file("F", 0).ax;
    platform::inject_host_interruptions(3);
    platform::inject_host_short_transfers(4);
    const DosResult wrote = write_bytes(handle, "0123456789");
    EXPECT_FALSE(wrote.carry);
    EXPECT_EQ(wrote.ax, 10);
    EXPECT_EQ(read_file("F"), "0123456789");

    seek(handle, 0, 0);
    platform::inject_host_interruptions(2);
    platform::inject_host_short_transfers(5);
    EXPECT_EQ(read_bytes(handle, 64), "0123456789");
}

TEST_F(DosFilesTest, ResetClosesEveryHandleAndForgetsFaultsAndCounts)
{
    write_file("F", "");
    open_ok("F");
    open_ok("F");
    platform::inject_dos_error(DosCall::open, 5, 10);
    platform::reset_dos_files();
    EXPECT_EQ(platform::dos_call_count(DosCall::open), 0);
    EXPECT_EQ(open_ok("F"), 5);
    EXPECT_EQ(platform::dos_call_count(DosCall::open), 1);
}

}  // namespace
