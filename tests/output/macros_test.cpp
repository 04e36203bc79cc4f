#include "kit/output/macros.h"

#include <array>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/local_screen.h"
#include "kit/util/heap_text.h"
#include "kit/util/mbf.h"
#include "platform/screen/console.h"
#include "tests/kit_test.h"

namespace {

using namespace dorvex;
using kit_test::KitTest;

std::string expanded(std::string_view text)
{
    BoundedString<255> work = text;
    expand_macros(work);
    return work.str();
}

class Macros : public KitTest {};

TEST_F(Macros, ColourNamesFollowTheCallersGraphics)
{
    graphics_mode = true;
    EXPECT_EQ(expanded("$RED$Hello"), "\x1b[0;1;31mHello");
    EXPECT_EQ(expanded("$GRAY$x$WHITE$"), "\x1b[0mx\x1b[0;1;37m");
    graphics_mode = false;
    EXPECT_EQ(expanded("$GREEN$Done"), "Done");
    EXPECT_EQ(last_colour, "");
}

TEST_F(Macros, SlotsAndCountsAreGrouped)
{
    macro_param5 = 12345;
    macro_param6 = 7;
    macro_param7 = -1234567;
    macro_param8 = mbf_single_from(2500.5);
    EXPECT_EQ(expanded("$5W$/$6W$/$7L$/$8S$"), "12,345/7/-1,234,567/2,501");
    pcbsys.set_int16(PcbSysRecord::kbytes_allowed, 32767);
    EXPECT_EQ(expanded("@BYTELIMIT@ @BYTESLEFT@"), "Unlimited Unlimited");
    pcbsys.set_int16(PcbSysRecord::kbytes_allowed, 1024);
    EXPECT_EQ(expanded("@BYTELIMIT@"), "1,024k");
}

TEST_F(Macros, FactsAboutTheCaller)
{
    caller_record.set_text(UserRecord::expiry_date, "921231");
    caller_record.set_text(UserRecord::last_date_on, "920406");
    caller_record.set_text(UserRecord::city, "SPRINGFIELD");
    const MbfDouble downloaded = mbf_double_from(2048.0 * 1024);
    std::copy(downloaded.begin(), downloaded.end(), caller_record.bytes.begin() + UserRecord::total_downloaded.offset);
    user_name = "JOHN DOE";
    first_name = "JOHN";
    EXPECT_EQ(expanded("@EXPDATE@ @LASTDATEON@ @CITY@."), "12-31-92 04-06-92 SPRINGFIELD.");
    EXPECT_EQ(expanded("@DLBYTES@ $FIRST$ @USER@ $YES$/$NO$"), "2,048k JOHN JOHN DOE YES/NO");
    EXPECT_EQ(expanded("@SYSDATE@ @SYSTIME@"), "04-07-92 10:00");
}

// Each value token against the field or kit value it shows, so that a token
// wired to a neighbour's value shows up.
TEST_F(Macros, EveryValueTokenShowsItsOwnValue)
{
    const auto put_double = [](MbfDoubleField f, double value) {
        const MbfDouble d = mbf_double_from(value);
        std::copy(d.begin(), d.end(), caller_record.bytes.begin() + f.offset);
    };
    pcbsys.set_text(PcbSysRecord::connect_speed, "9600 ");
    pcbsys.set_text(PcbSysRecord::dte_speed, "38400");
    pcbsys.set_int16(PcbSysRecord::minutes_left, 1234);
    pcbsys.set_int16(PcbSysRecord::time_allowed, 90);
    caller_record.set_byte(UserRecord::conf_byte, 7);
    caller_record.set_int16(UserRecord::downloads, 4321);
    caller_record.set_int16(UserRecord::uploads, 12);
    caller_record.set_int16(UserRecord::times_on, 1500);
    caller_record.set_text(UserRecord::last_time_on, "09:15");
    put_double(UserRecord::bytes_today, 3.0 * 1024);
    put_double(UserRecord::total_uploaded, 5000.0 * 1024);
    const MbfSingle count = mbf_single_from(4567);
    std::copy(count.begin(), count.end(), message_header.begin() + 8);
    com_port.port_number = 2;
    conference = 3;
    macro_param2 = "two";
    last_message_number = 98765;
    conference_name = "MAIN";
    event_time = "23:30";
    door_res_path = "C:\\PCB\\$DOOR.RES";
    system_dir = "C:\\PCB";
    scratch_file_name = "C:\\PCB\\SCRATCH.1";
    mail_file_name = "C:\\PCB\\MAIL.1";
    door_directory = "C:\\DOORS\\BANK";
    graphics_mode = true;
    colour_table[0] = "0;37";
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"$2$", "two"},
        {"$C$ @BPS@ $B$", "9600 9600 38400"},
        {"$N$", "2"},
        {"$R$", "C:\\PCB\\$DOOR.RES"},
        {"$@$", "@C:\\PCB\\$DOOR.NAM"},
        {"$SCRATCH$ $MAIL$", "SCRATCH.1 MAIL.1"},
        {"$CONF$ $CONFNUM$", "7 3"},
        {"$TIME$ @TIMELEFT@ @TIMELIMIT@", "1,234 1,234 90"},
        {"@DAYBYTES@ @UPBYTES@", "3k 5,000k"},
        {"@DLFILES@ @UPFILES@ @NUMTIMESON@", "4,321 12 1,500"},
        {"@INCONF@ @LASTTIMEON@ @EVENT@", "MAIN 09:15 23:30"},
        {"@NUMCALLS@", "-1"},  // no message file
        {"$LASTMSGNO$ $MSGCOUNT$", "98,765 4,567"},
        {"$PLAY$", "C:\\DOORS\\BANK"},
        {"$YELLOW$$BLUE$$MAGENTA$$CYAN$", "\x1b[0;1;33m\x1b[0;1;34m\x1b[0;1;35m\x1b[0;1;36m"},
        {"$DEFAULT$", "\x1b[0;37m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expanded(c.text), c.shown) << c.text;
    }
}

TEST_F(Macros, ElevenTokensNeedARestart)
{
    user_name = "ANN";
    std::string text;
    for (int i = 0; i < 11; ++i) {
        text += "$NAME$ ";
    }
    std::string expected;
    for (int i = 0; i < 11; ++i) {
        expected += "ANN ";
    }
    EXPECT_EQ(expanded(text), expected);
}

// A caller chooses their name, city and phone numbers, and types what the
// slots show: whatever tokens those hold are shown as written and do
// nothing, while the same tokens in the kit's own text still work.
TEST_F(Macros, ACallersValuesAreNeverReadAsTokens)
{
    graphics_mode = true;
    caller_record.set_byte(UserRecord::page_length, 23);
    std::array<std::uint8_t, 119 + 5 * 6> flags{};
    flags[119 + 5 * 3] = 0x80;
    conference_flags = flags;
    highest_conference = 5;
    // Each at the most its field holds.
    const std::string payload = "@WAIT@@X4F$2$@CLS@@BEEP@$NONSTOP$@MORE@$RED$";
    struct Case {
        const char* token;
        std::size_t room;
        void (*set)(const std::string& value);
    };
    const Case cases[] = {
        {"$NAME$", 30, [](const std::string& v) { user_name = v; }},
        {"@USER@", 30, [](const std::string& v) { user_name = v; }},
        {"$FIRST$", 20, [](const std::string& v) { first_name = v; }},
        {"@FIRST@", 20, [](const std::string& v) { first_name = v; }},
        {"@CITY@", 24,
         [](const std::string& v) { caller_record.set_text(UserRecord::city, kit_test::field(v, 24)); }},
        {"@DATAPHONE@", 13,
         [](const std::string& v) { caller_record.set_text(UserRecord::data_phone, kit_test::field(v, 13)); }},
        {"@HOMEPHONE@", 13,
         [](const std::string& v) { caller_record.set_text(UserRecord::home_phone, kit_test::field(v, 13)); }},
        {"$2$", 128, [](const std::string& v) { macro_param2 = v; }},
        {"$3$", 128, [](const std::string& v) { macro_param3 = v; }},
        {"$4$", 128, [](const std::string& v) { macro_param4 = v; }},
    };
    static int waits = 0;
    wait_macro_hook = [] { ++waits; };
    macro_param2 = "two";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const std::string value = payload.substr(0, c.room);
        c.set(value);
        if (std::string_view(c.token) != "$2$") {
            macro_param2 = "two";
        }
        line_count = 3;
        const int bells = platform::console_bell_count();
        EXPECT_EQ(expanded(std::string("[") + c.token + "]$RED$"), "[" + value + "]\x1b[0;1;31m");
        EXPECT_EQ(line_count, 3);  // no @CLS@, $NONSTOP$ or @MORE@
        EXPECT_EQ(platform::console_bell_count(), bells);
        EXPECT_EQ(waits, 0);
        // Nor is a value read as the number or the code behind a token
        // (the slots come after both).
        if (c.token[0] == '$' && c.token[2] == '$') {
            continue;
        }
        c.set("12F");
        EXPECT_EQ(expanded(std::string("$IFMEMBER-") + c.token + " @X" + c.token), "NO 12F @x12F");
        c.set("3$");
        EXPECT_EQ(expanded(std::string("$IFMEMBER-") + c.token), "NO 3$");
        // Nor does one join the text around it into a token.
        c.set("$RE");
        EXPECT_EQ(expanded(std::string(c.token) + "D$!"), "$RED$!");
    }
    user_name = "$NAME$$NAME$";
    EXPECT_EQ(expanded("$NAME$ and @USER@"), "$NAME$$NAME$ and $NAME$$NAME$");
    EXPECT_EQ(expanded("@WAIT@"), "");
    EXPECT_EQ(waits, 1);  // the kit's own token still acts
}

TEST_F(Macros, LowerCaseTokensArePlainText)
{
    EXPECT_EQ(expanded("$disp-x @user@ $red$"), "$disp-x @user@ $red$");
    EXPECT_EQ(expanded("$DISP-BULLETIN"), "$DISP-BULLETIN");
    EXPECT_EQ(expanded("cost: $5 @ home"), "cost: $5 @ home");
}

TEST_F(Macros, BoardTextsStayAsWrittenUntilPcboardDatIsRead)
{
    EXPECT_EQ(expanded("$SYSOP$ $NODE$ @BOARDNAME@"), "$SYSOP$ $NODE$ @BOARDNAME@");
    savestr(sysop_name, "ROGER  ");
    savestr(node_text, "3");
    savestr(board_name, "The BBS");
    EXPECT_EQ(expanded("$SYSOP$ $NODE$ @BOARDNAME@"), "ROGER 3 The BBS");
}

TEST_F(Macros, BraceLinesAreLeftAloneForATranslatedDebugCapture)
{
    debug_file_open = true;
    pcbsys.set_text(PcbSysRecord::language, ".SPA");
    graphics_mode = true;
    EXPECT_EQ(expanded("{$RED$}"), "{$RED$}");
    EXPECT_EQ(expanded("x{$RED$}"), "x{\x1b[0;1;31m}");
    debug_file_open = false;
}

TEST_F(Macros, ConferenceMembership)
{
    // Five conferences, the caller registered in conference 3 only.
    std::array<std::uint8_t, 119 + 5 * 6> flags{};
    flags[119 + 5 * 3] = 0x80;
    conference_flags = flags;
    highest_conference = 5;
    EXPECT_EQ(expanded("$IFMEMBER-3$ and $IFMEMBER-4$"), "YES and NO ");
    EXPECT_EQ(expanded("$IFMEMBER-99$rest"), "NO rest");  // above the highest: nothing more eaten
    EXPECT_EQ(expanded("$IFMEMBER-$abc"), "NO abc");
    EXPECT_EQ(expanded("end $IFMEMBER-"), "end NO ");
    conference_flags = {};
    EXPECT_EQ(expanded("$IFMEMBER-3$"), "NO ");  // no table loaded
}

TEST_F(Macros, AttributeCodes)
{
    graphics_mode = true;
    EXPECT_EQ(expanded("@X1FHi"), "\x1b[0;1;44mHi");
    EXPECT_EQ(expanded("@XGZ"), "@xGZ");
    EXPECT_EQ(expanded("text @X"), "text @x");
    EXPECT_EQ(expanded("@X1f"), "@x1f");  // lower-case hex is not a code
    platform::console_set_text_attr(0x4E);
    EXPECT_EQ(expanded("@X00saved"), "saved");
    platform::console_set_text_attr(0x07);
    EXPECT_EQ(expanded("@XFF"), "\x1b[0;1;33;41m");  // the attribute kept by @X00
    EXPECT_EQ(expanded("@X1F@X1F@X07"), "\x1b[0;1;44m\x1b[0;1;44m\x1b[0m");
}

TEST_F(Macros, ActionsHappenWhileExpanding)
{
    caller_record.set_byte(UserRecord::page_length, 23);
    line_count = 10;
    EXPECT_EQ(expanded("@CLS@x"), "\x1b[2J\f\r \rx");
    EXPECT_EQ(line_count, 1);
    EXPECT_EQ(expanded("a$NONSTOP$b"), "ab");
    EXPECT_EQ(line_count, lines_nonstop);
    cursor_moved = true;
    EXPECT_EQ(expanded("@MORE@"), "");
    EXPECT_EQ(line_count, 24);
    EXPECT_FALSE(cursor_moved);
    pcbsys.set_text(PcbSysRecord::caller_alarm, "-1");  // the local screen rings too
    const int bells = platform::console_bell_count();
    EXPECT_EQ(expanded("@BEEP@ring"), "ring");
    EXPECT_EQ(platform::console_bell_count(), bells + 1);
    EXPECT_EQ(expanded("$CLREOL$"), "\x1b[K");
}

TEST_F(Macros, WaitPromptComesBeforeTheRestOfTheLine)
{
    debug_file_name = "DEBUG.OUT";
    open_debug_file();  // it receives everything sent, in order
    platform::test_push_keys("\r");
    show_line("Hello@WAIT@");
    close_debug_file();
    const std::string sent = read_file("DEBUG.OUT");
    const std::size_t prompt = sent.find("Press (Enter) to continue:");
    const std::size_t hello = sent.find("Hello");
    ASSERT_NE(prompt, std::string::npos) << sent;
    ASSERT_NE(hello, std::string::npos) << sent;
    EXPECT_LT(prompt, hello);
}

TEST_F(Macros, TokensAtTheEdgeOfTheText)
{
    user_name = "X";
    const std::string filler(249, '.');
    EXPECT_EQ(expanded(filler + "$NAME$"), filler + "X");
    EXPECT_EQ(expanded(filler + "..$NAME$").size(), 255U);  // cut to "$NAM": no token left
}

// A token may start at any '$' or '@', right after another, and may only
// come about once an earlier replacement or action has joined its pieces.
TEST_F(Macros, TokensWhereverTheyStartOrAreJoined)
{
    graphics_mode = true;
    user_name = "ANN";
    EXPECT_EQ(expanded("$$NAME$ @@USER@@ $@X1F"), "$ANN @ANN@ $\x1b[0;1;44m");
    EXPECT_EQ(expanded("$RE$NONSTOP$D$!"), "\x1b[0;1;31m!");  // joined by an action
    savestr(board_name, "$RE");
    EXPECT_EQ(expanded("@BOARDNAME@D$!"), "\x1b[0;1;31m!");  // joined by the sysop's value
}

// docs/MACROS.md, installed for door authors, lists every token of the
// table in the order they are tried, and no other.
TEST(MacroDocument, ListsEveryTokenInTableOrder)
{
    std::ifstream in(MACROS_DOCUMENT);
    ASSERT_TRUE(in) << MACROS_DOCUMENT;
    std::vector<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| `", 0) == 0) {
            listed.push_back(line.substr(3, line.find('`', 3) - 3));
        }
    }
    const std::span<const std::string_view> tokens = macro_tokens();
    EXPECT_EQ(listed, std::vector<std::string>(tokens.begin(), tokens.end()));
}

}  // namespace
