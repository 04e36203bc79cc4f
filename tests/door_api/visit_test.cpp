#include "kit/door/visit.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/door/record_file.h"
#include "kit/door/speech.h"
#include "kit/lifecycle/door_main.h"
#include "platform/host/clock.h"
#include "platform/dos/dos_files.h"
#include "platform/host/environment.h"
#include "tests/board/board_test.h"
#include "tests/board/drop_file_lines.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;
using kit_test::PcbSysFields;
using kit_test::UserFields;

// A remote caller on node 3 of a networked board, JOHN DOE at security 20
// with pages of 23 lines, an hour allowed from 10:00, and now 10:05.
class Visits : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat({{90, "-1"}, {91, "3"}});
        put_users({UserFields{.name = "SYSOP"}, UserFields{}});
        write_file("PCB/MAIN/CALLER3", "");
        write_file("PCB/MAIN/CALLER", "");
        write_file("KAYSTASH.CNF", "BIOS\r\n");
        platform::set_test_clock({.year = 1992, .month = 4, .day = 7, .hour = 10, .minute = 5});
    }
    void remote_caller(const PcbSysFields& fields = {}) const
    {
        put_pcbsys(fields);
        simulate_caller_on_com1();
    }
    [[nodiscard]] std::string log() const { return read_file("PCB/MAIN/CALLER3"); }
};

TEST_F(Visits, TheVisitIsTheCallerAsPcboardHandedThemOver)
{
    remote_caller();
    Visit seen;
    EXPECT_EQ(run_visit("Hello", [&seen] { seen = visit(); }), 0);
    EXPECT_EQ(seen.name, "JOHN DOE");
    EXPECT_EQ(seen.first_name, "JOHN");
    EXPECT_EQ(seen.alias, "JOHN DOE");
    EXPECT_EQ(seen.security, 20);
    EXPECT_EQ(seen.minutes_used, 5);
    EXPECT_EQ(seen.minutes_left, 55);
    EXPECT_EQ(seen.node, 3);
    EXPECT_FALSE(seen.local);
    EXPECT_TRUE(seen.graphics);
    EXPECT_EQ(seen.page_length, 23);
    // Nobody reported the caller's terminal.
    EXPECT_EQ(seen.terminal, "unknown");
    EXPECT_EQ(seen.columns, 0);
    EXPECT_EQ(seen.rows, 0);
    EXPECT_EQ(program_name, "Hello");
    EXPECT_NE(read_file("PCB/PCBOARD.SYS").find("JOHN DOE"), std::string::npos);  // closed: written back
}

// However the door's routine ends (it returns, or a question found the
// caller gone), the visit closes as the kit closes every visit.
TEST_F(Visits, TheVisitClosesHoweverTheDoorEnds)
{
    struct Case {
        const char* name;
        void (*door)();
        bool logged_off;  // the caller was lost: the door logged them off itself
    };
    const Case cases[] = {
        {"returns", [] { say("bye"); }, false},
        {"caller gone", [] {
             disconnect_caller = true;
             throw CallerGone{};
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_units();
        remote_caller();
        EXPECT_EQ(run_visit("Hello", c.door), 0);
        // A lost caller is logged off by the door, and PCBoard finds no
        // caller in PCBOARD.SYS; otherwise PCBoard takes the caller back.
        EXPECT_EQ(log().find("JOHN DOE Off") != std::string::npos, c.logged_off) << log();
        EXPECT_EQ(read_file("PCB/PCBOARD.SYS").find("JOHN DOE") == std::string::npos, c.logged_off);
    }
}

TEST_F(Visits, ALocalVisitIsLoggedUnderTheDoorsName)
{
    start_with({"HELLO.CNF", "C:\\PCB", "LOCAL"});
    put_pcboard_dat();
    EXPECT_EQ(run_visit("Hello", [] {
                  EXPECT_TRUE(visit().local);
                  EXPECT_EQ(visit().name, "SYSOP");
              }),
              0);
    const std::string text = read_file("PCB/MAIN/CALLER");
    EXPECT_NE(text.find(" SYSOP (Local) Hello"), std::string::npos) << text;
    EXPECT_EQ(text.find("HELLO"), std::string::npos) << text;  // not the configuration file's name
}

// A door on the API that needs the caller's USERS record asks for it at its
// start: under a drop file that names no record the start ends, before the
// door runs, with the line that says what is missing; a drop file that
// names one gives the door the caller's record.
TEST_F(Visits, ADoorThatNeedsTheUsersRecordAsksForItAtItsStart)
{
    struct Case {
        const char* what;
        const char* drop_file;
        std::string lines;
        bool needs_record;
        int exit_code;
        const char* error;  // in $door.err; nullptr: the door ran
    };
    const std::string dorinfo = kit_test::lines_of(kit_test::with(kit_test::dorinfo_lines, 4, "COM0"));
    const Case cases[] = {
        {"DORINFO, the record needed", "DORINFO1.DEF", dorinfo, true, 99,
         "This door needs the caller's USERS record: DORINFO gives none, DOOR.SYS and DOOR32.SYS do"},
        {"DORINFO, no record needed", "DORINFO1.DEF", dorinfo, false, 0, nullptr},
        {"DOOR.SYS naming record 2, the record needed", "DOOR.SYS",
         kit_test::lines_of(kit_test::with(kit_test::door_sys_lines(), 1, "COM0:")), true, 0, nullptr},
    };
    platform::set_test_env("PCBDAT", "C:\\PCB\\PCBOARD.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(std::string("NODE3/") + c.drop_file, c.lines);
        start_with({"NONE", std::string("C:\\NODE3\\") + c.drop_file});
        bool ran = false;
        bool record_read = false;
        const int code = run_visit(
            "Hello",
            [&] {
                ran = true;
                record_read = users_record_read;
            },
            StartOptions{.users_record_required = c.needs_record});
        EXPECT_EQ(code, c.exit_code);
        EXPECT_EQ(ran, c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_NE(read_file("$door.err").find(c.error), std::string::npos) << read_file("$door.err");
        } else {
            EXPECT_EQ(record_read, std::string_view(c.drop_file) == "DOOR.SYS");
        }
        std::filesystem::remove(path_of("$door.err"));
        std::filesystem::remove(path_of(std::string("NODE3/") + c.drop_file));
    }
}

// A door file's failure nobody catches ends the visit as the kit's own
// run-time errors do: exit 99, the file and the cause for the sysop.
TEST_F(Visits, AnUncaughtFileFailureIsTheRuntimeError)
{
    remote_caller();
    struct Voter : ByteImage<8> {};
    const int code = run_visit("Hello", [] {
        RecordFile<Voter> file("VOTES.DAT");
        platform::inject_dos_error(platform::DosCall::write, platform::dos_error_access_denied, 1, "VOTES");
        (void)file.append(Voter{});
    });
    EXPECT_EQ(code, 99);
    const std::string errors = read_file("$door.err");
    EXPECT_NE(errors.find("Runtime error: 101 PC="), std::string::npos) << errors;
    EXPECT_NE(errors.find("VOTES.DAT: ACCESS DENIED"), std::string::npos) << errors;
}

}  // namespace
