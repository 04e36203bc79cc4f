#include "kit/board/pcboard_dat.h"

#include "kit/output/colours.h"
#include "kit/serial/com_port.h"
#include "kit/support/line_reader.h"
#include "platform/screen/console.h"
#include "tests/board/board_test.h"

namespace {

using namespace dorvex;
using kit_test::BoardTest;

class PcboardDat : public BoardTest {};

TEST_F(PcboardDat, EveryLineTheKitUses)
{
    put_pcboard_dat({{2, "ROGER SYSOP"},      {5, "-1"},         {29, "C:\\PCB\\MAIN\\USERS"},
                       {30, "D:\\LOGS\\CALLER"}, {33, "C:\\PCB\\FSEC"}, {41, "C:\\PCB\\NODES"},
                       {47, "C:\\PCB\\BYE"},      {52, "COM2"},      {56, "ATH1"},
                       {57, "-1"},               {61, "Y"},         {71, "-1"},
                       {78, "-1"},               {81, "-1"},        {82, "-1"},
                       {89, "5"},                {90, "-1"},        {91, "3"},
                       {93, "45"},               {94, "Test Board"}, {96, ".ARJ"},
                       {97, "macro one"},        {106, "macro ten"}, {112, "-1"},
                       {113, "02:30"},           {114, "10"},       {116, "-1"},
                       {119, "2"}});
    read_pcboard_dat();
    EXPECT_EQ(heap_text_view(sysop_name), "ROGER SYSOP");
    EXPECT_TRUE(local_graphics);
    EXPECT_EQ(heap_text_view(users_file), "C:\\PCB\\MAIN\\USERS");
    EXPECT_EQ(heap_text_view(caller_log_file), "D:\\LOGS\\CALLER3");  // networked: node 3's own log
    EXPECT_EQ(heap_text_view(file_security_file), "C:\\PCB\\FSEC");
    EXPECT_EQ(heap_text_view(node_status_file), "C:\\PCB\\NODES");
    EXPECT_EQ(heap_text_view(logoff_display_file), "C:\\PCB\\BYE");
    EXPECT_EQ(com_port.port_number, 2);
    EXPECT_EQ(heap_text_view(offhook_command), "ATH1");
    EXPECT_TRUE(com_port.ignore_cts);
    EXPECT_TRUE(hangup_offhook);
    EXPECT_TRUE(char_filter_off);
    EXPECT_TRUE(auto_exit_after_caller);
    EXPECT_TRUE(enforce_expiry);
    EXPECT_TRUE(allow_escape_codes);
    EXPECT_EQ(keyboard_timeout, 5);
    EXPECT_TRUE(networked);
    EXPECT_EQ(heap_text_view(node_text), "3");
    EXPECT_EQ(chat_check_seconds, 45);
    EXPECT_EQ(heap_text_view(board_name), "Test Board");
    EXPECT_EQ(mail_extension, ".ARJ");
    EXPECT_EQ(heap_text_view(sysop_macros[0]), "macro one");
    EXPECT_EQ(heap_text_view(sysop_macros[9]), "macro ten");
    EXPECT_TRUE(event_active);
    EXPECT_EQ(event_time, "02:30");
    EXPECT_EQ(event_margin, 10);
    EXPECT_TRUE(event_keep_limit);
    EXPECT_EQ(printer_port, 2);
    EXPECT_EQ(readbas_buffer, nullptr);  // the file was closed
}

TEST_F(PcboardDat, LineEndsAndShortFiles)
{
    struct Case {
        std::string text;
        bool complete;  // every line the kit uses is present
    };
    const std::map<int, std::string> lines = {{94, "Board"}, {119, "1"}};
    std::string no_final_end = kit_test::pcboard_dat_text(lines, 150, "\r\n");
    no_final_end.resize(no_final_end.size() - 2);
    const Case cases[] = {
        {kit_test::pcboard_dat_text(lines, 150, "\r\n"), true},
        {kit_test::pcboard_dat_text(lines, 150, "\n"), true},
        {no_final_end, true},
        {kit_test::pcboard_dat_text(lines, 119, "\r\n"), true},
        {kit_test::pcboard_dat_text(lines, 60, "\r\n"), false},
    };
    for (const Case& c : cases) {
        restart_units();
        write_file("PCB/PCBOARD.DAT", c.text);
        read_pcboard_dat();
        if (c.complete) {
            EXPECT_EQ(heap_text_view(board_name), "Board");
            EXPECT_EQ(printer_port, 1);
        } else {
            // Lines past the end read as the end-of-file text, numbers as 0.
            EXPECT_EQ(heap_text_view(board_name), readbas_eof);
            EXPECT_EQ(keyboard_timeout, 0);
            EXPECT_FALSE(networked);
            EXPECT_EQ(printer_port, 0);
        }
        EXPECT_EQ(heap_text_view(users_file), "C:\\PCB\\MAIN\\USERS");
    }
}

// Without line 29 no caller's record can be read: the sysop is told which
// line is missing rather than that a file without a name cannot be opened.
TEST_F(PcboardDat, MissingUsersLineSaysWhichLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "C:\\PCB\\PCBOARD.DAT ends before line 29, which names the USERS file"},
        {kit_test::pcboard_dat_text({}, 28, "\r\n"), "C:\\PCB\\PCBOARD.DAT ends before line 29, which names the USERS file"},
        {kit_test::pcboard_dat_text({{29, "  "}}, 150, "\r\n"),
         "Line 29 of C:\\PCB\\PCBOARD.DAT, which names the USERS file, is empty"},
    };
    for (const auto& [text, detail] : cases) {
        restart_units();
        std::filesystem::remove(path_of("$door.err"));
        write_file("PCB/PCBOARD.DAT", text);
        EXPECT_EQ(exit_code_of(read_pcboard_dat), 99);
        EXPECT_EQ(read_file("$door.err").substr(read_file("$door.err").find('\n') + 1),
                  concat(" Error: [108] Can't open: C:\\PCB\\PCBOARD.DAT\r\n ", detail, "\r\n"));
    }
}

TEST_F(PcboardDat, OtherVersionsAreWarnedAbout)
{
    put_pcboard_dat({{1, "*** PCBoard Version 15.0"}});
    read_pcboard_dat();
    EXPECT_EQ(screen_count("Warning: not tested with this version of PCBoard!"), 1);
    put_pcboard_dat();
    read_pcboard_dat();
    EXPECT_EQ(screen_count("Warning: not tested"), 1);
}

TEST_F(PcboardDat, PortLine)
{
    const std::pair<std::string, std::uint16_t> cases[] = {
        {"COM1", 1}, {"COM2", 2}, {"NONE", 0}, {"  COM3  # the modem", 3}, {"COM", 0}, {"", 0}};
    for (const auto& [line, port] : cases) {
        put_pcboard_dat({{52, line}});
        read_pcboard_dat();
        EXPECT_EQ(com_port.port_number, port) << line;
    }
}

TEST_F(PcboardDat, DefaultColourReachesTheLocalScreenAtOnce)
{
    put_pcboard_dat({{111, "1"}, {110, "37"}});
    read_pcboard_dat();
    EXPECT_EQ(colour_table[0], "0;1;37");
    EXPECT_EQ(platform::console_text_attr(), 0x0F);
    graphics_mode = true;
    EXPECT_EQ(colour_of(0), "\x1b[0;1;37m");
}

TEST_F(PcboardDat, MissingFileIsOpenError108)
{
    EXPECT_EQ(exit_code_of(read_pcboard_dat), 99);
    EXPECT_NE(read_file("$door.err").find("Error: [108] Can't open: C:\\PCB\\PCBOARD.DAT"), std::string::npos);
}

}  // namespace
