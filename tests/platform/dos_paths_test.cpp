#include "platform/dos/dos_paths.h"

#include <filesystem>

#include "platform/host/environment.h"
#include "tests/platform/platform_test.h"

namespace {

using platform_test::PlatformTest;

class DosPathsTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // Names on the host in mixed case, as a sysop's files may be.
        write_file("PCB/Main/users", "u");
        write_file("PCB/Main/Pcboard.Dat", "d");
        std::filesystem::create_directories(root / "doors");
    }
};

struct Resolution {
    const char* dos_name;
    const char* host_below_root;   // expected host path under the root
    bool directory_exists;
};

TEST_F(DosPathsTest, ResolvesEachComponentAsWrittenOrIgnoringCase)
{
    const Resolution cases[] = {
        {"C:\\PCB\\MAIN\\USERS", "PCB/Main/users", true},
        {"c:/pcb/main/Users", "PCB/Main/users", true},
        {"C:\\PCB/Main\\PCBOARD.DAT", "PCB/Main/Pcboard.Dat", true},
        {"\\PCB\\MAIN\\USERS", "PCB/Main/users", true},         // the current drive
        {"PCB\\MAIN\\USERS", "PCB/Main/users", true},           // the current directory
        {"C:PCB\\MAIN\\USERS", "PCB/Main/users", true},
        {"C:\\PCB\\MAIN\\NewFile.TXT", "PCB/Main/NewFile.TXT", true},  // a new file keeps its name
        {"C:\\PCB\\NOPE\\USERS", "PCB/NOPE/USERS", false},
        {"C:\\PCB\\MAIN\\USERS\\X", "PCB/Main/users/X", false},  // a file where a directory should be
        {"C:\\PCB\\.\\MAIN\\..\\MAIN\\USERS", "PCB/Main/users", true},
        {"C:\\..\\..\\PCB", "PCB", true},                        // never above the drive's root
        {"C:\\PCB\\NOPE\\..\\MAIN", "PCB/MAIN", false},          // the missing directory still counts
        {"C:\\PCB\\MAIN\\", "PCB/Main", true},
        {"C:\\DOORS\\\\KAYSTASH.DAT", "doors/KAYSTASH.DAT", true},
    };
    for (const Resolution& c : cases) {
        SCOPED_TRACE(c.dos_name);
        const auto resolved = platform::host_path(c.dos_name);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->path, host(c.host_below_root));
        EXPECT_EQ(resolved->directory_exists, c.directory_exists);
    }
}

TEST_F(DosPathsTest, DriveAloneOrNoNameIsTheCurrentDirectory)
{
    std::filesystem::current_path(root / "PCB");
    for (const char* name : {"", "C:", ".", "C:."}) {
        SCOPED_TRACE(name);
        const auto resolved = platform::host_path(name);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->path, host("PCB"));
    }
    EXPECT_EQ(platform::host_path("C:\\")->path, root.string());
    EXPECT_EQ(platform::host_path("..\\DOORS")->path, host("doors"));
}

TEST_F(DosPathsTest, ExactNameWinsOverOneThatDiffersInCase)
{
    write_file("DATA", "upper");
    write_file("data", "lower");
    EXPECT_EQ(platform::host_path("C:\\data")->path, host("data"));
    EXPECT_EQ(platform::host_path("C:\\DATA")->path, host("DATA"));
    const std::string either = platform::host_path("C:\\Data")->path;
    EXPECT_TRUE(either == host("data") || either == host("DATA")) << either;
}

TEST_F(DosPathsTest, DrivesComeFromTheEnvironment)
{
    EXPECT_FALSE(platform::host_path("D:\\USERS").has_value());
    EXPECT_FALSE(platform::host_path("d:USERS").has_value());

    platform::set_test_env("DOSDRIVE_D", (root / "PCB").string());
    const auto on_d = platform::host_path("d:\\main\\users");
    ASSERT_TRUE(on_d.has_value());
    EXPECT_EQ(on_d->path, host("PCB/Main/users"));
    // Another drive's relative names start at its root.
    EXPECT_EQ(platform::host_path("D:MAIN\\USERS")->path, host("PCB/Main/users"));

    // C: without a setting is the host's root.
    platform::unset_test_env("DOSDRIVE_C");
    const auto etc = platform::host_path("C:\\ETC");
    ASSERT_TRUE(etc.has_value());
    EXPECT_EQ(etc->path, "/etc");
    EXPECT_TRUE(etc->directory_exists);
}

TEST_F(DosPathsTest, CurrentDriveAndDirectoryFollowTheWorkingDirectory)
{
    EXPECT_EQ(platform::current_drive(), 'C');
    EXPECT_EQ(platform::current_directory(), "\\");
    EXPECT_EQ(platform::current_dos_path(), "C:\\");

    ASSERT_TRUE(platform::change_directory("pcb\\main"));
    EXPECT_EQ(std::filesystem::current_path(), root / "PCB" / "Main");
    EXPECT_EQ(platform::current_directory(), "\\PCB\\Main");
    EXPECT_EQ(platform::current_dos_path(), "C:\\PCB\\Main");

    ASSERT_TRUE(platform::change_directory(".."));
    EXPECT_EQ(platform::current_dos_path(), "C:\\PCB");

    // The drive whose directory holds the working directory most closely.
    platform::set_test_env("DOSDRIVE_D", (root / "PCB").string());
    EXPECT_EQ(platform::current_dos_path(), "D:\\");
    ASSERT_TRUE(platform::change_directory("C:\\DOORS"));
    EXPECT_EQ(platform::current_dos_path(), "C:\\doors");
    ASSERT_TRUE(platform::change_directory("D:MAIN"));
    EXPECT_EQ(platform::current_dos_path(), "D:\\Main");

    // Moved by other means than change_directory (a tool's own chdir), and
    // with a drive's setting gone: the next name sees both.
    std::filesystem::current_path(root / "doors");
    EXPECT_EQ(platform::current_dos_path(), "C:\\doors");
    std::filesystem::current_path(root / "PCB");
    platform::unset_test_env("DOSDRIVE_D");
    EXPECT_EQ(platform::current_dos_path(), "C:\\PCB");
    EXPECT_EQ(platform::host_path("Main\\users")->path, host("PCB/Main/users"));
}

TEST_F(DosPathsTest, ChangeDirectoryRefusesWhatIsNoDirectory)
{
    ASSERT_TRUE(platform::change_directory("C:\\PCB"));
    for (const char* name : {"C:\\NOPE", "C:\\PCB\\MAIN\\USERS", "C:\\NOPE\\MAIN", "E:\\", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::change_directory(name));
        EXPECT_EQ(std::filesystem::current_path(), root / "PCB");
    }
}

}  // namespace

TEST_F(DosPathsTest, AHostPathGetsTheDosNameOfTheDriveThatHoldsItMostClosely)
{
    const std::string users = (root / "pcb/MAIN/USERS").string();  // the host's case differs
    EXPECT_EQ(platform::dos_name_of_host_path(users), "C:\\PCB\\Main\\users");
    EXPECT_EQ(platform::dos_name_of_host_path((root / "PCB/./Main/../Main/users").string()), "C:\\PCB\\Main\\users");
    EXPECT_EQ(platform::dos_name_of_host_path(root.string()), "C:\\");
    EXPECT_EQ(platform::dos_name_of_host_path((root / "doors").string()), "C:\\doors");

    platform::set_test_env("DOSDRIVE_D", (root / "PCB").string());
    EXPECT_EQ(platform::dos_name_of_host_path(users), "D:\\Main\\users");

    for (const std::string& none : {(root / "PCB/Main/nothing").string(), std::string("PCB/Main/users"),
                                    std::string("C:\\PCB\\MAIN\\USERS"), std::string("/etc/hostname"),
                                    std::string()}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(platform::dos_name_of_host_path(none).has_value());
    }
    platform::unset_test_env("DOSDRIVE_C");  // C: is the host's root again
    EXPECT_EQ(platform::dos_name_of_host_path("/etc"), "C:\\etc");
}
