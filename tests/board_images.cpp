#include "tests/board_images.h"

#include "kit/util/mbf.h"

namespace kit_test {

namespace {

void put_text(std::string& bytes, std::size_t offset, std::size_t width, const std::string& text)
{
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    bytes.replace(offset, width, field);
}

void put_word(std::string& bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void put_mbf_double(std::string& bytes, std::size_t offset, double value)
{
    const dorvex::MbfDouble mbf = dorvex::mbf_double_from(value);
    for (std::size_t i = 0; i < mbf.size(); ++i) {
        bytes[offset + i] = static_cast<char>(mbf[i]);
    }
}

}  // namespace

std::string pcbsys_bytes(const PcbSysFields& f)
{
    std::string b(144, ' ');
    put_text(b, 0, 2, f.display);
    put_text(b, 2, 2, f.printer);
    put_text(b, 4, 2, f.page_bell);
    put_text(b, 6, 2, f.caller_alarm);
    b[8] = f.sysop_flag;
    put_text(b, 9, 2, f.error_corrected);
    b[11] = f.graphics;
    put_text(b, 13, 5, f.dte_speed);
    put_text(b, 18, 5, f.connect_speed);
    put_word(b, 23, f.user_record);
    put_text(b, 25, 15, f.first_name);
    put_word(b, 52, static_cast<std::uint16_t>(f.logon_minute));
    put_word(b, 54, static_cast<std::uint16_t>(f.minutes_adjust));
    put_text(b, 56, 5, f.logon_time);
    put_word(b, 61, static_cast<std::uint16_t>(f.time_allowed));
    put_word(b, 63, static_cast<std::uint16_t>(f.kbytes_allowed));
    b[65] = static_cast<char>(f.conference_byte);
    put_word(b, 76, static_cast<std::uint16_t>(f.event_minutes));
    put_word(b, 78, static_cast<std::uint16_t>(f.credit_minutes));
    put_text(b, 80, 4, f.language);
    put_text(b, 84, 25, f.full_name);
    put_word(b, 109, static_cast<std::uint16_t>(f.minutes_left));
    put_word(b, 142, f.conference_number);
    return b;
}

std::string user_bytes(const UserFields& f)
{
    std::string b(400, '\0');
    put_text(b, 0, 25, f.name);
    put_text(b, 25, 24, f.city);
    put_text(b, 49, 12, f.password);
    put_text(b, 61, 13, f.data_phone);
    put_text(b, 74, 13, f.home_phone);
    put_text(b, 87, 6, f.last_date_on);
    put_text(b, 93, 5, f.last_time_on);
    b[98] = f.expert;
    put_text(b, 101, 6, f.last_scan_date);
    b[107] = static_cast<char>(f.security);
    put_word(b, 108, f.times_on);
    b[110] = static_cast<char>(f.page_length);
    put_word(b, 111, f.uploads);
    put_word(b, 113, f.downloads);
    put_mbf_double(b, 115, f.bytes_today);
    put_text(b, 123, 30, f.comment1);
    put_text(b, 153, 30, f.comment2);
    put_word(b, 183, static_cast<std::uint16_t>(f.minutes_today));
    put_text(b, 185, 6, f.expiry_date);
    b[191] = static_cast<char>(f.expired_security);
    b[192] = static_cast<char>(f.last_conference);
    put_mbf_double(b, 208, f.total_downloaded);
    put_mbf_double(b, 216, f.total_uploaded);
    b[393] = static_cast<char>(f.conf_byte);
    b[394] = static_cast<char>(f.mail_number);
    put_word(b, 396, f.kbyte_credit);
    put_word(b, 398, f.last_conference_word);
    return b;
}

std::string pcboard_dat_text(const std::map<int, std::string>& lines, int line_count, const std::string& line_end)
{
    // The lines the kit reads, as a board of its time would have them.
    std::map<int, std::string> board = {
        {1, "*** PCBoard Version 14.5 data file"},
        {2, "SYSOP"},
        {5, "-1"},
        {29, "C:\\PCB\\MAIN\\USERS"},
        {30, "C:\\PCB\\MAIN\\CALLER"},
        {33, "C:\\PCB\\MAIN\\FSEC"},
        {41, "C:\\PCB\\MAIN\\PCBSTAT.DAT"},
        {47, "C:\\PCB\\GEN\\LOGOFF"},
        {52, "COM1"},
        {56, "ATH1M0"},
        {57, " 0"},
        {61, " 0"},
        {71, " 0"},
        {78, " 0"},
        {81, "-1"},
        {82, " 0"},
        {89, "3"},
        {90, " 0"},
        {91, "1"},
        {93, "30"},
        {94, "The Springfield BBS"},
        {96, ".ZIP"},
        {110, "37"},
        {111, "1"},
        {112, " 0"},
        {113, "03:00"},
        {114, "5"},
        {116, " 0"},
        {119, "0"},
    };
    for (const auto& [number, text] : lines) {
        board[number] = text;
    }
    std::string file;
    for (int number = 1; number <= line_count; ++number) {
        const auto found = board.find(number);
        file += found != board.end() ? found->second : std::string();
        if (number < line_count || !line_end.empty()) {
            file += line_end;
        }
    }
    return file;
}

std::string text_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

}  // namespace kit_test
