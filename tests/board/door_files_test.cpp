#include "kit/board/door_files.h"

#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/util/mbf.h"
#include "platform/host/environment.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;

class DoorFiles : public BoardTest {};

TEST_F(DoorFiles, KBytesLeftToday)
{
    struct Case {
        std::int16_t allowed;
        std::uint16_t credit;
        double bytes_today;
        std::uint16_t left;
    };
    const Case cases[] = {
        {100, 50, 40 * 1024, 110},
        {100, 50, 40 * 1024 + 1000, 109},
        {32767, 0, 9e8, 32767},  // unlimited: today's bytes are not counted
        {100, 0, 500 * 1024, 0},
        {32000, 65535, 0, 65535},
    };
    for (const Case& c : cases) {
        pcbsys.set_int16(PcbSysRecord::kbytes_allowed, c.allowed);
        set_kbyte_credit(c.credit);
        const MbfDouble today = mbf_double_from(c.bytes_today);
        std::copy(today.begin(), today.end(), caller_record.bytes.begin() + 115);
        EXPECT_EQ(kbytes_left(), c.left) << c.allowed << " " << c.credit;
    }
}

TEST_F(DoorFiles, DebugFileName)
{
    put_pcboard_dat({{90, "-1"}, {91, "3"}});
    read_pcboard_dat();
    build_door_file_names();
    EXPECT_EQ(debug_file_name, "DEBUG3.OUT");
    platform::set_test_env("CAPFILE", "C:\\LOGS\\CAPTURE.TXT");
    build_door_file_names();
    EXPECT_EQ(debug_file_name, "C:\\LOGS\\CAPTURE.TXT");
    restart_units();
    put_pcboard_dat();
    read_pcboard_dat();
    platform::unset_test_env("CAPFILE");
    build_door_file_names();
    EXPECT_EQ(debug_file_name, "DEBUG.OUT");
}

TEST_F(DoorFiles, ExchangeFileNames)
{
    put_pcboard_dat({{96, ".ARJ"}});
    read_pcboard_dat();
    caller_record.set_byte(UserRecord::mail_number, 12);
    build_door_file_names();
    EXPECT_EQ(scratch_file_name, "12.ARJ");
    EXPECT_EQ(mail_file_name, "12.ARJ");
    EXPECT_EQ(door_res_path, "\\$DOOR.RES");
}

TEST_F(DoorFiles, DoorCmdBecomesTypedAheadCommands)
{
    write_file("PCB/$DOOR.CMD", "D;50\r\nW;20\r\n");
    read_door_cmd();
    EXPECT_EQ(stacked_commands, "D;50");
    EXPECT_FALSE(file_exists("PCB/$DOOR.CMD"));

    write_file("PCB/$DOOR.CMD", "");
    stacked_commands = "left over";
    read_door_cmd();
    EXPECT_EQ(stacked_commands, "");  // an empty file leaves no commands, not an end-of-file mark
}

}  // namespace
