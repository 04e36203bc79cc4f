// kaystash --help and --version.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "door/shell_options.h"

namespace {

TEST(ShellOptions, HelpNamesEverySettingOnItsOwnLine)
{
    std::ostringstream out;
    ASSERT_TRUE(kaystash::answered_shell_question({"--help"}, out));
    const std::string help = "\n" + out.str();
    for (const char* setting : {"DOSDRIVE_x", "PCBDAT", "COMDEV", "SYSOP_TTY", "PCBDOOR", "VEXDEBUG", "CAPFILE", "RETRY_COUNT",
                                "COMBASE", "COMIRQ", "NO16550"}) {
        EXPECT_NE(help.find("\n  " + std::string(setting) + " "), std::string::npos) << setting;
    }
}

TEST(ShellOptions, VersionAloneAndEverythingElseIsTheDoors)
{
    std::ostringstream out;
    ASSERT_TRUE(kaystash::answered_shell_question({"--version"}, out));
    EXPECT_EQ(out.str(), "Kaystash 1.0, on the Dorvex kit 3.4\n");
    for (const auto& line : {std::vector<std::string>{}, {"--help", "LOCAL"}, {"KAYSTASH.CNF", "C:\\PCB"}}) {
        std::ostringstream none;
        EXPECT_FALSE(kaystash::answered_shell_question(line, none));
        EXPECT_EQ(none.str(), "");
    }
}

}  // namespace
