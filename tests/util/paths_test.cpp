/*
 * Checks DOS-style path helpers by comparing the text they return, read through str(), with
 * literal results. Where many inputs share a check, a table feeds one loop, and SCOPED_TRACE puts
 * the input of a failing row into its message. The tests share no state, so their order does not
 * matter. The length cases show joined paths stopping at 50 characters, while wildcard matching
 * has its own limit on the name.
 */
#include "kit/util/paths.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PathFileName, StripsTheDirectoryOfAbsolutePathsOnly)
{
    struct Case {
        std::string path;
        std::string name;
    };
    // A drive letter or a leading slash of either kind makes a path lose its directory. Without
    // one the whole text comes back, even if it holds separators.
    const Case cases[] = {
        {"C:\\PCB\\GEN\\HELLO.TXT", "HELLO.TXT"},
        {"/PCB/HELLO.TXT", "HELLO.TXT"},
        {"\\HELLO.TXT", "HELLO.TXT"},
        {"C:HELLO.TXT", "HELLO.TXT"},
        {"AB", "AB"},
        {"GEN\\HELLO.TXT", "GEN\\HELLO.TXT"},
        {"GEN/HELLO.TXT", "GEN/HELLO.TXT"},  // relative: slashes kept
        {"..\\HELLO.TXT", "..\\HELLO.TXT"},
        {"1:\\HELLO.TXT", "1:\\HELLO.TXT"},  // no drive letter
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dorvex::path_file_name(c.path).str(), c.name);
    }
    // Paths are cut to 50 characters before they are split.
    EXPECT_EQ(dorvex::path_file_name("C:\\" + std::string(40, 'D') + "\\NAME.TXT").str(), "NAME.T");
}

TEST(PathPieces, SplitTheDosWay)
{
    struct Case {
        std::string path;
        std::string directory;
        std::string base_name;
    };
    // The separator before the name belongs to neither piece, so C:\USERS and C:USERS both give
    // the directory C:. Unlike path_file_name, these two also split relative paths.
    const Case cases[] = {
        {"C:\\PCB\\MAIN\\USERS", "C:\\PCB\\MAIN", "USERS"},
        {"C:\\USERS", "C:", "USERS"},
        {"USERS", "", "USERS"},
        {"C:USERS", "C:", "USERS"},
        {"\\USERS", "", "USERS"},
        {"C:\\PCB\\", "C:\\PCB", ""},
        {"C:\\PCB\\DOORS\\BANK.EXE", "C:\\PCB\\DOORS", "BANK"},
        {"C:\\A.B\\FILE", "C:\\A.B", "FILE"},  // a point in the directory is no extension
        {"ARCHIVE.TAR.GZ", "", "ARCHIVE.TAR"},
        {"GEN\\SUB\\X.TXT", "GEN\\SUB", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dorvex::path_directory(c.path).str(), c.directory);
        EXPECT_EQ(dorvex::path_base_name(c.path).str(), c.base_name);
    }
}

TEST(PathJoin, OneBackslashBetweenAndUpperCased)
{
    EXPECT_EQ(dorvex::path_join("C:\\PCB", "USERS").str(), "C:\\PCB\\USERS");
    EXPECT_EQ(dorvex::path_join("C:\\PCB\\", "users").str(), "C:\\PCB\\USERS");
    // An empty directory still gets the backslash, so a bare name becomes a path from the root.
    EXPECT_EQ(dorvex::path_join("", "$door.res").str(), "\\$DOOR.RES");
    // 45 + 1 leaves room for 4 characters of the name.
    EXPECT_EQ(dorvex::path_join(std::string(45, 'd'), "USERSFILE").str(), std::string(45, 'D') + "\\USER");
}

TEST(JoinUpper, JoinsUpperCasedAndCut)
{
    EXPECT_EQ(dorvex::join_upper("c:\\pcb\\", "main", ".dat").str(), "C:\\PCB\\MAIN.DAT");
    // The first part takes 30 of the 50 characters and the second the other 20, so the third is
    // dropped without an error.
    EXPECT_EQ(dorvex::join_upper(std::string(30, 'a'), std::string(30, 'b'), "c").str(),
              std::string(30, 'A') + std::string(20, 'B'));
}

TEST(WildcardMatch, FollowsTheDosRules)
{
    struct Case {
        std::string pattern;
        std::string name;
        bool matches;
    };
    // A star at the end needs at least one character, so A* rejects A, but a star inside a pattern
    // may stand for none, as in A*B against AB. The patterns *.* and *. are exceptions: the first
    // accepts even an empty name.
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "", true},
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"*.", "ABCDEFGHIJ.TXT", true},  // the point stands after position 9
        {"*.TXT", "A.TXT", true},
        {"*.TXT", "A.TX", false},
        {"*.TXT", "A.TXTX", false},
        {"?ELLO.TXT", "HELLO.TXT", true},
        {"?ELLO.TXT", "ELLO.TXT", false},
        {"HELLO.TXT", "hello.txt", true},  // the name is upper-cased
        {"hello.txt", "HELLO.TXT", false},  // the pattern is not
        {"A*", "A", false},
        {"A?", "A", false},
        {"A?", "AB", true},
        {"A*", "ABC", true},
        {"A*B", "AB", true},
        {"A*B", "AXXB", true},
        {"A*B", "AXXBC", false},
        {"BANK*.DAT", "BANKX.DAT", true},
        {"BANK*.DAT", "BANK.DAT", true},
        {"*", "", false},
        {"", "", true},
        // A name is compared on its first 12 characters.
        {"ABCDEFGHIJKL", "ABCDEFGHIJKLM", true},
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM", false},
        // Many stars that cannot match end in good time.
        {"*?*?*?*?*?*?X", "AAAAAAAAAAAA", false},
        {"*?*?*?*?*?*?*", "AAAAAAAAAAAA", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " / " + c.name);
        EXPECT_EQ(dorvex::wildcard_match(c.pattern, c.name), c.matches);
    }
}

}  // namespace
