#include "kit/sysop/status_line.h"

#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/pcboard_dat.h"
#include "kit/output/macros.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_file.h"
#include "platform/screen/console.h"
#include "tests/board_images.h"
#include "tests/sysop/sysop_fixture.h"

namespace {

using namespace dorvex;
using kit_test::field;
using sysop_test::row;

constexpr int first_status_row = 24;
constexpr int second_status_row = 25;

// The text padded with blanks to the given width.
std::string padded(std::string text, std::size_t width = 80)
{
    text.resize(width, ' ');
    return text;
}

class StatusLine : public sysop_test::ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        use_caller(kit_test::UserFields{});
        user_name = "JOHN DOE";
        connect_speed_text = "2400";
        pcbsys.set_text(PcbSysRecord::error_corrected, "-1");
        pcbsys.set_text(PcbSysRecord::caller_alarm, "-1");
        security_level = 20;
        conference = 0;
    }

    static void use_caller(const kit_test::UserFields& fields)
    {
        const std::string bytes = kit_test::user_bytes(fields);
        std::copy(bytes.begin(), bytes.end(), caller_record.bytes.begin());
    }
};

TEST_F(StatusLine, NormalDisplayNamesTheCallerTheSwitchesAndTheActivity)
{
    update_status_line(0);
    EXPECT_EQ(row(first_status_row),
              padded(padded(" (2400E) JOHN DOE - " + field("SPRINGFIELD, IL", 24), 59) + "Tavrane 10:00 10:00 "));
    EXPECT_EQ(row(second_status_row),
              padded(padded(" (04-06-92)  #On=42  Sec0=20  Up=3/62k  Dn=17/500k  (A)", 65) + "0 (Home)=Help "));
    // Black on light gray, the sysop flag blinking; column 80 is never written.
    EXPECT_EQ(platform::console_cell(1, first_status_row).attr, 0x70);
    EXPECT_EQ(platform::console_cell(73, first_status_row).attr, 0xF0);
    EXPECT_EQ(platform::console_cell(74, first_status_row).attr, 0x70);
    EXPECT_EQ(platform::console_cell(79, second_status_row).attr, 0x70);
    EXPECT_EQ(platform::console_cell(80, first_status_row).attr, 0x07);
    EXPECT_EQ(platform::console_cell(80, second_status_row).attr, 0x07);
}

TEST_F(StatusLine, SwitchesAndOnNetworkTheNodeNumberInItsOwnColours)
{
    networked = true;
    sysop_test::set_text(node_text, "2");
    pcbsys.set_text(PcbSysRecord::printer, "-1");
    pcbsys.set_text(PcbSysRecord::page_bell, "-1");
    pcbsys.set_text(PcbSysRecord::caller_alarm, " 0");
    pcbsys.set_byte(PcbSysRecord::sysop_flag, 'X');
    update_status_line(0);
    EXPECT_TRUE(row(first_status_row).starts_with("2 (2400E) JOHN DOE"));
    EXPECT_EQ(platform::console_cell(1, first_status_row).attr, 0x0F);
    EXPECT_EQ(platform::console_cell(2, first_status_row).attr, 0x0F);
    EXPECT_EQ(platform::console_cell(3, first_status_row).attr, 0x70);
    EXPECT_EQ(row(first_status_row).substr(66, 13), " 10:00X10:00 ");
    EXPECT_NE(row(second_status_row).find("  (PB)"), std::string::npos);
}

TEST_F(StatusLine, ProgramNameEndsInColumn66WhateverCameBefore)
{
    struct Case {
        const char* name;
        const char* city;
        const char* speed;
    };
    for (const Case c : {Case{"JO", "X", "Local"},
                         Case{"MAXIMILIAN ALEXANDER VON TROTT", "A CITY OF TWENTY-FOUR CH", "14400"}}) {
        SCOPED_TRACE(c.name);
        user_name = c.name;
        connect_speed_text = c.speed;
        kit_test::UserFields fields;
        fields.city = c.city;
        use_caller(fields);
        update_status_line(0);
        const std::string first = row(first_status_row);
        EXPECT_TRUE(first.starts_with(std::string(" (") + c.speed + "E) " + c.name));
        EXPECT_EQ(first.substr(59, 20), "Tavrane 10:00 10:00 ");
    }
}

TEST_F(StatusLine, CallerWithoutSecurityGetsNoStatistics)
{
    security_level = 0;
    update_status_line(0);
    EXPECT_EQ(row(second_status_row), padded(padded("  (A)", 65) + "0 (Home)=Help "));
}

TEST_F(StatusLine, ByteTotalsInWholeKPast32Bits)
{
    const std::pair<double, const char*> cases[] = {
        {1023, "0k"}, {64000, "62k"}, {2147483647, "2097151k"}, {2147483648.0, "2097152k"}, {3.0e9, "2929687k"},
    };
    for (const auto& [bytes, shown] : cases) {
        kit_test::UserFields fields;
        fields.uploads = 3;
        fields.downloads = 17;
        fields.total_uploaded = bytes;
        fields.total_downloaded = bytes;
        use_caller(fields);
        update_status_line(0);
        const std::string second = row(second_status_row);
        EXPECT_NE(second.find(std::string("Up=3/") + shown + "  Dn=17/" + shown + "  "), std::string::npos)
            << bytes << ": " << second;
    }
}

TEST_F(StatusLine, OverlongFiguresStayInTheirRowAndNeverScrollTheScreen)
{
    kit_test::UserFields fields;
    fields.times_on = 65535;
    fields.uploads = 65535;
    fields.downloads = 65535;
    fields.total_uploaded = 2.0e9;
    fields.total_downloaded = 2.0e9;
    use_caller(fields);
    conference = 65535;
    security_level = 65535;
    pcbsys.set_text(PcbSysRecord::printer, "-1");
    pcbsys.set_text(PcbSysRecord::page_bell, "-1");
    platform::console_write("top line");
    update_status_line(0);
    EXPECT_TRUE(row(1).starts_with("top line"));
    const std::string second = row(second_status_row);
    // The flags part went past column 79; the activity overwrites from 66.
    EXPECT_EQ(second, " (04-06-92)  #On=65535  Sec65535=65535  Up=65535/1953125k  Dn=655"
                      "0 (Home)=Help  ");
    EXPECT_EQ(platform::console_cell(80, second_status_row).attr, 0x07);
}

TEST_F(StatusLine, HelpDisplayNamesTheSysopKeys)
{
    update_status_line(1);
    EXPECT_EQ(row(first_status_row),
              padded("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.4"));
    EXPECT_EQ(row(second_status_row),
              "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat  ");
}

TEST_F(StatusLine, CallerDetailsHideThePassword)
{
    kit_test::UserFields fields;
    fields.expiry_date = "930101";
    fields.comment1 = "pays by cheque";
    fields.comment2 = "second comment";
    use_caller(fields);
    update_status_line(3);
    EXPECT_EQ(row(first_status_row), padded("  217-555-0100  /  217-555-0199   E/D: 930101  P/W: ************"));
    EXPECT_EQ(row(second_status_row),
              padded("  C1: " + field("pays by cheque", 30) + "   C2: " + field("second comment", 30)));
    EXPECT_EQ(screen_count("SECRET"), 0);
}

TEST_F(StatusLine, WithTheDisplayOffEveryRedrawBlanksTheScreen)
{
    platform::console_write("what the caller saw");
    pcbsys.set_text(PcbSysRecord::display, " 0");
    for (const int mode : {0, 1, 2}) {
        update_status_line(mode);
        EXPECT_EQ(screen_text(), "\n");
        platform::console_write("more");
    }
}

TEST_F(StatusLine, ConferencesWithOnlyTheMainBoard)
{
    highest_conference = 0;
    for (int press = 0; press < 2; ++press) {
        update_status_line(2);
        EXPECT_EQ(conference_page, 0);
        EXPECT_EQ(row(first_status_row), padded("       M"));
        EXPECT_EQ(row(second_status_row), padded(" Areas:"));
    }
}

TEST_F(StatusLine, PgUpInARowPagesThroughTheConferences)
{
    highest_conference = 150;
    const std::string first_page = "       M.........1.........2.........3.........4.........5.........6.........";
    update_status_line(2);
    EXPECT_EQ(row(first_status_row), padded(first_page));
    update_status_line(2);
    EXPECT_EQ(conference_page, 70);
    // Column 30 of the page is conference 100: its hundreds digit stands in
    // the column before.
    EXPECT_EQ(row(first_status_row), padded("       7.........8.........9........10........11........12........13........."));
    update_status_line(2);
    EXPECT_EQ(conference_page, 140);
    EXPECT_EQ(row(first_status_row), padded("      14........15"));
    update_status_line(2);
    EXPECT_EQ(conference_page, 0);
    EXPECT_EQ(row(first_status_row), padded(first_page));
    // Another display in between starts the pages over.
    update_status_line(2);
    update_status_line(0);
    update_status_line(2);
    EXPECT_EQ(conference_page, 0);
}

TEST_F(StatusLine, TheLastConferenceIsReachedWhenItStartsAPage)
{
    highest_conference = 140;
    for (const std::uint16_t page : {0, 70, 140, 0}) {
        update_status_line(2);
        EXPECT_EQ(conference_page, page);
    }
    update_status_line(2);
    update_status_line(2);
    EXPECT_EQ(row(first_status_row), padded("      14"));
}

TEST_F(StatusLine, AreasMarkTheConferencesTheCallerIsIn)
{
    highest_conference = 150;
    std::vector<std::uint8_t> flags(119 + 5 * 151, 0);
    for (const int n : {0, 3, 71, 150}) {
        flags[119 + 5 * static_cast<std::size_t>(n)] = 0x80;
    }
    flags[119 + 5 * 4] = 0x7F;  // only bit 7 counts
    conference_flags = flags;
    update_status_line(2);
    EXPECT_EQ(row(second_status_row), padded(" Areas: 0  3"));
    update_status_line(2);
    EXPECT_EQ(row(second_status_row), padded(" Areas:  1"));
    update_status_line(2);
    EXPECT_EQ(row(second_status_row), padded(" Areas:           0"));
    conference_flags = {};
}

TEST_F(StatusLine, RedrawKeepsCursorWindowAndColoursOfTheCallersOutput)
{
    caller_window(window_bottom);
    local_gotoxy(10, 5);
    platform::console_set_text_attr(0x1E);
    saved_attribute = 0x4F;  // kept by a colour macro
    for (const int mode : {0, 1, 2, 3}) {
        update_status_line(mode);
        EXPECT_EQ(local_where_x(), 10);
        EXPECT_EQ(local_where_y(), 5);
        EXPECT_EQ(platform::console_text_attr(), 0x1E);
        EXPECT_EQ(saved_attribute, 0x4F);
    }
    // The caller's output scrolls above the rows, never through them.
    const std::string second = row(second_status_row);
    local_gotoxy(1, window_bottom);
    for (int i = 0; i < 30; ++i) {
        write_text(std_output, "line\r\n");
    }
    EXPECT_EQ(row(second_status_row), second);
}

TEST_F(StatusLine, CursorBelowTheCallersAreaComesBackToItsLastRow)
{
    full_window();
    local_gotoxy(7, 25);
    update_status_line(0);
    EXPECT_EQ(platform::console_cursor_column(), 7);
    EXPECT_EQ(platform::console_cursor_row(), 23);
}

TEST_F(StatusLine, OpenMakesRoomAndCloseClearsTheRows)
{
    full_window();
    local_gotoxy(1, 25);
    write_text(std_output, "last words");
    open_status_line();
    EXPECT_EQ(screen_count("last words"), 1);
    EXPECT_EQ(platform::console_cursor_row(), 23);
    EXPECT_TRUE(row(first_status_row).starts_with(" (2400E) JOHN DOE"));
    close_status_line();
    EXPECT_EQ(row(first_status_row), padded(""));
    EXPECT_EQ(row(second_status_row), padded(""));
    EXPECT_EQ(platform::console_cursor_row(), 23);
}

}  // namespace
