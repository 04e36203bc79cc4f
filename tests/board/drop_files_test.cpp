// The hosts' drop files: each format's lines to the visit the kit builds,
// or to the one line that says what is wrong, and which name is which.
#include "kit/board/drop_files.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/board/drop_file_lines.h"

namespace {

using namespace dorvex;
using kit_test::door32_lines;
using kit_test::door_sys_lines;
using kit_test::dorinfo_lines;
using kit_test::first;
using kit_test::lines_of;
using kit_test::with;

// The visit in one line, so that a table row shows all of it.
std::string summary(const DropFileVisit& v)
{
    std::string text = v.local ? "local" : v.line.empty() ? "COM" + std::to_string(v.port_number) : v.line;
    text += " speed=" + v.speed + " record=" + std::to_string(v.user_record) + " name=" + v.name;
    text += " alias=" + v.alias + " security=" + std::to_string(v.security);
    text += " minutes=" + std::to_string(v.minutes_left) + " graphics=" + std::string(1, v.graphics);
    text += " page=" + std::to_string(v.page_length) + " node=" + std::to_string(v.node);
    text += " type=" + v.terminal_type + (v.expert ? " expert" : "");
    return text;
}

struct ParseCase {
    const char* what;
    DropFile kind;
    std::string text;
    std::string visit;  // summary() of what is read, or
    std::string error;  // the line that says what is wrong
};

TEST(DropFileLines, EachFormatToTheVisitOrTheFaultItNames)
{
    const std::string door32_telnet =
        "telnet:fd:5 speed=38400 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=Y page=0 "
        "node=3 type=ansi";
    const std::string door_sys_52 =
        "COM2 speed=19200 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=Y page=40 node=4 "
        "type=ansi expert";
    const std::vector<ParseCase> cases = {
        {"DOOR32.SYS, telnet", DropFile::door32_sys, lines_of(door32_lines), door32_telnet, ""},
        {"DOOR32.SYS with LF line ends and no node line", DropFile::door32_sys, lines_of(first(door32_lines, 10), "\n"),
         "telnet:fd:5 speed=38400 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=Y page=0 "
         "node=0 type=ansi",
         ""},
        {"DOOR32.SYS, a serial handle", DropFile::door32_sys, lines_of(with(door32_lines, 1, "1")),
         "fd:5 speed=38400 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=Y page=0 node=3 "
         "type=ansi",
         ""},
        {"DOOR32.SYS, local, ASCII", DropFile::door32_sys, lines_of(with(with(door32_lines, 1, "0"), 10, "0")),
         "local speed=38400 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=N page=0 node=3 "
         "type=ascii",
         ""},
        {"DOOR32.SYS: no real name, so the alias; RIP; out-of-range numbers kept in range", DropFile::door32_sys,
         lines_of(with(with(with(with(door32_lines, 6, ""), 8, "999"), 9, "-5"), 10, "3")),
         "telnet:fd:5 speed=38400 record=2 name=Johnny alias=Johnny security=255 minutes=0 graphics=Y page=0 "
         "node=3 type=rip",
         ""},
        {"DOOR32.SYS: an emulation nobody names is ANSI", DropFile::door32_sys,
         lines_of(with(door32_lines, 10, "9")),
         "telnet:fd:5 speed=38400 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=Y page=0 "
         "node=3 type=",
         ""},
        {"DOOR32.SYS cut short", DropFile::door32_sys, lines_of(first(door32_lines, 8)), "",
         "DOOR32.SYS ends before line 9 (minutes left)"},
        {"DOOR32.SYS empty", DropFile::door32_sys, "", "", "DOOR32.SYS ends before line 1 (comm type)"},
        {"DOOR32.SYS: a name where the security goes", DropFile::door32_sys, lines_of(with(door32_lines, 8, "high")),
         "", "DOOR32.SYS: line 8 (security) is not a number"},
        {"DOOR32.SYS: comm type 3", DropFile::door32_sys, lines_of(with(door32_lines, 1, "3")), "",
         "DOOR32.SYS: line 1 (comm type) is not 0, 1 or 2"},
        {"DOOR32.SYS: no handle", DropFile::door32_sys, lines_of(with(door32_lines, 2, "")), "",
         "DOOR32.SYS: line 2 (handle) is not a number"},
        {"DOOR32.SYS: a record number past 65535", DropFile::door32_sys, lines_of(with(door32_lines, 5, "70000")),
         "", "DOOR32.SYS: line 5 (USERS record) is not a record number"},
        {"DOOR32.SYS: no name at all", DropFile::door32_sys, lines_of(with(with(door32_lines, 6, " "), 7, "")), "",
         "DOOR32.SYS: line 6 (the caller's name) is empty"},

        {"DOOR.SYS, 52 lines", DropFile::door_sys, lines_of(door_sys_lines()), door_sys_52, ""},
        {"DOOR.SYS, the 31-line form", DropFile::door_sys, lines_of(door_sys_lines(31)),
         "COM2 speed=19200 record=2 name=John Doe alias= security=20 minutes=60 graphics=Y page=40 node=4 "
         "type=ansi expert",
         ""},
        {"DOOR.SYS, 19 lines: no graphics, page length or record", DropFile::door_sys,
         lines_of(door_sys_lines(19)),
         "COM2 speed=19200 record=0 name=John Doe alias= security=20 minutes=60 graphics=N page=0 node=4 type=", ""},
        {"DOOR.SYS, local, seven bits", DropFile::door_sys, lines_of(with(with(door_sys_lines(), 1, "COM0:"), 20, "7E")),
         "local speed=19200 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=7 page=40 node=4 "
         "type=ascii expert",
         ""},
        {"DOOR.SYS: COM1 without its colon, NG, novice", DropFile::door_sys,
         lines_of(with(with(with(door_sys_lines(), 1, "com1"), 20, "NG"), 22, "N")),
         "COM1 speed=19200 record=2 name=John Doe alias=Johnny security=20 minutes=60 graphics=N page=40 node=4 "
         "type=ascii",
         ""},
        {"DOOR.SYS cut short", DropFile::door_sys, lines_of(door_sys_lines(18)), "",
         "DOOR.SYS ends before line 19 (minutes left)"},
        {"DOOR.SYS: a printer's port", DropFile::door_sys, lines_of(with(door_sys_lines(), 1, "LPT1:")), "",
         "DOOR.SYS: line 1 (COM port) is not COM0 to COM8"},
        {"DOOR.SYS: COM9", DropFile::door_sys, lines_of(with(door_sys_lines(), 1, "COM9:")), "",
         "DOOR.SYS: line 1 (COM port) is not COM0 to COM8"},
        {"DOOR.SYS: minutes as text", DropFile::door_sys, lines_of(with(door_sys_lines(), 19, "sixty")), "",
         "DOOR.SYS: line 19 (minutes left) is not a number"},
        {"DOOR.SYS: a record number that is none", DropFile::door_sys, lines_of(with(door_sys_lines(), 26, "#2")), "",
         "DOOR.SYS: line 26 (USERS record) is not a number"},
        {"DOOR.SYS: a page length that is none", DropFile::door_sys, lines_of(with(door_sys_lines(), 21, "x")), "",
         "DOOR.SYS: line 21 (page length) is not a number"},

        {"DORINFO3.DEF", DropFile::dorinfo, lines_of(dorinfo_lines),
         "COM1 speed=2400 record=0 name=JOHN DOE alias= security=20 minutes=60 graphics=Y page=0 node=3 type=ansi",
         ""},
        {"DORINFO3.DEF, local, no last name, graphics 2, no FOSSIL line", DropFile::dorinfo,
         lines_of(with(with(with(with(first(dorinfo_lines, 12), 4, "COM0"), 5, "0 BAUD,N,8,1"), 8, ""), 10, "2")),
         "local speed=0 record=0 name=JOHN alias= security=20 minutes=60 graphics=Y page=0 node=3 type=ansi", ""},
        {"DORINFO3.DEF, plain", DropFile::dorinfo, lines_of(with(dorinfo_lines, 10, "0")),
         "COM1 speed=2400 record=0 name=JOHN DOE alias= security=20 minutes=60 graphics=N page=0 node=3 type=ascii",
         ""},
        {"DORINFO3.DEF: graphics 5", DropFile::dorinfo, lines_of(with(dorinfo_lines, 10, "5")), "",
         "DORINFO3.DEF: line 10 (graphics) is not 0, 1 or 2"},
        {"DORINFO3.DEF: no speed", DropFile::dorinfo, lines_of(with(dorinfo_lines, 5, "BAUD,N,8,1")), "",
         "DORINFO3.DEF: line 5 (speed) is not a number"},
        {"DORINFO3.DEF cut short", DropFile::dorinfo, lines_of(first(dorinfo_lines, 11)), "",
         "DORINFO3.DEF ends before line 12 (minutes left)"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const DropFileRead read = parse_drop_file(c.kind, c.text, 3);
        EXPECT_EQ(read.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(summary(read.visit), c.visit);
        }
    }
}

TEST(DropFileLines, TheNameSaysWhichFormatAndAnythingElseIsTheNodeFolder)
{
    struct Named {
        const char* parameter;
        std::optional<DropFile> kind;
        std::uint16_t node;
    };
    for (const Named& n : std::vector<Named>{{"C:\\PCB", std::nullopt, 0},
                                             {"C:\\PCB\\", std::nullopt, 0},
                                             {"/bbs/node3/door32.sys", DropFile::door32_sys, 0},
                                             {"C:\\NODE3\\DOOR.SYS", DropFile::door_sys, 0},
                                             {"door.sys", DropFile::door_sys, 0},
                                             {"C:PCBOARD.SYS", DropFile::pcboard_sys, 0},
                                             {"/bbs/node12/dorinfo12.def", DropFile::dorinfo, 12},
                                             {"DORINFO1.DEF", DropFile::dorinfo, 1},
                                             {"DORINFO.DEF", std::nullopt, 0},
                                             {"DORINFO0.DEF", std::nullopt, 0},
                                             {"DORINFOX.DEF", std::nullopt, 0},
                                             {"/bbs/door.sys.bak", std::nullopt, 0}}) {
        SCOPED_TRACE(n.parameter);
        std::uint16_t node = 0;
        EXPECT_EQ(drop_file_named(n.parameter, node), n.kind);
        EXPECT_EQ(node, n.node);
    }
}

}  // namespace
