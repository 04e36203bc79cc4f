// Start-up under another host's drop file, on a board with PCBoard's USERS
// file and PCBOARD.DAT in C:\PCB and the drop file in C:\NODE3: what the
// visit holds, what is written back (only a USERS record read), and the
// one line that ends a start which cannot go on.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/display_settings.h"
#include "kit/board/drop_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/startup.h"
#include "kit/serial/caller_terminal.h"
#include "kit/serial/com_port.h"
#include "kit/util/heap_text.h"
#include "platform/host/environment.h"
#include "platform/testing/far_side.h"
#include "tests/board/board_test.h"
#include "tests/board/drop_file_lines.h"

namespace {

using namespace dorvex;
using kit_test::door32_lines;
using kit_test::door_sys_lines;
using kit_test::dorinfo_lines;
using kit_test::lines_of;
using kit_test::UserFields;
using kit_test::with;

class DropFileStart : public kit_test::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        put_pcboard_dat({{52, "NONE"}});
        put_users({UserFields{.name = "SYSOP"}, UserFields{.name = "JOHN DOE", .page_length = 0, .kbyte_credit = 250}});
    }

    // Starts the kit on the drop file given (the second parameter), as a
    // door that needs the USERS record or one that does not.
    static int start(const std::string& second, bool needs_users_record = false)
    {
        start_with({"NONE", second});
        users_record_required = needs_users_record;
        return exit_code_of(kit_start);
    }

    [[nodiscard]] std::string users() const { return read_file("PCB/MAIN/USERS"); }
};

TEST_F(DropFileStart, DoorSysWithPcbdatReadsTheCallersUsersRecordAndWritesOnlyIt)
{
    write_file("NODE3/door.sys", lines_of(with(door_sys_lines(), 1, "COM0:")));
    const std::string door_sys = read_file("NODE3/door.sys");
    platform::set_test_env("PCBDAT", "C:\\PCB\\PCBOARD.DAT");
    ASSERT_EQ(start("C:\\NODE3\\DOOR.SYS", true), -1) << read_file("$door.err");

    EXPECT_EQ(drop_file, DropFile::door_sys);
    EXPECT_EQ(system_dir, "C:\\NODE3");
    EXPECT_EQ(user_name, "John Doe");
    EXPECT_EQ(user_alias, "Johnny");
    EXPECT_EQ(first_name, "John");
    EXPECT_TRUE(local_login);
    EXPECT_TRUE(graphics_mode);
    EXPECT_EQ(time_left(), 60);
    EXPECT_TRUE(users_record_read);
    EXPECT_EQ(kbyte_credit(), 250);                  // the USERS record's,
    EXPECT_EQ(heap_text_view(node_text), "4");       // the drop file's node over PCBOARD.DAT's,
    EXPECT_EQ(heap_text_view(sysop_name), "SYSOP");  // and PCBOARD.DAT's settings
    EXPECT_EQ(caller_page_length(), 23);             // USERS has 0, and nobody said more

    set_kbyte_credit(200);
    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_EQ(users().substr(400 + 396, 2), std::string("\xC8\x00", 2));
    EXPECT_EQ(read_file("NODE3/door.sys"), door_sys);  // never written
    EXPECT_FALSE(file_exists("NODE3/PCBOARD.SYS"));
    EXPECT_FALSE(file_exists("NODE3/PCBOARD.$$$"));
}

TEST_F(DropFileStart, Door32SysAloneGivesADoorTheVisitAndWritesNothing)
{
    write_file("NODE3/door32.sys", lines_of(with(door32_lines, 1, "0")));  // local: the test plays no caller
    const std::string users_before = users();
    // A host path, as a Linux host passes it, in another case than the file's.
    ASSERT_EQ(start((board / "node3/DOOR32.SYS").string()), -1) << read_file("$door.err");

    EXPECT_EQ(drop_file_path, "C:\\NODE3\\door32.sys");
    EXPECT_EQ(user_name, "John Doe");
    EXPECT_EQ(security_level, 20);
    EXPECT_FALSE(users_record_read);
    EXPECT_TRUE(heap_text_view(users_file).empty());  // no PCBDAT: PCBOARD.DAT is not read,
    EXPECT_EQ(keyboard_timeout, 5);                   // and an idle caller goes after 5 minutes
    EXPECT_EQ(caller_terminal().type, "ansi");
    EXPECT_EQ(page_length(), 23);
    set_drop_file_terminal(CallerTerminal{.type = "ansi", .columns = 132, .rows = 50});
    EXPECT_EQ(page_length(), 49);  // the caller's window decides the "More:" page

    // After a DOS command the visit in memory stands: the file is not read again.
    write_file("NODE3/door32.sys", "damaged");
    load_caller();
    read_user_record();
    EXPECT_EQ(user_name, "John Doe");

    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_EQ(users(), users_before);
    EXPECT_FALSE(file_exists("NODE3/PCBOARD.SYS"));
}

TEST_F(DropFileStart, Door32SysHandleIsTheLineAndItsNodeTheNode)
{
    const std::optional<platform::testing::DescriptorPair> socket = platform::testing::open_socket_pair();
    ASSERT_TRUE(socket.has_value());
    write_file("NODE3/DOOR32.SYS", lines_of(with(door32_lines, 2, std::to_string(socket->near_end))));
    start_with({"NONE", "C:\\NODE3\\DOOR32.SYS"});
    find_drop_file();
    load_caller();
    read_pcboard_dat();
    take_drop_file_line();
    EXPECT_FALSE(local_login);
    EXPECT_EQ(connect_speed_text, "38400");
    EXPECT_EQ(com_port.port_number, 1);  // the handle serves COM1's address
    EXPECT_EQ(heap_text_view(node_text), "3");
    platform::testing::close_descriptor(socket->near_end);
    platform::testing::close_descriptor(socket->far_end);
}

TEST_F(DropFileStart, PcboardSysNamedDirectlyIsPcboardsVisitWrittenBack)
{
    put_pcbsys(kit_test::PcbSysFields{});
    ASSERT_EQ(start("C:\\PCB\\pcboard.sys"), -1) << read_file("$door.err");
    EXPECT_EQ(drop_file, DropFile::pcboard_sys);
    EXPECT_EQ(system_dir, "C:\\PCB");
    EXPECT_EQ(user_name, "JOHN DOE");
    EXPECT_EQ(heap_text_view(users_file), "C:\\PCB\\MAIN\\USERS");
    EXPECT_EQ(exit_code_of(kit_close), 0);
    EXPECT_EQ(read_file("PCB/PCBOARD.SYS").size(), 144U);
}

TEST_F(DropFileStart, WhatCannotStartEndsWithOneLineThatSaysWhy)
{
    const std::optional<platform::testing::DescriptorPair> socket = platform::testing::open_socket_pair();
    ASSERT_TRUE(socket.has_value());
    const int closed = socket->near_end;
    platform::testing::close_descriptor(socket->near_end);
    platform::testing::close_descriptor(socket->far_end);
    struct Fault {
        const char* file;
        std::string text;
        const char* pcbdat;
        const char* error;
    };
    const std::vector<Fault> faults = {
        {"NODE3/DOOR32.SYS", lines_of(with(door32_lines, 2, std::to_string(closed))), nullptr,
         "Error: DOOR32.SYS: line 2 (handle) is no open descriptor of this door"},
        {"NODE3/DOOR.SYS", lines_of(door_sys_lines(12)), nullptr, "Error: DOOR.SYS ends before line 13 (data phone)"},
        {"NODE3/DOOR.SYS", lines_of(door_sys_lines()), nullptr,
         "Error: This door needs PCBoard's USERS file: set PCBDAT to the path of PCBOARD.DAT"},
        {"NODE3/DOOR.SYS", lines_of(door_sys_lines(25)), "C:\\PCB\\PCBOARD.DAT",
         "Error: This door needs the caller's USERS record: the drop file names none"},
        {"NODE3/DORINFO1.DEF", lines_of(with(dorinfo_lines, 4, "COM0")), "C:\\PCB\\PCBOARD.DAT",
         "Error: This door needs the caller's USERS record: DORINFO gives none, DOOR.SYS and DOOR32.SYS do"},
        {"NODE3/DOOR.SYS", lines_of(door_sys_lines()), "/nowhere/PCBOARD.DAT", "Error: [108] Can't open: "},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.error);
        write_file(f.file, f.text);
        platform::unset_test_env("PCBDAT");
        if (f.pcbdat != nullptr) {
            platform::set_test_env("PCBDAT", f.pcbdat);
        }
        const std::string users_before = users();
        EXPECT_EQ(start(std::string("C:\\") + f.file, true), 99);
        const std::string err = read_file("$door.err");
        EXPECT_NE(err.find(f.error), std::string::npos) << err;
        EXPECT_EQ(users(), users_before);
        std::filesystem::remove(path_of("$door.err"));
        std::filesystem::remove(path_of(f.file));
    }
}

}  // namespace
