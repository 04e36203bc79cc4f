// PCBoard's configuration file, PCBOARD.DAT in the node directory: one
// value per line, read by line number. Only the lines the kit uses are
// kept; every other line up to 150 is read and dropped.
#pragma once

#include <array>
#include <cstdint>

#include "kit/util/bounded_string.h"
#include "kit/util/heap_text.h"

namespace dorvex {

extern HeapText sysop_name;           // line 2
extern bool local_graphics;           // 5
extern HeapText users_file;           // 29
extern HeapText caller_log_file;      // 30, with the node number appended on a network
extern HeapText file_security_file;   // 33
extern HeapText node_status_file;     // 41
extern HeapText logoff_display_file;  // 47
extern HeapText offhook_command;      // 56
extern bool hangup_offhook;           // 61
extern bool char_filter_off;          // 71
extern bool auto_exit_after_caller;   // 78
extern bool enforce_expiry;           // 81
extern bool allow_escape_codes;       // 82
extern std::int16_t keyboard_timeout; // 89, minutes; 0 = none
extern bool networked;                // 90
extern HeapText node_text;            // 91
extern std::int16_t chat_check_seconds;  // 93
extern HeapText board_name;           // 94
extern BoundedString<4> mail_extension;  // 96
extern std::array<HeapText, 10> sysop_macros;  // 97 to 106
extern bool event_active;             // 112
extern BoundedString<7> event_time;   // 113, HH:MM
extern std::int16_t event_margin;     // 114
extern bool event_keep_limit;         // 116
extern std::int16_t printer_port;     // 119; 0 none, n = LPTn
// The highest conference number; this door reads no conference data.
extern std::uint16_t highest_conference;

// Reads system_dir\PCBOARD.DAT; a missing file is the fatal open error 108.
void read_pcboard_dat();

// The unit's start values, before PCBOARD.DAT is read (init_units runs it).
void init_pcboard_dat();

}  // namespace dorvex
