// The door's start: the command line, local mode, the configuration file's
// driver choice, and what reaches the serial port afterwards.
#include "kit/input/visit_limits.h"
#include "kit/lifecycle/startup.h"

#include <string>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/time_limits.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "platform/host/clock.h"
#include "platform/line/uart.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;
using kit_test::PcbSysFields;
using kit_test::UserFields;

struct StartCase {
    const char* name;
    std::vector<std::string> parameters;
    const char* config_line;  // the first line of the configuration file; none: no file
    const char* config_file = "KAYSTASH.CNF";
    const char* connect_speed = "2400 ";
    const char* board_dir = "PCB";  // where PCBOARD.SYS and PCBOARD.DAT lie
    // What start-up made of it.
    bool local_mode = false;
    char door_mode = '-';
    bool nonstop = false;
    const char* system_dir = "C:\\PCB";
    bool uart_driver = false;
    bool port_used = true;
    bool time_enforced = true;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class Startup : public BoardTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(Startup, CommandLineAndConfigurationChooseTheMode)
{
    const StartCase& c = GetParam();
    start_with(c.parameters);
    const std::string dir = c.board_dir;
    const std::string prefix = dir.empty() ? "" : dir + "/";
    write_file(prefix + "PCBOARD.DAT", kit_test::pcboard_dat_text({}));
    put_users({UserFields{.name = "SYSOP"}, UserFields{}});
    write_file(prefix + "PCBOARD.SYS", kit_test::pcbsys_bytes(PcbSysFields{.connect_speed = c.connect_speed}));
    if (c.config_line != nullptr) {
        write_file(c.config_file, std::string(c.config_line) + "\r\n");
    }
    platform::set_test_clock({.year = 1992, .month = 4, .day = 7, .hour = 10, .minute = 5});
    simulate_caller_on_com1();
    local_login = true;  // as the units start it; PCBOARD.SYS decides unless in local mode

    ASSERT_EQ(exit_code_of(kit_start), -1) << read_file("$door.err");
    EXPECT_EQ(local_mode, c.local_mode);
    EXPECT_EQ(door_mode, c.door_mode);
    EXPECT_EQ(nonstop_mode, c.nonstop);
    EXPECT_EQ(system_dir, c.system_dir);
    EXPECT_EQ(pcbsys_path, std::string(c.system_dir) + "\\PCBOARD.SYS");
    EXPECT_EQ(!com_port.use_bios_driver, c.uart_driver);
    EXPECT_EQ(com_port.port_number != 0, c.port_used);
    // The interrupt driver programs the chip's interrupts; the BIOS leaves them.
    EXPECT_EQ(platform::sim_registers().ier, c.uart_driver ? 0x03 : 0x00);

    // Output reaches the port only when one is used; the screen always.
    show_line("hello there");
    com_flush();
    EXPECT_EQ(platform::sim_take_sent().find("hello there") != std::string::npos, c.port_used);
    EXPECT_EQ(screen_count("hello there"), 1);

    // An hour and a half later the hour allowed is up.
    platform::set_test_clock({.year = 1992, .month = 4, .day = 7, .hour = 11, .minute = 35});
    check_time_exceeded();
    EXPECT_EQ(disconnect_caller, c.time_enforced);
}

const std::vector<std::string> on_node = {"KAYSTASH.CNF", "C:\\PCB"};

const StartCase start_cases[] = {
    {.name = "BiosFirstLine", .parameters = on_node, .config_line = "BIOS"},
    {.name = "HardwareFirstLine", .parameters = on_node, .config_line = "HARDWARE", .uart_driver = true},
    {.name = "InterruptFirstLine", .parameters = on_node, .config_line = "INTERRUPT", .uart_driver = true},
    {.name = "LowerCaseHardware", .parameters = on_node, .config_line = "hardware", .uart_driver = true},
    {.name = "LowerCaseInterrupt", .parameters = on_node, .config_line = "interrupt com2", .uart_driver = true},
    {.name = "EmptyFirstLine", .parameters = on_node, .config_line = ""},
    {.name = "NoneOpensNoFile", .parameters = {"NONE", "C:\\PCB"}, .config_line = nullptr},
    {.name = "NoneReadsNoFileOfThatName",
     .parameters = {"NONE", "C:\\PCB"},
     .config_line = "INTERRUPT",
     .config_file = "NONE"},
    {.name = "LocalLoginUsesNoPortWhateverTheFirstLine",
     .parameters = on_node,
     .config_line = "INTERRUPT",
     .connect_speed = "Local",
     .port_used = false},
    {.name = "LowerCaseLocalIsADoorMode",
     .parameters = {"KAYSTASH.CNF", "C:\\PCB", "local"},
     .config_line = "BIOS",
     .door_mode = 'l',
     .time_enforced = false},
    {.name = "NonStopGuestMode",
     .parameters = {"KAYSTASH.CNF", "C:\\PCB", "NG"},
     .config_line = "BIOS",
     .door_mode = 'N',
     .nonstop = true},
    {.name = "TwoParametersEndingInLocal",
     .parameters = {"KAYSTASH.CNF", "LOCAL"},
     .config_line = nullptr,
     .connect_speed = "Local",
     .board_dir = "LOCAL",
     .local_mode = true,
     .door_mode = 'K',
     .system_dir = "LOCAL",
     .port_used = false,
     .time_enforced = false},
    {.name = "DriveRootIsCutToTheDrive",
     .parameters = {"KAYSTASH.CNF", "C:\\"},
     .config_line = "BIOS",
     .board_dir = "",
     .system_dir = "C:"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Startup, ::testing::ValuesIn(start_cases),
                         [](const ::testing::TestParamInfo<StartCase>& param) { return param.param.name; });

}  // namespace
