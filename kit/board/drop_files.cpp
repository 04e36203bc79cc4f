#include "kit/board/drop_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/display_settings.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/record_io.h"
#include "kit/serial/caller_terminal.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_calls.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"
#include "platform/dos/dos_paths.h"
#include "platform/host/environment.h"
#include "platform/line/serial_line.h"

namespace dorvex {

DropFile drop_file = DropFile::pcboard_sys;
BoundedString<50> drop_file_path;
BoundedString<30> user_alias;

namespace {

// The drop file as read, for take_drop_file_line; the node a DORINFOn.DEF
// has in its name.
DropFileVisit visit;
std::uint16_t node_in_name = 0;

// A DOOR32.SYS handle serves the port at COM1's address.
constexpr std::uint16_t handle_port = 1;
constexpr std::uint16_t highest_port = 8;
// A drop file is a few hundred bytes; what lies beyond this is no part of one.
constexpr std::uint16_t most_drop_file_bytes = 8192;
constexpr std::uint8_t default_page_length = 0;  // none: the terminal's, or 23
// Minutes a caller may idle where no PCBOARD.DAT sets it: a host's drop
// file may give hours left, and an idle caller would hold the node.
constexpr std::int16_t drop_file_keyboard_timeout = 5;

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_ignoring_case(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && equal_ignoring_case(text.substr(0, start.size()), start);
}

// Blanks and control characters off both ends.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A whole text as a decimal number.
std::optional<long> number_in(std::string_view text)
{
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || at != end) {
        return std::nullopt;
    }
    return value;
}

template <class T>
T clamped(long value, long low, long high)
{
    return static_cast<T>(std::clamp(value, low, high));
}

// A drop file's lines, and the first fault found in them.
struct Lines {
    std::string file;  // the file's name as the messages say it
    std::vector<std::string_view> lines;
    std::string error;
};

Lines split_lines(std::string file, std::string_view text)
{
    Lines read{std::move(file), {}, {}};
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        read.lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    // A DOS editor's Ctrl-Z, or blank lines, at the end are no lines of the file.
    while (!read.lines.empty() && trimmed(read.lines.back()).empty()) {
        read.lines.pop_back();
    }
    return read;
}

void fault(Lines& read, std::size_t n, std::string_view what, std::string_view why)
{
    if (read.error.empty()) {
        read.error = concat(read.file, ": line ", std::to_string(n), " (", what, ") ", why);
    }
}

bool has_line(const Lines& read, std::size_t n) { return n >= 1 && n <= read.lines.size(); }

// A line the format always has: its text, or a fault when the file ends first.
std::string_view required(Lines& read, std::size_t n, std::string_view what)
{
    if (!has_line(read, n)) {
        if (read.error.empty()) {
            read.error = concat(read.file, " ends before line ", std::to_string(n), " (", what, ")");
        }
        return {};
    }
    return trimmed(read.lines[n - 1]);
}

std::string_view optional_line(const Lines& read, std::size_t n)
{
    return has_line(read, n) ? trimmed(read.lines[n - 1]) : std::string_view{};
}

// A number on a line the format always has, kept within low..high.
long required_number(Lines& read, std::size_t n, std::string_view what, long low = LONG_MIN, long high = LONG_MAX)
{
    const std::string_view text = required(read, n, what);
    if (!read.error.empty()) {
        return 0;
    }
    const std::optional<long> value = number_in(text);
    if (!value) {
        fault(read, n, what, "is not a number");
        return 0;
    }
    return std::clamp(*value, low, high);
}

// A number on a line a short form may lack: `otherwise` then; present and
// not a number, a fault.
long optional_number(Lines& read, std::size_t n, std::string_view what, long otherwise, long low, long high)
{
    if (!has_line(read, n)) {
        return otherwise;
    }
    const std::optional<long> value = number_in(trimmed(read.lines[n - 1]));
    if (!value) {
        fault(read, n, what, "is not a number");
        return otherwise;
    }
    return std::clamp(*value, low, high);
}

// A USERS record number: 1 to 65535, or 0 for none; anything else is a fault.
std::uint16_t record_number(Lines& read, long value, std::size_t n)
{
    if (value < 0 || value > UINT16_MAX) {
        fault(read, n, "USERS record", "is not a record number");
        return 0;
    }
    return static_cast<std::uint16_t>(value);
}

// "COM0:" (or COM0) is the local console, COM1 to COM8 a port.
void read_port(Lines& read, std::size_t n, DropFileVisit& v)
{
    std::string_view text = required(read, n, "COM port");
    if (!read.error.empty()) {
        return;
    }
    if (!text.empty() && text.back() == ':') {
        text.remove_suffix(1);
    }
    const std::optional<long> port = starts_ignoring_case(text, "COM") ? number_in(text.substr(3)) : std::nullopt;
    if (!port || *port < 0 || *port > highest_port) {
        fault(read, n, "COM port", "is not COM0 to COM8");
        return;
    }
    v.local = *port == 0;
    v.port_number = static_cast<std::uint16_t>(*port);
}

void read_speed(Lines& read, std::size_t n, std::string_view text, DropFileVisit& v)
{
    if (!read.error.empty()) {
        return;
    }
    if (!number_in(text)) {
        fault(read, n, "speed", "is not a number");
        return;
    }
    v.speed = text;
    v.dte_speed = text;
}

// The caller's name, or the alias when the name is empty; a fault when both are.
void read_name(Lines& read, std::size_t n, std::string_view name, std::string_view alias, DropFileVisit& v)
{
    v.name = name.empty() ? alias : name;
    v.alias = alias;
    if (read.error.empty() && v.name.empty()) {
        fault(read, n, "the caller's name", "is empty");
    }
}

bool yes(std::string_view text) { return !text.empty() && upper_ascii(text.front()) == 'Y'; }

// DOOR32.SYS, eleven lines: comm type, handle, speed, the host's name,
// USERS record, real name, alias, security, minutes left, emulation, node.
void parse_door32(Lines& read, DropFileVisit& v)
{
    const long comm_type = required_number(read, 1, "comm type");
    if (read.error.empty() && (comm_type < 0 || comm_type > 2)) {
        fault(read, 1, "comm type", "is not 0, 1 or 2");
    }
    const long handle = required_number(read, 2, "handle");
    read_speed(read, 3, required(read, 3, "speed"), v);
    v.user_record = record_number(read, required_number(read, 5, "USERS record"), 5);
    const std::string_view real_name = required(read, 6, "real name");
    const std::string_view alias = required(read, 7, "alias");
    v.security = clamped<std::uint8_t>(required_number(read, 8, "security"), 0, UINT8_MAX);
    v.minutes_left = clamped<std::int16_t>(required_number(read, 9, "minutes left"), 0, INT16_MAX);
    const long emulation = required_number(read, 10, "emulation");
    v.node = clamped<std::uint16_t>(optional_number(read, 11, "node", 0, 0, UINT16_MAX), 0, UINT16_MAX);
    read_name(read, 6, real_name, alias, v);
    if (!read.error.empty()) {
        return;
    }
    v.local = comm_type == 0;
    if (!v.local) {
        if (handle < 0 || handle > INT_MAX) {
            fault(read, 2, "handle", "is not a descriptor");
            return;
        }
        v.line = concat(comm_type == 2 ? "telnet:" : "", "fd:", std::to_string(handle));
    }
    static constexpr std::array<std::string_view, 5> emulations = {"ascii", "ansi", "avatar", "rip", "max-graphics"};
    v.graphics = emulation == 0 ? 'N' : 'Y';
    if (emulation >= 0 && emulation < static_cast<long>(emulations.size())) {
        v.terminal_type = emulations[static_cast<std::size_t>(emulation)];
    }
}

// DOOR.SYS: the 52-line form, or the first 31 (and fewer) that older and
// smaller hosts write. Lines 1 to 19 (port to minutes left) are the least
// the kit takes.
void parse_door_sys(Lines& read, DropFileVisit& v)
{
    read_port(read, 1, v);
    read_speed(read, 2, required(read, 2, "speed"), v);
    v.node = clamped<std::uint16_t>(required_number(read, 4, "node"), 0, UINT16_MAX);
    if (read.error.empty() && number_in(optional_line(read, 5))) {
        v.dte_speed = optional_line(read, 5);  // once a Y/N flag: then the speed stands
    }
    v.display = yes(required(read, 6, "screen display"));
    v.printer = yes(required(read, 7, "printer"));
    v.page_bell = yes(required(read, 8, "page bell"));
    v.caller_alarm = yes(required(read, 9, "caller alarm"));
    const std::string_view name = required(read, 10, "the caller's name");
    v.city = required(read, 11, "city");
    v.home_phone = required(read, 12, "home phone");
    v.data_phone = required(read, 13, "data phone");
    v.security = clamped<std::uint8_t>(required_number(read, 15, "security"), 0, UINT8_MAX);
    v.times_on = clamped<std::uint16_t>(number_in(optional_line(read, 16)).value_or(0), 0, UINT16_MAX);
    v.minutes_left = clamped<std::int16_t>(required_number(read, 19, "minutes left"), 0, INT16_MAX);
    const std::string_view graphics = optional_line(read, 20);
    v.graphics = equal_ignoring_case(graphics, "GR") ? 'Y' : equal_ignoring_case(graphics, "7E") ? '7' : 'N';
    v.terminal_type = has_line(read, 20) ? (v.graphics == 'Y' ? "ansi" : "ascii") : "";
    v.page_length = clamped<std::uint8_t>(optional_number(read, 21, "page length", default_page_length, 0, UINT8_MAX), 0,
                                          UINT8_MAX);
    v.expert = yes(optional_line(read, 22));
    v.user_record = record_number(read, optional_number(read, 26, "USERS record", 0, LONG_MIN, LONG_MAX), 26);
    v.error_corrected = yes(optional_line(read, 38));
    read_name(read, 10, name, optional_line(read, 36), v);
}

// DORINFOn.DEF, thirteen lines: the board's name, the sysop's first and
// last name, COM port, "19200 BAUD,N,8,1", 0, the caller's first and last
// name, city, graphics, security, minutes left, and a FOSSIL flag. The node
// is the n of the name.
void parse_dorinfo(Lines& read, DropFileVisit& v, std::uint16_t node)
{
    read_port(read, 4, v);
    const std::string_view baud = required(read, 5, "speed");
    read_speed(read, 5, baud.substr(0, std::min(baud.find_first_of(" ,"), baud.size())), v);
    const std::string_view first = required(read, 7, "the caller's first name");
    const std::string_view last = required(read, 8, "the caller's last name");
    v.city = required(read, 9, "city");
    const long graphics = required_number(read, 10, "graphics");
    if (read.error.empty() && (graphics < 0 || graphics > 2)) {
        fault(read, 10, "graphics", "is not 0, 1 or 2");
    }
    v.security = clamped<std::uint8_t>(required_number(read, 11, "security"), 0, UINT8_MAX);
    v.minutes_left = clamped<std::int16_t>(required_number(read, 12, "minutes left"), 0, INT16_MAX);
    // 1 is ANSI; 2 is ANSI colour on some hosts and AVATAR (which ANSI
    // terminals take) on others: ANSI either way.
    v.graphics = graphics == 0 ? 'N' : 'Y';
    v.terminal_type = graphics == 0 ? "ascii" : "ansi";
    v.node = node;
    const std::string full = last.empty() ? std::string(first) : concat(first, " ", last);
    read_name(read, 7, full, {}, v);
}

std::string dorinfo_name(std::uint16_t node) { return concat("DORINFO", std::to_string(node), ".DEF"); }

// The DOS name a parameter or a setting gives: a host path as a Linux host
// passes it, where one is there, else the text as a DOS name.
std::string dos_name_of(std::string_view given)
{
    return platform::dos_name_of_host_path(given).value_or(std::string(given));
}

// A DOS name the kit keeps in 50 characters: a longer one would name
// another file once cut, so it ends the visit instead.
BoundedString<50> kept_name(std::string_view name, std::string_view what)
{
    if (name.size() > BoundedString<50>::max_size) {
        fatal_detail = BoundedString<255>(name);
        report_error(concat(what, " has a DOS name longer than 50 characters"));
    }
    return name;
}

void set_flag(TextField field, bool on) { pcbsys.set_text(field, on ? "-1" : " 0"); }

// PCBOARD.SYS's image as PCBoard would have written it for this visit.
void fill_pcbsys(const DropFileVisit& v)
{
    pcbsys.bytes.fill(' ');
    pcbsys.extension.fill(0);
    pcbsys.bytes_read = static_cast<std::uint16_t>(pcbsys.bytes.size());
    pcbsys.extension_read = 0;
    set_flag(PcbSysRecord::display, v.display);
    set_flag(PcbSysRecord::printer, v.printer);
    set_flag(PcbSysRecord::page_bell, v.page_bell);
    set_flag(PcbSysRecord::caller_alarm, v.caller_alarm);
    set_flag(PcbSysRecord::error_corrected, v.error_corrected);
    pcbsys.set_byte(PcbSysRecord::graphics, static_cast<std::uint8_t>(v.graphics));
    pcbsys.set_text(PcbSysRecord::dte_speed, v.dte_speed);
    pcbsys.set_text(PcbSysRecord::connect_speed, v.local ? "Local" : v.speed);
    pcbsys.set_uint16(PcbSysRecord::user_record, v.user_record);
    const std::string_view name = v.name;
    pcbsys.set_text(PcbSysRecord::first_name, name.substr(0, std::min(name.find(' '), name.size())));
    pcbsys.set_int16(PcbSysRecord::logon_minute, minutes_of_day());
    pcbsys.set_int16(PcbSysRecord::minutes_adjust, 0);
    pcbsys.set_text(PcbSysRecord::logon_time, time_text());
    pcbsys.set_int16(PcbSysRecord::time_allowed, v.minutes_left);
    pcbsys.set_int16(PcbSysRecord::kbytes_allowed, 0);
    pcbsys.set_byte(PcbSysRecord::conference_byte, 0);
    pcbsys.set_int16(PcbSysRecord::event_minutes, 0);
    pcbsys.set_int16(PcbSysRecord::credit_minutes, 0);
    pcbsys.set_text(PcbSysRecord::full_name, v.name);
    pcbsys.set_int16(PcbSysRecord::minutes_left, v.minutes_left);
    pcbsys.set_uint16(PcbSysRecord::conference_number, 0);
}

// The caller's record until a USERS record is read: what the drop file
// says of the caller where USERS would say it.
void fill_caller_record(const DropFileVisit& v)
{
    caller_record.bytes.fill(0);
    caller_record.set_text(UserRecord::city, v.city);
    caller_record.set_text(UserRecord::home_phone, v.home_phone);
    caller_record.set_text(UserRecord::data_phone, v.data_phone);
    caller_record.set_byte(UserRecord::expert, v.expert ? 'Y' : 'N');
    caller_record.set_byte(UserRecord::security, v.security);
    caller_record.set_uint16(UserRecord::times_on, v.times_on);
    caller_record.set_byte(UserRecord::page_length, v.page_length);
    caller_record.set_text(UserRecord::expiry_date, "000000");  // never expires
}

}  // namespace

std::optional<DropFile> drop_file_named(std::string_view parameter, std::uint16_t& node)
{
    const std::size_t cut = parameter.find_last_of("/\\:");
    const std::string_view name = cut == std::string_view::npos ? parameter : parameter.substr(cut + 1);
    if (equal_ignoring_case(name, "PCBOARD.SYS")) {
        return DropFile::pcboard_sys;
    }
    if (equal_ignoring_case(name, "DOOR32.SYS")) {
        return DropFile::door32_sys;
    }
    if (equal_ignoring_case(name, "DOOR.SYS")) {
        return DropFile::door_sys;
    }
    constexpr std::string_view front = "DORINFO";
    constexpr std::string_view back = ".DEF";
    if (name.size() > front.size() + back.size() && starts_ignoring_case(name, front) &&
        equal_ignoring_case(name.substr(name.size() - back.size()), back)) {
        const std::optional<long> n = number_in(name.substr(front.size(), name.size() - front.size() - back.size()));
        if (n && *n >= 1 && *n <= UINT16_MAX) {
            node = static_cast<std::uint16_t>(*n);
            return DropFile::dorinfo;
        }
    }
    return std::nullopt;
}

DropFileRead parse_drop_file(DropFile kind, std::string_view text, std::uint16_t node_from_name)
{
    DropFileRead result;
    switch (kind) {
    case DropFile::door32_sys: {
        Lines read = split_lines("DOOR32.SYS", text);
        parse_door32(read, result.visit);
        result.error = read.error;
        break;
    }
    case DropFile::door_sys: {
        Lines read = split_lines("DOOR.SYS", text);
        parse_door_sys(read, result.visit);
        result.error = read.error;
        break;
    }
    case DropFile::dorinfo: {
        Lines read = split_lines(dorinfo_name(node_from_name), text);
        parse_dorinfo(read, result.visit, node_from_name);
        result.error = read.error;
        break;
    }
    case DropFile::pcboard_sys:
        result.error = "PCBOARD.SYS is read as PCBoard's own";
        break;
    }
    if (result.visit.local) {
        result.visit.line.clear();
        result.visit.port_number = 0;
    }
    return result;
}

void find_drop_file()
{
    std::uint16_t node = 0;
    const std::string_view given = parameter(2);
    const std::optional<DropFile> kind = drop_file_named(given, node);
    if (!kind) {
        return;  // PCBoard's node folder, as init_door_files took it
    }
    drop_file = *kind;
    node_in_name = node;
    drop_file_path = kept_name(dos_name_of(given), "The drop file");
    system_dir = path_directory(drop_file_path);
    if (system_dir.empty()) {
        system_dir = kept_name(platform::current_dos_path(), "The current directory");
    }
    door_bat_path = path_join(system_dir, "$DOOR.BAT");
    if (drop_file == DropFile::pcboard_sys) {
        pcbsys_path = drop_file_path;
        pcboard_dat_path = path_join(system_dir, "PCBOARD.DAT");
        return;
    }
    pcbsys_path = path_join(system_dir, "PCBOARD.SYS");
    // PCBoard's configuration, where another host's door needs it, is where
    // PCBoard's own tools find it.
    const std::string setting = platform::env_value("PCBDAT").value_or("");
    pcboard_dat_path = setting.empty() ? BoundedString<50>{} : kept_name(dos_name_of(setting), "PCBDAT");
}

void read_drop_file()
{
    const std::int16_t handle = open_or_fail(drop_file_path, 0, 9990);
    std::string text(most_drop_file_bytes, '\0');
    const std::int32_t got = dos_read(handle, text.data(), most_drop_file_bytes);
    dos_close(handle);
    text.resize(static_cast<std::size_t>(std::max<std::int32_t>(got, 0)));
    DropFileRead read = parse_drop_file(drop_file, text, node_in_name);
    if (read.error.empty() && !read.visit.line.empty()) {
        const std::size_t digits = read.visit.line.rfind(':') + 1;
        if (!platform::descriptor_is_open(std::stoi(read.visit.line.substr(digits)))) {
            read.error = "DOOR32.SYS: line 2 (handle) is no open descriptor of this door";
        }
    }
    if (!read.error.empty()) {
        fatal_detail = concat("in ", drop_file_path);
        report_error(read.error);
    }
    visit = std::move(read.visit);
    fill_pcbsys(visit);
    fill_caller_record(visit);
    // The values derived from PCBOARD.SYS, from the drop file's own texts
    // (a speed of six digits is cut in PCBOARD.SYS's five).
    local_login = visit.local;
    connect_speed_text = visit.local ? std::string("Local") : visit.speed;
    graphics_mode = visit.graphics == 'Y';
    first_name = std::string_view(visit.name).substr(0, std::min(visit.name.find(' '), visit.name.size()));
    language_text.clear();
    user_name = visit.name;
    user_alias = visit.alias;
    security_level = visit.security;
    conference = 0;
    CallerTerminal terminal;
    if (!visit.terminal_type.empty()) {
        terminal.type = visit.terminal_type;
    }
    set_drop_file_terminal(terminal);
}

void take_drop_file_line()
{
    if (drop_file == DropFile::pcboard_sys) {
        return;
    }
    com_port.port_number = visit.local ? std::uint16_t{0} : visit.line.empty() ? visit.port_number : handle_port;
    platform::set_drop_file_line(visit.line);
    com_port.strip_high_bit = visit.graphics == '7';
    if (pcboard_dat_path.empty()) {
        keyboard_timeout = drop_file_keyboard_timeout;  // PCBOARD.DAT's line 89 is not there to say
    }
    if (visit.node != 0) {
        savestr(node_text, uint16_text(visit.node));
    }
}

void init_drop_files()
{
    drop_file = DropFile::pcboard_sys;
    drop_file_path.clear();
    user_alias.clear();
    visit = DropFileVisit{};
    node_in_name = 0;
    platform::set_drop_file_line({});
}

}  // namespace dorvex
