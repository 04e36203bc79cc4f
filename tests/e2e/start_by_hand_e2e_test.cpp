// What reaches whoever started the door: the bell on the sysop's terminal,
// and the reason for a fatal start when there is no terminal to show it.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/e2e/door_fixture.h"

namespace {

using e2e_test::Door;
using e2e_test::DoorOptions;
using e2e_test::DoorProcess;

// A line typed past its 255 characters rings the bell: the caller always
// hears it, the sysop's terminal only while the caller alarm is on.
TEST_F(Door, TheBellReachesTheSysopOnlyWithTheCallerAlarmOn)
{
    for (const bool alarm : {true, false}) {
        SCOPED_TRACE(alarm ? "caller alarm on" : "caller alarm off");
        caller.caller_alarm = alarm ? "-1" : " 0";
        write_board();
        DoorOptions o = options();
        o.sysop_terminal = true;
        DoorProcess door(o);
        ASSERT_TRUE(door.wait_for("Command? ")) << door.received();
        ASSERT_TRUE(door.wait_for_sysop("Command? "));
        const std::size_t caller_seen = door.received().size();
        const std::size_t sysop_seen = door.sysop_received().size();
        door.type(std::string(256, 'X'));
        door.type("X");  // the line is full: BEL, then the echo's rubout
        ASSERT_TRUE(door.wait_for("\a\x18\b \b")) << "the caller hears it";
        // The sysop's screen draws the 256th X before the bell can follow.
        door.wait_for_sysop("\x01never", 500);
        const std::string sysop = door.sysop_received().substr(sysop_seen);
        EXPECT_NE(door.received().find('\a', caller_seen), std::string::npos);
        EXPECT_EQ(sysop.find('\a') != std::string::npos, alarm);
    }
}

}  // namespace
