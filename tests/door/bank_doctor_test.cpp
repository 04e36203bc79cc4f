// kaystash-bank doctor: GlusterFS's settings read from a client's command
// line and volume graph (the graphs glusterd 10 writes for a new volume and
// for one set as the board needs), and the command against mount tables of
// a local disk, a GlusterFS mount and an NFS mount. On real mounts:
// tests/cluster.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/bank_doctor.h"
#include "door/bank_tool.h"
#include "platform/host/mount_table.h"
#include "tests/door/bank_tool_run.h"
#include "tests/kit_test.h"

namespace {

// What glusterd writes for `gluster volume create board replica 2 ...`
// (the client graph of a new volume, its transport options left out).
constexpr const char* default_volfile = R"(volume board-client-0
    type protocol/client
    option strict-locks off
    option remote-subvolume /srv/bricks/a
    option remote-host server
    option ping-timeout 42
end-volume

volume board-client-1
    type protocol/client
    option strict-locks off
    option remote-subvolume /srv/bricks/b
    option remote-host server
    option ping-timeout 42
end-volume

volume board-replicate-0
    type cluster/replicate
    option afr-pending-xattr board-client-0,board-client-1
    subvolumes board-client-0 board-client-1
end-volume

volume board-dht
    type cluster/distribute
    subvolumes board-replicate-0
end-volume

volume board-utime
    type features/utime
    subvolumes board-dht
end-volume

volume board-write-behind
    type performance/write-behind
    subvolumes board-utime
end-volume

volume board-open-behind
    type performance/open-behind
    subvolumes board-write-behind
end-volume

volume board-quick-read
    type performance/quick-read
    subvolumes board-open-behind
end-volume

volume board-md-cache
    type performance/md-cache
    subvolumes board-quick-read
end-volume

volume board
    type debug/io-stats
    subvolumes board-md-cache
end-volume

volume meta-autoload
    type meta
    subvolumes board
end-volume
)";

// The same volume after the settings of docs/CLUSTER.md.
constexpr const char* safe_volfile = R"(volume board-client-0
    type protocol/client
    option strict-locks on
    option remote-host server
    option ping-timeout 10
end-volume

volume board-client-1
    type protocol/client
    option strict-locks on
    option remote-host server
    option ping-timeout 10
end-volume

volume board-replicate-0
    type cluster/replicate
    option post-op-delay-secs 0
    subvolumes board-client-0 board-client-1
end-volume

volume board-dht
    type cluster/distribute
    subvolumes board-replicate-0
end-volume

volume board
    type debug/io-stats
    subvolumes board-dht
end-volume
)";

constexpr const char* default_mount = "/usr/sbin/glusterfs --process-name fuse --volfile-server=server "
                                      "--volfile-id=/board /srv/bbs";
constexpr const char* safe_mount = "/usr/sbin/glusterfs --process-name fuse --direct-io-mode=enable "
                                   "--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0 "
                                   "--volfile-server=server --volfile-id=/board /srv/bbs";

std::string without(std::string text, const std::string& line)
{
    return text.erase(text.find(line), line.size());
}

std::vector<std::string> remedies(const kaystash::GlusterCheck& check)
{
    std::vector<std::string> found;
    for (const kaystash::DoctorFinding& finding : check.unsafe) {
        found.push_back(finding.remedy);
    }
    return found;
}

TEST(BankDoctor, ANewVolumeAsGlusterdWritesItIsUnsafeOnEveryCount)
{
    const kaystash::GlusterCheck check = kaystash::check_gluster(default_mount, default_volfile);
    EXPECT_EQ(check.volume, "board");
    EXPECT_EQ(check.ping_timeout, 42);
    const std::vector<std::string> expected = {
        "mount with -o direct-io-mode=enable",
        "mount with -o attribute-timeout=0",
        "mount with -o entry-timeout=0",
        "gluster volume set board performance.write-behind off",
        "gluster volume set board performance.quick-read off",
        "gluster volume set board performance.open-behind off",
        "gluster volume set board performance.stat-prefetch off",
        "gluster volume set board cluster.post-op-delay-secs 0",
        "gluster volume set board client.strict-locks on",
    };
    EXPECT_EQ(remedies(check), expected);
}

TEST(BankDoctor, SettingsThatMakeOrBreakAMount)
{
    struct Case {
        const char* what;
        std::string mount;
        std::string volfile;
        std::vector<std::string> remedies;
    };
    const std::string safe = safe_mount;
    const Case cases[] = {
        {"set as the board needs", safe, safe_volfile, {}},
        {"direct I/O left to the kernel",
         "glusterfs --direct-io-mode=auto --attribute-timeout=0 --entry-timeout=0 --volfile-id=board /srv/bbs",
         safe_volfile,
         {"mount with -o direct-io-mode=enable"}},
        {"names missing kept for 5 s", safe + " --negative-timeout=5", safe_volfile,
         {"mount with -o negative-timeout=0"}},
        {"the kernel's write-back cache", safe + " --kernel-writeback-cache=yes", safe_volfile,
         {"mount without -o kernel-writeback-cache"}},
        {"post-op delay put to 0 on the command line",
         safe + " --xlator-option=*replicate*.post-op-delay-secs=0",
         without(safe_volfile, "    option post-op-delay-secs 0\n"),
         {}},
        {"a read-ahead cache",
         safe, std::string(safe_volfile) + "volume board-ra\n    type performance/read-ahead\nend-volume\n",
         {"gluster volume set board performance.read-ahead off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(remedies(kaystash::check_gluster(c.mount, c.volfile)), c.remedies);
    }
    EXPECT_EQ(kaystash::check_gluster(safe, safe_volfile).ping_timeout, 10);
}

// The command itself, on a mount table the test gives: a folder of its own
// stands for the mount point, with the .meta files a GlusterFS mount shows.
class BankDoctorCommand : public kit_test::KitTest {
protected:
    void TearDown() override
    {
        platform::set_test_mount_table("");
        kit_test::KitTest::TearDown();
    }

    static std::string mount_line(const std::filesystem::path& at, const std::string& type,
                                  const std::string& source)
    {
        return "36 25 0:44 / " + at.string() + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
    }

    static kit_test::ToolRun doctor(const std::filesystem::path& bank)
    {
        return kit_test::run_bank_tool({"--file", bank.string(), "doctor"});
    }
};

TEST_F(BankDoctorCommand, SaysWhatHoldsTheBanksFolderAndWhatToSet)
{
    const std::filesystem::path root = std::filesystem::current_path();
    const std::filesystem::path mount = root / "mnt";
    const std::filesystem::path folder = mount / "bbs";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(mount / ".meta/graphs/active");
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    write(mount / ".meta/cmdline", std::string("{ \n  \"Cmdlinestr\": \"") + default_mount + "\"\n}\n");
    write(mount / ".meta/graphs/active/volfile", default_volfile);
    const std::string local = mount_line("/", "ext4", "/dev/sda1");

    platform::set_test_mount_table(local + mount_line(mount, "fuse.glusterfs", "server:/board"));
    kit_test::ToolRun run = doctor(folder / "KAYSTASH.DAT");
    EXPECT_EQ(run.status, kaystash::bank_tool_problem);
    EXPECT_NE(run.out.find(folder.string() + " is on fuse.glusterfs (server:/board, mounted at " + mount.string()),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Unsafe for nodes on several machines:\n  the kernel caches file data"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("      gluster volume set board client.strict-locks on\n"), std::string::npos);
    EXPECT_NE(run.out.find("its clients give up after 42 s"), std::string::npos);

    write(mount / ".meta/cmdline", std::string("{ \"Cmdlinestr\": \"") + safe_mount + "\" }");
    write(mount / ".meta/graphs/active/volfile", safe_volfile);
    run = doctor(folder / "KAYSTASH.DAT");
    EXPECT_EQ(run.status, kaystash::bank_tool_ok) << run.out;
    EXPECT_NE(run.out.find("Safe for nodes on several machines"), std::string::npos) << run.out;

    std::filesystem::remove(mount / ".meta/cmdline");
    run = doctor(folder / "KAYSTASH.DAT");
    EXPECT_EQ(run.status, kaystash::bank_tool_error);
    EXPECT_NE(run.err.find("cannot read the mount's settings"), std::string::npos) << run.err;

    // A later mount over the same folder is the one that holds it.
    platform::set_test_mount_table(local + mount_line(mount, "fuse.glusterfs", "server:/board") +
                                   mount_line(mount, "nfs4", "server:/export"));
    run = doctor(folder / "KAYSTASH.DAT");
    EXPECT_EQ(run.status, kaystash::bank_tool_problem);
    EXPECT_NE(run.out.find("is on nfs4 (server:/export"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("has not been tried on"), std::string::npos) << run.out;

    platform::set_test_mount_table(local);
    run = doctor(folder / "KAYSTASH.DAT");
    EXPECT_EQ(run.status, kaystash::bank_tool_ok);
    EXPECT_NE(run.out.find("is on ext4 (/dev/sda1, mounted at /).\nA local file system: nothing to set."),
              std::string::npos)
        << run.out;

    run = doctor(root / "no such folder" / "KAYSTASH.DAT");
    EXPECT_EQ(run.status, kaystash::bank_tool_error);
    EXPECT_NE(run.err.find("no such directory"), std::string::npos);
}

}  // namespace
