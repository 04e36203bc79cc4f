#include "kit/sysop/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/board/caller_records.h"
#include "kit/board/carrier_check.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/input/key_input.h"
#include "kit/output/macros.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_file.h"
#include "kit/sysop/sysop_keys.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/mbf.h"
#include "kit/util/numbers.h"
#include "platform/screen/console.h"

namespace dorvex {

namespace {

constexpr std::string_view first_ruler = "      M.........1.........2.........3.........4.........5.........6.........";
constexpr std::uint16_t conferences_per_page = 70;
// The rows end here: a character in column 80 of the screen's last row
// would scroll the whole screen.
constexpr int last_status_column = 79;

}  // namespace

int previous_status_mode = status_normal;
std::uint16_t conference_page = 0;
BoundedString<76> conference_ruler = first_ruler;

namespace {

// Writes at the cursor, dropping whatever would go past column 79.
void put(std::string_view text)
{
    const int room = std::max(0, last_status_column + 1 - local_where_x());
    platform::console_write(text.substr(0, static_cast<std::size_t>(room)));
}

// The pieces written as one text, put together on the stack: a redraw
// comes with every sysop key and every change of the clock's minute.
template <typename... Pieces>
void put_pieces(const Pieces&... pieces)
{
    BoundedString<255> line;  // more than a row: put cuts at column 79
    (line.append(std::string_view(pieces)), ...);
    put(line.view());
}

constexpr std::string_view blank_row(
    "                                                                                ");
static_assert(blank_row.size() == 80);

// Blanks up to column c, or back to column c on the same row when the
// cursor already stands beyond it.
void move_to_column(int column)
{
    const int x = local_where_x();
    if (x < column) {
        put(blank_row.substr(0, static_cast<std::size_t>(column - x)));
    } else if (x > column) {
        local_gotoxy(column, local_where_y());
    }
}

void next_row() { local_gotoxy(1, window_bottom + 2); }

bool pcb_flag(TextField field) { return flag_on(pcbsys.text(field)); }

void node_marker()
{
    if (networked) {
        normal_colours();
        put(heap_text_view(node_text));
        put(" ");
        reverse_colours();
    } else {
        put(" ");
    }
}

void help_display()
{
    put_pieces("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v", kit_short_version);
    move_to_column(last_status_column);
    next_row();
    put("  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ");
}

void details_display()
{
    put_pieces(" ", caller_record.text(UserRecord::data_phone), " /  ", caller_record.text(UserRecord::home_phone),
               "  E/D: ", caller_record.text(UserRecord::expiry_date), "  P/W: ************");
    move_to_column(last_status_column);
    next_row();
    put_pieces("  C1: ", caller_record.text(UserRecord::comment1), "   C2: ", caller_record.text(UserRecord::comment2));
    move_to_column(last_status_column);
}

// Bit 7 of conference n's flag byte in the application's table.
bool conference_member(std::uint32_t n)
{
    const std::size_t at = 119 + 5 * static_cast<std::size_t>(n);
    return at < conference_flags.size() && (conference_flags[at] & 0x80) != 0;
}

void conferences_display()
{
    if (previous_status_mode == status_conferences &&
        conference_page + conferences_per_page <= highest_conference) {
        conference_page = static_cast<std::uint16_t>(conference_page + conferences_per_page);
    } else {
        conference_page = 0;
    }
    conference_ruler[5] = ' ';
    for (std::uint32_t i = 0; i < conferences_per_page; ++i) {
        const std::uint32_t n = conference_page + i;
        char& column = conference_ruler[6 + i];
        if (n == 0) {
            column = 'M';
        } else if (n > highest_conference) {
            column = ' ';
        } else if (n % 10 == 0) {
            column = static_cast<char>('0' + n / 10 % 10);
            if (n >= 100) {
                conference_ruler[5 + i] = static_cast<char>('0' + n / 100 % 10);
            }
        } else {
            column = '.';
        }
    }
    put(conference_ruler);
    move_to_column(last_status_column);
    next_row();
    BoundedString<80> areas = " Areas: ";
    for (std::uint32_t i = 0; i < conferences_per_page; ++i) {
        const std::uint32_t n = conference_page + i;
        areas += n <= highest_conference && conference_member(n) ? static_cast<char>('0' + i % 10) : ' ';
    }
    put(areas);
    move_to_column(last_status_column);
}

// A byte total in whole K: "1234k", at most 8 characters. Worked out in
// 64 bits: a caller's totals pass 2 GiB long before the figure is too wide.
BoundedString<8> k_total(MbfDoubleField field)
{
    constexpr double int64_bound = 9.2e18;
    const double bytes = std::clamp(std::trunc(mbf_double_value(caller_record.mbf_double(field))), -int64_bound,
                                    int64_bound);
    return concat(std::to_string(static_cast<std::int64_t>(bytes) / 1024), "k");
}

void normal_display()
{
    put_pieces("(", connect_speed_text, pcb_flag(PcbSysRecord::error_corrected) ? "E" : "", ") ", user_name, " - ",
               caller_record.text(UserRecord::city));
    move_to_column(67 - static_cast<int>(program_name.size()));  // so that it ends in column 66
    put_pieces(program_name, " ", pcbsys.text(PcbSysRecord::logon_time));
    blink_reverse_colours();
    const char sysop_flag = pcbsys.character(PcbSysRecord::sysop_flag);
    put(std::string_view(&sysop_flag, 1));
    reverse_colours();
    put_pieces(time_text(), " ");
    next_row();
    if (security_level > 0) {
        const std::string_view last_on = caller_record.text(UserRecord::last_date_on);
        put_pieces(" (", last_on.substr(2, 2), "-", last_on.substr(4, 2), "-", last_on.substr(0, 2), ")  #On=",
                   uint16_text(caller_record.uint16(UserRecord::times_on)), "  Sec", uint16_text(conference), "=",
                   uint16_text(security_level), "  Up=", uint16_text(caller_record.uint16(UserRecord::uploads)), "/",
                   k_total(UserRecord::total_uploaded),
                   "  Dn=", uint16_text(caller_record.uint16(UserRecord::downloads)), "/",
                   k_total(UserRecord::total_downloaded));
    }
    put_pieces("  (", pcb_flag(PcbSysRecord::printer) ? "P" : "", pcb_flag(PcbSysRecord::page_bell) ? "B" : "",
               pcb_flag(PcbSysRecord::caller_alarm) ? "A" : "", ")", print_all ? "P" : "",
               debug_file_open ? "F" : "");
    move_to_column(66);
    put_pieces(std::string_view(&activity_code, 1), " (Home)=Help ");
}

}  // namespace

void update_status_line(int mode)
{
    // The colour macros keep an attribute in saved_attribute across texts
    // (@X00 ... @XFF); a redraw between them must not change it.
    const std::uint8_t kept_attribute = saved_attribute;
    save_attr();
    check_carrier();
    int column = local_where_x();
    int row = std::min(local_where_y(), static_cast<int>(window_bottom));
    full_window();
    local_gotoxy(1, window_bottom + 1);
    reverse_colours();
    if (!pcb_flag(PcbSysRecord::display)) {
        // The sysop switched the local display off: a blank screen.
        normal_colours();
        local_clear_window();
        hide_cursor();
        column = 1;
        row = 1;
    } else if (mode == status_help) {
        help_display();
    } else {
        node_marker();
        if (mode == status_details) {
            details_display();
        } else if (mode == status_conferences) {
            conferences_display();
        } else {
            normal_display();
        }
    }
    caller_window(window_bottom);
    local_gotoxy(column, row);
    previous_status_mode = mode;
    restore_attr();
    saved_attribute = kept_attribute;
}

void open_status_line()
{
    if (local_where_y() > window_bottom) {
        write_text(std_output, "\r\n\r\n");
    }
    caller_window(window_bottom);
    local_gotoxy(1, window_bottom);
    update_status_line(status_normal);
}

void close_status_line()
{
    full_window();
    for (const int row : {window_bottom + 2, window_bottom + 1}) {
        local_gotoxy(1, row);
        local_clear_eol();
    }
    local_gotoxy(1, window_bottom);
}

void init_status_line()
{
    status_line_refresh = [] { update_status_line(0); };
    previous_status_mode = status_normal;
    conference_page = 0;
    conference_ruler = first_ruler;
}

}  // namespace dorvex
