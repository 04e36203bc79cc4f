// What the door stands on, on two machines' mounts of one volume: the
// platform's region locks (open-file-description locks) seen from the other
// machine, a lock that waits, data committed on one machine read at once on
// the other, a rename over a file. (Appends from every machine at once are
// the campaigns', with real doors.)
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"
#include "platform/platform.h"
#include "tests/cluster/cluster_board.h"

namespace {

using namespace cluster_test;
using platform::DosResult;

constexpr std::uint8_t read_only = platform::dos_access_read;
constexpr std::uint8_t read_write = platform::dos_access_read_write;
constexpr std::uint32_t scan_byte = 0xFFFFFFFE;

// Machine 1's mount is drive M:, machine 2's drive N:, both on this board.
class ClusterLocks : public ClusterBoard {
protected:
    void SetUp() override
    {
        ClusterBoard::SetUp();
        if (IsSkipped()) {
            return;
        }
        platform::use_test_platform();
        platform::set_test_env("DOSDRIVE_M", board(1).string());
        platform::set_test_env("DOSDRIVE_N", board(2).string());
        write_all(board(1) / "LOCKS.DAT", std::string(256, 'x'));
    }
    void TearDown() override
    {
        platform::reset_dos_files();
        ClusterBoard::TearDown();
    }

    static std::uint16_t open(std::string_view name, std::uint8_t mode)
    {
        const DosResult r = platform::dos_open_file(name, mode);
        EXPECT_FALSE(r.carry) << name << ": error " << r.ax;
        return r.ax;
    }
    static bool lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length)
    {
        return !platform::dos_lock_region(handle, offset, length, true).carry;
    }
};

struct LockCase {
    const char* name;
    std::uint8_t first_mode;  // machine 1's handle; a read-only handle's lock is shared
    std::uint32_t first_offset;
    std::uint32_t first_length;
    std::uint8_t second_mode;  // machine 2's
    std::uint32_t second_offset;
    std::uint32_t second_length;
    bool granted;
};

const LockCase lock_cases[] = {
    {"write against write", read_write, 0, 64, read_write, 0, 64, false},
    {"write against read", read_write, 0, 64, read_only, 0, 64, false},
    {"read against write", read_only, 0, 64, read_write, 0, 64, false},
    {"read against read", read_only, 0, 64, read_only, 0, 64, true},
    {"records side by side", read_write, 0, 64, read_write, 64, 64, true},
    {"one byte of overlap", read_write, 0, 65, read_write, 64, 64, false},
    {"the scan byte on a short file", read_write, scan_byte, 1, read_write, scan_byte, 1, false},
    {"the scan byte beside a record lock", read_only, 64, 64, read_write, scan_byte, 1, true},
};

TEST_F(ClusterLocks, HoldAcrossMachines)
{
    for (const LockCase& c : lock_cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t first = open("M:\\LOCKS.DAT", c.first_mode);
        const std::uint16_t second = open("N:\\LOCKS.DAT", c.second_mode);
        ASSERT_TRUE(lock(first, c.first_offset, c.first_length));
        EXPECT_EQ(lock(second, c.second_offset, c.second_length), c.granted);
        // Let go by unlocking, at once; or by closing the handle, which the
        // FUSE client passes on to the server after the close returns, so
        // the other machine gets the region within moments, as a lock
        // taken with the DOS layer's retries does.
        if (c.granted) {
            platform::dos_close_file(second);
        } else if (c.first_mode == read_write) {
            ASSERT_FALSE(platform::dos_lock_region(first, c.first_offset, c.first_length, false).carry);
            EXPECT_TRUE(lock(second, c.second_offset, c.second_length));
            platform::dos_close_file(second);
        } else {
            platform::dos_close_file(first);
            EXPECT_TRUE(eventually([&] { return lock(second, c.second_offset, c.second_length); }, 1000));
            platform::dos_close_file(second);
            continue;
        }
        platform::dos_close_file(first);
    }
}

// The check a door makes before it writes: locking again a region it holds
// is granted on a handle that still holds it.
TEST_F(ClusterLocks, LockingAHeldRegionAgainIsGranted)
{
    const std::uint16_t reader = open("M:\\LOCKS.DAT", read_only);
    const std::uint16_t writer = open("M:\\LOCKS.DAT", read_write);
    ASSERT_TRUE(lock(reader, 0, 64));
    ASSERT_TRUE(lock(writer, scan_byte, 1));
    EXPECT_TRUE(lock(reader, 0, 64));
    EXPECT_TRUE(lock(writer, scan_byte, 1));
    const std::uint16_t other = open("N:\\LOCKS.DAT", read_write);
    EXPECT_FALSE(lock(other, 0, 64));
    EXPECT_FALSE(lock(other, scan_byte, 1));
}

TEST_F(ClusterLocks, AWaitingLockIsGrantedWhenTheOtherMachineLetsGo)
{
    const std::uint16_t first = open("M:\\LOCKS.DAT", read_write);
    ASSERT_TRUE(lock(first, 0, 64));
    const std::uint16_t second = open("N:\\LOCKS.DAT", read_write);
    std::chrono::steady_clock::time_point granted;
    // The platform's calls are the door's one thread's: the waiter makes
    // only the one that waits.
    std::thread waiter([&] {
        EXPECT_FALSE(platform::dos_lock_region_wait(second, 0, 64).carry);
        granted = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the other machine is waiting by now
    const auto released = std::chrono::steady_clock::now();
    platform::dos_close_file(first);
    waiter.join();
    platform::dos_close_file(second);
    EXPECT_GE(granted, released);
    std::printf("a waiting lock granted %.1f ms after the other machine let go\n",
                std::chrono::duration<double, std::milli>(granted - released).count());
}

// Written and committed under the lock on one machine, read under the lock
// on the other at once: with direct I/O and the client caches off, never
// the bytes from before.
TEST_F(ClusterLocks, CommittedBytesAreReadOnTheOtherMachineAtOnce)
{
    const int writes = short_mode() ? 100 : 1000;
    const std::uint16_t first = open("M:\\LOCKS.DAT", read_write);
    const std::uint16_t second = open("N:\\LOCKS.DAT", read_write);
    int stale = 0;
    for (int i = 0; i < writes; ++i) {
        const std::string bytes = std::to_string(100000 + i);
        ASSERT_TRUE(!platform::dos_lock_region_wait(first, 0, 64).carry);
        std::uint32_t position = 0;
        platform::dos_seek_file(first, 0, 0, position);
        platform::dos_write_file(first, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
        platform::dos_commit_file(first);
        platform::dos_lock_region(first, 0, 64, false);
        ASSERT_TRUE(!platform::dos_lock_region_wait(second, 0, 64).carry);
        std::array<char, 6> read{};
        platform::dos_seek_file(second, 0, 0, position);
        platform::dos_read_file(second, read.data(), static_cast<std::uint16_t>(read.size()));
        platform::dos_lock_region(second, 0, 64, false);
        stale += std::string(read.data(), read.size()) != bytes ? 1 : 0;
    }
    EXPECT_EQ(stale, 0) << "of " << writes;
}

// PCBOARD.SYS is replaced by a rename: the other machine reads the old file
// or the new one, whole, and never finds none.
TEST_F(ClusterLocks, ARenameOverAFileIsOneStepToTheOtherMachine)
{
    const int renames = short_mode() ? 100 : 1000;
    const std::string a(144, 'a');
    const std::string b(144, 'b');
    write_all(board(1) / "SWAP.SYS", a);
    int missing = 0;
    int torn = 0;
    for (int i = 0; i < renames; ++i) {
        write_all(board(1) / "SWAP.$$$", i % 2 == 0 ? b : a);
        std::thread reader([&] {
            for (int look = 0; look < 5; ++look) {
                const DosResult r = platform::dos_open_file("N:\\SWAP.SYS", read_only);
                if (r.carry) {
                    ++missing;
                    continue;
                }
                std::string bytes(144, '\0');
                const DosResult got = platform::dos_read_file(r.ax, bytes.data(), 144);
                torn += got.carry || got.ax != 144 || (bytes != a && bytes != b) ? 1 : 0;
                platform::dos_close_file(r.ax);
            }
        });
        // rename(2), as dos_replace_file does it, outside the platform: its
        // calls are the reader's here.
        std::filesystem::rename(board(1) / "SWAP.$$$", board(1) / "SWAP.SYS");
        reader.join();
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(torn, 0);
}

}  // namespace
