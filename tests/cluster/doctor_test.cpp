// kaystash-bank doctor on the cluster's real mounts: one set as the board
// needs, and one with GlusterFS's defaults (as glusterd gives them to a new
// volume) beside it on the same machine.
#include <string>

#include "tests/cluster/cluster_board.h"

namespace {

using namespace cluster_test;

class Doctor : public ClusterBoard {
protected:
    struct Run {
        int status;
        std::string out;
    };
    [[nodiscard]] Run doctor(const std::filesystem::path& where) const
    {
        const std::filesystem::path report = board(1) / "DOCTOR.TXT";
        const int status = platform::testing::run_to_null(
            {"sh", "-c", "exec \"$0\" --file \"$1\" doctor >\"$2\" 2>&1", KAYSTASH_BANK,
             (where / "KAYSTASH.DAT").string(), report.string()});
        return Run{status, read_all(report)};
    }
};

TEST_F(Doctor, TellsTheSafeMountFromTheDefaultOne)
{
    const Run safe = doctor(board(1));
    EXPECT_EQ(safe.status, 0) << safe.out;
    EXPECT_NE(safe.out.find("is on fuse.glusterfs"), std::string::npos) << safe.out;
    EXPECT_NE(safe.out.find("Safe for nodes on several machines"), std::string::npos) << safe.out;

    ASSERT_TRUE(harness("mount-default", 1));
    const std::filesystem::path other = std::filesystem::path(cluster_dir()) / "m1" / "default" / folder;
    const Run unsafe = doctor(other);
    EXPECT_EQ(unsafe.status, 1) << unsafe.out;
    for (const char* remedy :
         {"mount with -o direct-io-mode=enable", "mount with -o attribute-timeout=0", "mount with -o entry-timeout=0",
          "performance.write-behind off", "performance.open-behind off", "performance.quick-read off",
          "performance.stat-prefetch off", "cluster.post-op-delay-secs 0", "client.strict-locks on"}) {
        EXPECT_NE(unsafe.out.find(remedy), std::string::npos) << remedy << " missing from:\n" << unsafe.out;
    }
}

}  // namespace
