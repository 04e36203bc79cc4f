#include "kit/board/pcboard_dat.h"

#include <algorithm>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/display_settings.h"
#include "kit/board/drop_files.h"
#include "kit/board/fatal_error.h"
#include "kit/serial/com_port.h"
#include "kit/support/line_reader.h"
#include "kit/support/text_file.h"
#include "kit/util/paths.h"
#include "platform/host/environment.h"

namespace dorvex {

HeapText sysop_name;
bool local_graphics = false;
HeapText users_file;
HeapText caller_log_file;
HeapText file_security_file;
HeapText node_status_file;
HeapText logoff_display_file;
HeapText offhook_command;
bool hangup_offhook = false;
bool char_filter_off = false;
bool auto_exit_after_caller = false;
bool enforce_expiry = false;
bool allow_escape_codes = false;
std::int16_t keyboard_timeout = 0;
bool networked = false;
HeapText node_text;
std::int16_t chat_check_seconds = 0;
HeapText board_name;
BoundedString<4> mail_extension = ".ZIP";
std::array<HeapText, 10> sysop_macros;
bool event_active = false;
BoundedString<7> event_time;
std::int16_t event_margin = 0;
bool event_keep_limit = false;
std::int16_t printer_port = 0;
std::uint16_t highest_conference = 0;

BoundedString<50> pcboard_dat_path;

void read_pcboard_dat()
{
    if (pcboard_dat_path.empty()) {
        return;
    }
    openfile(pcboard_dat_path);
    if (!open_ok) {
        if (drop_file != DropFile::pcboard_sys) {
            fatal_detail = concat("PCBOARD.DAT as PCBDAT names it: ", platform::env_value("PCBDAT").value_or(""));
        }
        open_error(108);
    }
    const BoundedString<255> version = getline_nocomment(255);  // 1
    if (version.substr(20, 2) != "14") {
        writeln_text(std_output, "Warning: not tested with this version of PCBoard!");
    }
    getsaved(sysop_name);  // 2
    skiplines(2);
    local_graphics = getbool();  // 5
    skiplines(23);
    getsaved(users_file);       // 29
    const std::string_view users_name = heap_text_view(users_file);
    if (users_name == readbas_eof || std::all_of(users_name.begin(), users_name.end(), [](char c) { return c <= ' '; })) {
        // Every visit reads the caller's record: without the name the
        // record open would fail on an empty name, which says nothing.
        fatal_detail = users_name == readbas_eof
                           ? concat(readbas_name, " ends before line 29, which names the USERS file")
                           : concat("Line 29 of ", readbas_name, ", which names the USERS file, is empty");
        closefile();
        open_error(108);
    }
    getsaved(caller_log_file);  // 30
    skiplines(2);
    getsaved(file_security_file);  // 33
    skiplines(7);
    getsaved(node_status_file);  // 41
    skiplines(5);
    getsaved(logoff_display_file);  // 47
    skiplines(4);
    // Line 52 is the COM port: COM1 to COM8, or NONE. Its fourth character
    // gives the port; E (of NONE), or anything but a digit, means none.
    const BoundedString<255> port_line = getline_nocomment(255);
    const char port = port_line.size() >= 4 ? port_line[3] : 'E';
    com_port.port_number = port >= '0' && port <= '9' ? static_cast<std::uint16_t>(port - '0') : std::uint16_t{0};
    skiplines(3);
    getsaved(offhook_command);  // 56
    com_port.ignore_cts = getbool();     // 57
    skiplines(3);
    hangup_offhook = getbool();  // 61
    skiplines(9);
    char_filter_off = getbool();  // 71
    skiplines(6);
    auto_exit_after_caller = getbool();  // 78
    skiplines(2);
    enforce_expiry = getbool();      // 81
    allow_escape_codes = getbool();  // 82
    skiplines(6);
    keyboard_timeout = getint();  // 89
    networked = getbool();        // 90
    getsaved(node_text);          // 91
    skipline();
    chat_check_seconds = getint();  // 93
    getsaved(board_name);           // 94
    skipline();
    mail_extension = getline(5);  // 96
    for (HeapText& macro : sysop_macros) {
        getsaved(macro);  // 97 to 106
    }
    skiplines(2);
    highest_conference = 0;  // after 108; no conference data is read
    skipline();
    const BoundedString<10> colour_second = getline(11);  // 110
    BoundedString<4> colour_first = getline(5);           // 111
    event_active = getbool();                             // 112
    event_time = getline_nocomment(8);                    // 113
    event_margin = getint();                              // 114
    skipline();
    event_keep_limit = getbool();  // 116
    skiplines(2);
    printer_port = getint();  // 119
    skiplines(31);            // to 150
    if (colour_first == "1") {
        colour_first = "0;1";
    }
    colour_table[0] = concat(colour_first, ";", colour_second);
    write_text(std_output, concat("\x1b[", colour_table[0], "m"));
    closefile();
    if (networked) {
        append_saved(caller_log_file, heap_text_view(node_text));
    }
    com_port.strip_high_bit = pcbsys.character(PcbSysRecord::graphics) == '7';
}

void init_pcboard_dat()
{
    for (HeapText* text : {&sysop_name, &users_file, &caller_log_file, &file_security_file, &node_status_file,
                           &logoff_display_file, &offhook_command, &node_text, &board_name}) {
        release_heap_text(*text);
    }
    for (HeapText& macro : sysop_macros) {
        release_heap_text(macro);
    }
    local_graphics = false;
    hangup_offhook = false;
    char_filter_off = false;
    auto_exit_after_caller = false;
    enforce_expiry = false;
    allow_escape_codes = false;
    keyboard_timeout = 0;
    networked = false;
    chat_check_seconds = 0;
    mail_extension = ".ZIP";
    event_active = false;
    event_time.clear();
    event_margin = 0;
    event_keep_limit = false;
    printer_port = 0;
    highest_conference = 0;
}

}  // namespace dorvex
