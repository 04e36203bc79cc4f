// kaystash-node's parts: the node folders taken one per connection by their
// locks, and the visit's PCBOARD.SYS written from its template.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/node_launcher.h"
#include "platform/host/node_launch.h"
#include "platform/testing/other_node.h"
#include "tests/board_images.h"
#include "tests/kit_test.h"

namespace {


class NodeLauncher : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        for (const char* node : {"NODE1", "NODE2", "NODE3"}) {
            write_file(std::string("PCB/") + node + "/PCBOARD.DAT", kit_test::pcboard_dat_text());
        }
    }
    const std::vector<std::string> nodes = {"C:\\PCB\\NODE1", "C:\\PCB\\NODE2", "C:\\PCB\\NODE3"};
};

TEST_F(NodeLauncher, EachTakeGetsTheNextFreeNodeUntilNoneIsLeft)
{
    std::vector<std::string> problems;
    std::vector<int> locks;
    for (const std::string& expected : nodes) {
        const auto node = kaystash::take_free_node(nodes, problems);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->folder, expected);
        locks.push_back(node->lock);
    }
    EXPECT_FALSE(kaystash::take_free_node(nodes, problems)) << "a fourth connection found a node";
    EXPECT_TRUE(problems.empty());

    // A door that ends, in any way, frees its node: the lock is its process's.
    platform::release_node(locks[1]);
    const auto again = kaystash::take_free_node(nodes, problems);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->folder, "C:\\PCB\\NODE2");
    for (const int lock : {locks[0], locks[2], again->lock}) {
        platform::release_node(lock);
    }
}

// Another process (a door on another machine's mount, a second launcher)
// holding a node's lock keeps that node; a folder that is not there, or a
// link where the lock file belongs, is passed over and named.
TEST_F(NodeLauncher, NodesHeldElsewhereOrUnusableArePassedOver)
{
    write_file("PCB/NODE1/KAYSTASH.LCK", "");
    ASSERT_TRUE(platform::testing::other_node_lock(path_of("PCB/NODE1/KAYSTASH.LCK").string(), 0, 1));
    std::filesystem::create_symlink("../../secret", path_of("PCB/NODE2/KAYSTASH.LCK"));
    std::filesystem::create_directories(path_of("PCB/NODE4"));  // no PCBOARD.DAT
    std::vector<std::string> problems;
    const auto node =
        kaystash::take_free_node({"C:\\PCB\\NODE9", "C:\\PCB\\NODE4", nodes[0], nodes[1], nodes[2]}, problems);
    platform::testing::other_node_release();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->folder, "C:\\PCB\\NODE3");
    platform::release_node(node->lock);
    ASSERT_EQ(problems.size(), 3U);
    EXPECT_EQ(problems[0], "C:\\PCB\\NODE9: no such folder");
    EXPECT_EQ(problems[1], "C:\\PCB\\NODE4: no PCBOARD.DAT in the node folder");
    EXPECT_NE(problems[2].find("C:\\PCB\\NODE2: cannot lock "), std::string::npos) << problems[2];
    EXPECT_FALSE(file_exists("secret"));
}

// The visit is the template byte for byte, but for the logon minute and
// time, which are now (10:00 on the test clock).
TEST_F(NodeLauncher, TheVisitLogsTheTemplatesCallerOnNow)
{
    kit_test::PcbSysFields caller;
    caller.logon_minute = 21 * 60;
    caller.logon_time = "21:00";
    const std::string extension(300, 'x');  // bytes past 144 carried through
    write_file("VISIT.SYS", kit_test::pcbsys_bytes(caller) + extension);
    write_file("PCB/NODE2/PCBOARD.SYS", "last caller's visit");
    write_file("PCB/NODE2/PCBOARD.$$$", "a stale scratch file");
    ASSERT_EQ(kaystash::write_visit("VISIT.SYS", "C:\\PCB\\NODE2"), "");
    caller.logon_minute = 10 * 60;
    caller.logon_time = "10:00";
    EXPECT_EQ(read_file("PCB/NODE2/PCBOARD.SYS"), kit_test::pcbsys_bytes(caller) + extension);
    EXPECT_FALSE(file_exists("PCB/NODE2/PCBOARD.$$$"));

    // A link planted as the scratch file is removed, never written through.
    write_file("secret", "the sysop's own file");
    std::filesystem::create_symlink("../../secret", path_of("PCB/NODE2/PCBOARD.$$$"));
    ASSERT_EQ(kaystash::write_visit("VISIT.SYS", "C:\\PCB\\NODE2"), "");
    EXPECT_EQ(read_file("secret"), "the sysop's own file");
    EXPECT_EQ(read_file("PCB/NODE2/PCBOARD.SYS"), kit_test::pcbsys_bytes(caller) + extension);
}

TEST_F(NodeLauncher, AVisitThatIsNoPcbSysIsRefused)
{
    struct Case {
        const char* template_bytes;  // nullptr: no file
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "cannot read the visit VISIT.SYS: "},
        {"JOHN DOE", "the visit VISIT.SYS is no PCBOARD.SYS: 8 bytes, not 128 to 1144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::filesystem::remove(path_of("VISIT.SYS"));
        if (c.template_bytes != nullptr) {
            write_file("VISIT.SYS", c.template_bytes);
        }
        const std::string error = kaystash::write_visit("VISIT.SYS", "C:\\PCB\\NODE1");
        EXPECT_EQ(error.rfind(c.error, 0), 0U) << error;
        EXPECT_FALSE(file_exists("PCB/NODE1/PCBOARD.SYS"));
    }
}

TEST_F(NodeLauncher, CommandLines)
{
    const auto parsed = kaystash::parse_launch_options(
        {"--visit", "C:\\PCB\\JOHN.SYS", "--door", "/opt/door", "KAYSTASH.CNF", "C:\\PCB\\NODE1", "C:\\PCB\\NODE2"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->visit, "C:\\PCB\\JOHN.SYS");
    EXPECT_EQ(parsed.options->door, "/opt/door");
    EXPECT_EQ(parsed.options->config, "KAYSTASH.CNF");
    EXPECT_EQ(parsed.options->nodes, (std::vector<std::string>{"C:\\PCB\\NODE1", "C:\\PCB\\NODE2"}));
    EXPECT_EQ(kaystash::parse_launch_options({"KAYSTASH.CNF", "C:\\PCB"}).options->visit, "VISIT.SYS");

    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case wrong[] = {
        {{"KAYSTASH.CNF"}, "a CONFIG_FILE and at least one NODE_DIR are needed"},
        {{"--visit"}, "--visit needs a value"},
        {{"--nodes", "3", "KAYSTASH.CNF", "C:\\PCB"}, "unknown option --nodes"},
    };
    for (const Case& c : wrong) {
        const auto failed = kaystash::parse_launch_options(c.arguments);
        EXPECT_FALSE(failed.options);
        EXPECT_EQ(failed.error.rfind(c.error, 0), 0U) << failed.error;
    }
}

}  // namespace
