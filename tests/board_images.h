// PCBoard's files as tests build them: PCBOARD.SYS, USERS records and
// PCBOARD.DAT, with every field the kit reads spelled out by name and
// offset, so a test shows exactly which bytes it hands the door.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kit_test {

struct PcbSysFields {
    std::string display = "-1";       // 0
    std::string printer = " 0";       // 2
    std::string page_bell = " 0";     // 4
    std::string caller_alarm = "-1";  // 6
    char sysop_flag = ' ';            // 8
    std::string error_corrected = "-1";  // 9
    char graphics = 'Y';              // 11
    std::string dte_speed = "38400";  // 13
    std::string connect_speed = "2400 ";  // 18
    std::uint16_t user_record = 2;    // 23
    std::string first_name = "JOHN";  // 25, 15 characters
    std::int16_t logon_minute = 600;  // 52: 10:00
    std::int16_t minutes_adjust = 0;  // 54
    std::string logon_time = "10:00";  // 56
    std::int16_t time_allowed = 60;   // 61
    std::int16_t kbytes_allowed = 1024;  // 63
    std::uint8_t conference_byte = 0;  // 65
    std::int16_t event_minutes = 0;   // 76
    std::int16_t credit_minutes = 0;  // 78
    std::string language = "    ";    // 80
    std::string full_name = "JOHN DOE";  // 84, 25 characters
    std::int16_t minutes_left = 60;   // 109
    std::uint16_t conference_number = 0;  // 142
};

// The 144-byte PCBOARD.SYS.
std::string pcbsys_bytes(const PcbSysFields& f);

struct UserFields {
    std::string name = "JOHN DOE";    // 0, 25 characters
    std::string city = "SPRINGFIELD, IL";  // 25
    std::string password = "SECRET";  // 49
    std::string data_phone = "217-555-0100";  // 61
    std::string home_phone = "217-555-0199";  // 74
    std::string last_date_on = "920406";  // 87
    std::string last_time_on = "21:15";   // 93
    char expert = 'N';                // 98
    std::string last_scan_date = "920401";  // 101
    std::uint8_t security = 20;       // 107
    std::uint16_t times_on = 42;      // 108
    std::uint8_t page_length = 23;    // 110
    std::uint16_t uploads = 3;        // 111
    std::uint16_t downloads = 17;     // 113
    double bytes_today = 0;           // 115, MBF double
    std::string comment1{};           // 123
    std::string comment2{};           // 153
    std::int16_t minutes_today = 15;  // 183
    std::string expiry_date = "000000";  // 185
    std::uint8_t expired_security = 10;  // 191
    std::uint8_t last_conference = 0;    // 192
    double total_downloaded = 512000;    // 208, MBF double
    double total_uploaded = 64000;       // 216, MBF double
    std::uint8_t conf_byte = 0;          // 393
    std::uint8_t mail_number = 7;        // 394
    std::uint16_t kbyte_credit = 250;    // 396
    std::uint16_t last_conference_word = 0;  // 398
};

// One 400-byte USERS record.
std::string user_bytes(const UserFields& f);

// PCBOARD.DAT: 150 lines ended by CR LF. Lines not given are the board's
// usual ones: version 14, the sysop, C:\PCB paths, COM1, no event.
std::string pcboard_dat_text(const std::map<int, std::string>& lines = {}, int line_count = 150,
                             const std::string& line_end = "\r\n");

// A text file of the given lines, each ended by CR LF, as DOS hosts write
// their drop files (DOOR.SYS, DOOR32.SYS, DORINFOn.DEF).
std::string text_lines(const std::vector<std::string>& lines);

}  // namespace kit_test
