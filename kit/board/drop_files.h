// The host's drop file, named by the door's second parameter: PCBoard's
// node folder (PCBOARD.SYS inside, as PCBoard starts a door), or the file
// itself, PCBOARD.SYS, DOOR32.SYS, DOOR.SYS or DORINFOn.DEF, by a DOS name
// or by the host path a Linux host passes (any case). The file's name says
// which it is and its lines are checked. PCBOARD.SYS is PCBoard's visit,
// read and written back by the caller's records; the others are read once,
// at start-up, into the same visit as PCBoard would have described it
// (PCBOARD.SYS's image, a caller's record until a USERS record is read, the
// line, the terminal) and never written: hosts do not read them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

enum class DropFile : std::uint8_t { pcboard_sys, door32_sys, door_sys, dorinfo };

// What the host wrote; PCBOARD.SYS until start-up finds otherwise.
extern DropFile drop_file;
// The drop file's DOS name (for PCBOARD.SYS, pcbsys_path is the one used).
extern BoundedString<50> drop_file_path;
// The caller's alias, where the drop file gives one (DOOR32.SYS line 7,
// DOOR.SYS line 36); user_name is the caller's name.
extern BoundedString<30> user_alias;

// What a drop file says of the visit, before it fills the kit's state.
struct DropFileVisit {
    bool local = false;             // COM0, comm type 0
    std::uint16_t port_number = 0;  // COMn of DOOR.SYS and DORINFO
    std::string line;               // a DOOR32.SYS handle as COMDEV names it: fd:N, telnet:fd:N
    std::string speed;              // the connect speed as text
    std::string dte_speed;
    std::uint16_t user_record = 0;  // the caller's USERS record; 0: none given
    std::string name;               // the caller's name
    std::string alias;
    std::string city;
    std::string home_phone;
    std::string data_phone;
    std::uint8_t security = 0;
    std::int16_t minutes_left = 0;
    std::uint16_t times_on = 0;
    char graphics = 'N';            // as PCBOARD.SYS has it: Y (ANSI), N or 7 (seven bits)
    std::uint8_t page_length = 0;   // 0: none given
    bool expert = false;
    bool display = true;            // DOOR.SYS's local switches
    bool printer = false;
    bool page_bell = false;
    bool caller_alarm = false;
    bool error_corrected = false;
    std::uint16_t node = 0;         // 0: none given
    std::string terminal_type;      // empty: none said
};

// The drop file a second parameter names by its last component; nullopt
// for anything else, which is PCBoard's node folder. `node` gets the
// number of a DORINFOn.DEF.
std::optional<DropFile> drop_file_named(std::string_view parameter, std::uint16_t& node);

// What parse_drop_file read: the visit, or the fault that stopped it.
struct DropFileRead {
    DropFileVisit visit;
    // Empty, or one line saying which line is missing or wrong ("DOOR32.SYS:
    // line 9 (minutes left) is not a number"); it never quotes the file,
    // whose texts come from callers.
    std::string error;
};
// A drop file's text (lines ending in CR LF or LF) as its kind reads it;
// node_from_name is a DORINFOn.DEF's n.
DropFileRead parse_drop_file(DropFile kind, std::string_view text, std::uint16_t node_from_name);

// Start-up, before the visit is read: which drop file the second parameter
// names, and the paths built from where it lies (system_dir, pcbsys_path,
// the $DOOR.BAT path, PCBOARD.DAT's: beside a PCBOARD.SYS, else PCBDAT's).
void find_drop_file();

// Reads DOOR32.SYS, DOOR.SYS or DORINFOn.DEF into the visit: PCBOARD.SYS's
// image, the caller's record, the names, the terminal. A damaged file, or a
// handle that is no open descriptor, is a fatal error naming the line.
void read_drop_file();

// After PCBOARD.DAT: the line and the node the drop file gives, over
// PCBOARD.DAT's port and node. Nothing for PCBOARD.SYS.
void take_drop_file_line();

// The part of the door files' initialisation that is the drop file's.
void init_drop_files();

}  // namespace dorvex
