#include "kit/output/macros.h"

#include "kit/lifecycle/caller_records.h"
#include "kit/lifecycle/command_line.h"
#include "kit/lifecycle/debug_file.h"
#include "kit/lifecycle/door_files.h"
#include "kit/lifecycle/pcboard_dat.h"
#include "kit/lifecycle/record_io.h"
#include "kit/lifecycle/time_limits.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/output/prompts.h"
#include "kit/serial/com_port.h"
#include "kit/support/local_screen.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"

namespace dorvex {

BoundedString<128> macro_param2;
BoundedString<128> macro_param3;
BoundedString<128> macro_param4;
std::uint16_t macro_param5 = 0;
std::uint16_t macro_param6 = 0;
std::int32_t macro_param7 = 0;
MbfSingle macro_param8{};
std::array<std::uint8_t, 128> message_header{};
BoundedString<64> message_file_name;
std::int32_t last_message_number = 0;
BoundedString<60> conference_name;
std::span<const std::uint8_t> conference_flags;

namespace {

using Work = BoundedString<255>;

constexpr std::size_t max_restarts = 20;
constexpr std::int16_t unlimited_allowance = 32767;

enum Token : std::size_t {
    t_disp = 0, t_param2, t_param3, t_param4, t_param5, t_param6, t_param7, t_param8,
    t_connect, t_dte, t_port, t_door_res, t_door_nam, t_first, t_scratch, t_mail,
    t_sysop, t_name, t_conf, t_time, t_node, t_confnum, t_boardname, t_bytelimit,
    t_bytesleft, t_city, t_dataphone, t_daybytes, t_dlbytes, t_dlfiles, t_expdate, t_first_at,
    t_homephone, t_inconf, t_lastdateon, t_lasttimeon, t_numcalls, t_numtimeson, t_security, t_sysdate,
    t_systime, t_timeleft, t_timelimit, t_timeused, t_upbytes, t_upfiles, t_user, t_lastmsgno,
    t_msgcount, t_yes, t_no, t_event, t_red, t_green, t_yellow, t_blue,
    t_magenta, t_cyan, t_white, t_gray, t_default, t_cls, t_clreol, t_nonstop,
    t_more, t_wait, t_ifmember, t_play, t_attribute, t_beep, t_bps,
};
static_assert(t_bps == 70);

BoundedString<128> grouped(std::string_view digits) { return group_thousands(digits); }
BoundedString<128> s16(std::int16_t v) { return grouped(int16_text(v)); }
BoundedString<128> u16(std::uint16_t v) { return grouped(uint16_text(v)); }
BoundedString<128> s32(std::int32_t v) { return grouped(int32_text(v)); }
BoundedString<128> single(const MbfSingle& v) { return grouped(mbf_single_text(v)); }
BoundedString<128> k_count(std::int32_t count) { return grouped(concat(int32_text(count), "k")); }
BoundedString<128> k_bytes(const MbfDouble& bytes)
{
    const BoundedString<8> text = concat(int32_text(mbf_double_int32(bytes) / 1024), "k");
    return grouped(text);
}
BoundedString<128> trimmed(std::string_view field)
{
    BoundedString<128> text = field;
    strip_trailing(text);
    return text;
}
// YYMMDD as MM-DD-YY.
BoundedString<128> date_of(std::string_view yymmdd)
{
    return concat(yymmdd.substr(2, 2), "-", yymmdd.substr(4, 2), "-", yymmdd.substr(0, 2));
}

MbfSingle header_single(std::size_t offset)
{
    MbfSingle value{};
    std::copy_n(message_header.begin() + static_cast<std::ptrdiff_t>(offset), value.size(), value.begin());
    return value;
}

void replace(Work& work, std::string_view token, std::string_view value)
{
    const BoundedString<128> cut = value;
    replace_text(work, token, cut);
}

// A PCBOARD.DAT text on the heap; before it is loaded the token stays.
void replace_pointer(Work& work, std::string_view token, const HeapText& text)
{
    if (heap_text_held(text)) {
        replace(work, token, trimmed(heap_text_view(text)));
    }
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void membership(Work& work, std::size_t at)
{
    const std::size_t after = at + macro_table[t_ifmember].size();
    std::uint32_t n = 0;
    while (after < work.size() && work[after] >= '0' && work[after] <= '9') {
        n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(work[after] - '0'), 1000000);
        work.erase(after);
    }
    work.erase(after);  // the terminator, whatever it is
    bool member = false;
    if (n <= highest_conference) {
        const std::size_t flag = 119 + 5 * static_cast<std::size_t>(n);
        member = flag < conference_flags.size() && (conference_flags[flag] & 0x80) != 0;
    }
    // A number above the highest conference answers like a non-member.
    work.erase(at, macro_table[t_ifmember].size());
    work.insert(at, member ? "YES" : "NO ");
}

void attribute_codes(Work& work, std::size_t at)
{
    while (at != std::string_view::npos) {
        const char background = at + 2 < work.size() ? work[at + 2] : '\0';
        const char foreground = at + 3 < work.size() ? work[at + 3] : '\0';
        if (!is_upper_hex(background) || !is_upper_hex(foreground)) {
            work[at + 1] = 'x';  // shown as text from now on, never tried again
            return;
        }
        const std::string code(work.substr(at, 4));
        const BoundedString<30> sequence = attribute_colour(code);
        replace_text(work, code, sequence);
        at = work.find("@X", at + sequence.size());
    }
}

void perform(Work& work, std::size_t index, std::size_t at)
{
    const std::string_view token = macro_table[index];
    const std::int16_t allowance = pcbsys.int16(PcbSysRecord::kbytes_allowed);
    switch (static_cast<Token>(index)) {
    case t_disp:
        break;
    case t_param2:
        replace(work, token, macro_param2);
        break;
    case t_param3:
        replace(work, token, macro_param3);
        break;
    case t_param4:
        replace(work, token, macro_param4);
        break;
    case t_param5:
        replace(work, token, u16(macro_param5));
        break;
    case t_param6:
        replace(work, token, u16(macro_param6));
        break;
    case t_param7:
        replace(work, token, s32(macro_param7));
        break;
    case t_param8:
        replace(work, token, single(macro_param8));
        break;
    case t_connect:
    case t_bps:
        replace(work, token, trimmed(pcbsys.text(PcbSysRecord::connect_speed)));
        break;
    case t_dte:
        replace(work, token, trimmed(pcbsys.text(PcbSysRecord::dte_speed)));
        break;
    case t_port:
        replace(work, token, s16(static_cast<std::int16_t>(com_port.port_number)));
        break;
    case t_door_res:
        replace(work, token, door_res_path);
        break;
    case t_door_nam:
        replace(work, token, concat("@", system_dir, "\\$DOOR.NAM"));
        break;
    case t_first:
    case t_first_at:
        replace(work, token, first_name);
        break;
    case t_scratch:
        replace(work, token, path_file_name(scratch_file_name));
        break;
    case t_mail:
        replace(work, token, path_file_name(mail_file_name));
        break;
    case t_sysop:
        replace_pointer(work, token, sysop_name);
        break;
    case t_name:
    case t_user:
        replace(work, token, user_name);
        break;
    case t_conf:
        replace(work, token, s16(caller_record.byte(UserRecord::conf_byte)));
        break;
    case t_time:
    case t_timeleft:
        replace(work, token, s16(pcbsys.int16(PcbSysRecord::minutes_left)));
        break;
    case t_node:
        replace_pointer(work, token, node_text);
        break;
    case t_confnum:
        replace(work, token, s16(static_cast<std::int16_t>(conference)));
        break;
    case t_boardname:
        replace_pointer(work, token, board_name);
        break;
    case t_bytelimit:
        replace(work, token, allowance == unlimited_allowance ? BoundedString<128>("Unlimited") : k_count(allowance));
        break;
    case t_bytesleft:
        replace(work, token, allowance == unlimited_allowance ? BoundedString<128>("Unlimited") : k_count(kbytes_left()));
        break;
    case t_city:
        replace(work, token, trimmed(caller_record.text(UserRecord::city)));
        break;
    case t_dataphone:
        replace(work, token, trimmed(caller_record.text(UserRecord::data_phone)));
        break;
    case t_daybytes:
        replace(work, token, k_bytes(caller_record.mbf_double(UserRecord::bytes_today)));
        break;
    case t_dlbytes:
        replace(work, token, k_bytes(caller_record.mbf_double(UserRecord::total_downloaded)));
        break;
    case t_dlfiles:
        replace(work, token, s16(caller_record.int16(UserRecord::downloads)));
        break;
    case t_expdate:
        replace(work, token, date_of(caller_record.text(UserRecord::expiry_date)));
        break;
    case t_homephone:
        replace(work, token, trimmed(caller_record.text(UserRecord::home_phone)));
        break;
    case t_inconf:
        replace(work, token, conference_name);
        break;
    case t_lastdateon:
        replace(work, token, date_of(caller_record.text(UserRecord::last_date_on)));
        break;
    case t_lasttimeon:
        replace(work, token, caller_record.text(UserRecord::last_time_on));
        break;
    case t_numcalls: {
        std::int32_t callers = -1;
        if (!message_file_name.empty()) {
            read_record(message_file_name, 0, message_header.data(), static_cast<std::uint16_t>(message_header.size()));
            callers = mbf_single_int32(header_single(12));
        }
        replace(work, token, s32(callers));
        break;
    }
    case t_numtimeson:
        replace(work, token, s16(caller_record.int16(UserRecord::times_on)));
        break;
    case t_security:
        replace(work, token, s16(static_cast<std::int16_t>(security_level)));
        break;
    case t_sysdate:
        replace(work, token, date_text());
        break;
    case t_systime:
        replace(work, token, time_text());
        break;
    case t_timelimit:
        replace(work, token, s16(pcbsys.int16(PcbSysRecord::time_allowed)));
        break;
    case t_timeused:
        replace(work, token, s16(minutes_used()));
        break;
    case t_upbytes:
        replace(work, token, k_bytes(caller_record.mbf_double(UserRecord::total_uploaded)));
        break;
    case t_upfiles:
        replace(work, token, s16(caller_record.int16(UserRecord::uploads)));
        break;
    case t_lastmsgno:
        replace(work, token, s32(last_message_number));
        break;
    case t_msgcount:
        replace(work, token, single(header_single(8)));
        break;
    case t_yes:
        replace(work, token, "YES");
        break;
    case t_no:
        replace(work, token, "NO");
        break;
    case t_event:
        replace(work, token, event_time);
        break;
    case t_red:
    case t_green:
    case t_yellow:
    case t_blue:
    case t_magenta:
    case t_cyan:
    case t_white:
    case t_gray:
        replace(work, token, colour_of(index - t_red + 1));
        break;
    case t_default:
        replace(work, token, colour_of(0));
        break;
    case t_cls:
        replace(work, token, clear_screen_sequence);
        line_count = 1;
        break;
    case t_clreol:
        replace(work, token, clear_eol_sequence);
        break;
    case t_nonstop:
        line_count = lines_nonstop;
        replace(work, token, "");
        break;
    case t_more:
        force_page_stop();
        replace(work, token, "");
        break;
    case t_wait:
        replace(work, token, "");
        wait_for_enter();
        break;
    case t_ifmember:
        membership(work, at);
        break;
    case t_play:
        replace(work, token, door_directory);
        break;
    case t_attribute:
        attribute_codes(work, at);
        break;
    case t_beep:
        replace(work, token, "");
        beep();
        break;
    }
}

bool try_token(Work& work, std::size_t index)
{
    const std::size_t at = work.find(macro_table[index]);
    if (at == std::string_view::npos) {
        return false;
    }
    perform(work, index, at);
    return true;
}

}  // namespace

void expand_macros(BoundedString<255>& text)
{
    if (text.find('$') == std::string_view::npos && text.find('@') == std::string_view::npos) {
        return;
    }
    if (debug_file_open && pcbsys.text(PcbSysRecord::language)[0] != ' ' && !text.empty() && text[0] == '{') {
        return;
    }
    // Each call has its own work text: "@WAIT@" and "@BEEP@" show other
    // texts, which expand their macros while this expansion is running.
    Work work = text;
    std::size_t restarts = 1;
    for (std::size_t i = t_param5; i <= t_bps; ++i) {
        if (try_token(work, i) && i > t_param5 && restarts < max_restarts) {
            ++restarts;
            i = t_param5 - 1;  // the scan starts over at "$5W$"
        }
    }
    // Slot texts come last and without restarts, so what they bring in (file
    // names, the caller's own typing) is scanned for nothing but the slots
    // still to come.
    for (std::size_t i = t_disp; i <= t_param4; ++i) {
        (void)try_token(work, i);
    }
    text = work;
}

void init_macros()
{
    macro_param2.clear();
    macro_param3.clear();
    macro_param4.clear();
    macro_param5 = 0;
    macro_param6 = 0;
    macro_param7 = 0;
    macro_param8 = MbfSingle{};
    message_header.fill(0);
    message_file_name.clear();
    last_message_number = 0;
    conference_name.clear();
    conference_flags = {};
}

}  // namespace dorvex
