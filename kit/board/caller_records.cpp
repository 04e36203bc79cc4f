#include "kit/board/caller_records.h"

#include <algorithm>
#include <string>

#include "kit/board/command_line.h"
#include "kit/board/display_settings.h"
#include "kit/board/drop_files.h"
#include "kit/board/fatal_error.h"
#include "kit/board/message_slots.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/record_io.h"
#include "kit/board/time_limits.h"
#include "kit/serial/caller_terminal.h"
#include "kit/support/dos_calls.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"

namespace dorvex {

PcbSysRecord pcbsys;
UserRecord caller_record;
BoundedString<30> user_name;
BoundedString<20> first_name;
BoundedString<8> connect_speed_text;
BoundedString<4> language_text;
std::uint16_t security_level = 0;
std::uint16_t conference = 0;
bool write_users_on_exit = true;
bool write_pcbsys_on_exit = true;
bool write_credit_on_exit = true;
bool users_record_required = false;
bool users_record_read = false;
void (*user_record_written_hook)() = nullptr;
void (*user_record_writing_hook)() = nullptr;

namespace {

template <std::size_t N>
BoundedString<N> trimmed(std::string_view field)
{
    BoundedString<N> text = field;
    strip_trailing(text);
    return text;
}

// The USERS record index (from 0) of the caller. A record number of 0 gives
// FFFFh, which the guarded record I/O refuses as beyond the end of the file
// instead of seeking in front of its start.
std::uint16_t user_index() { return static_cast<std::uint16_t>(pcbsys.uint16(PcbSysRecord::user_record) - 1U); }

// The drop file the caller's name came from, for the message of a USERS
// record that is not theirs.
std::string_view drop_file_label()
{
    if (drop_file == DropFile::pcboard_sys) {
        return "PCBOARD.SYS";
    }
    const std::string_view path = drop_file_path.view();
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Under another host's drop file: read the first time load_caller runs.
bool visit_read = false;

// Under another host's drop file, whether the USERS record can be read: a
// USERS file from PCBOARD.DAT and a record number from the drop file. A
// door that needs it ends here when it cannot.
bool users_record_named()
{
    const bool users_known = !heap_text_view(users_file).empty();
    const bool record_known = pcbsys.uint16(PcbSysRecord::user_record) != 0;
    if (users_record_required && !users_known) {
        report_error("This door needs PCBoard's USERS file: set PCBDAT to the path of PCBOARD.DAT");
    }
    if (users_record_required && !record_known) {
        report_error(drop_file == DropFile::dorinfo
                         ? "This door needs the caller's USERS record: DORINFO gives none, DOOR.SYS and DOOR32.SYS do"
                         : "This door needs the caller's USERS record: the drop file names none");
    }
    return users_known && record_known;
}

}  // namespace

void read_pcbsys()
{
    pcbsys.bytes.fill(0);
    pcbsys.extension.fill(0);
    const std::int16_t handle = open_or_fail(pcbsys_path, 0, 9990);
    const std::int32_t got = dos_read(handle, pcbsys.bytes.data(), static_cast<std::uint16_t>(pcbsys.bytes.size()));
    pcbsys.bytes_read = static_cast<std::uint16_t>(got < 0 ? 0 : got);
    const std::int32_t more =
        dos_read(handle, pcbsys.extension.data(), static_cast<std::uint16_t>(pcbsys.extension.size()));
    pcbsys.extension_read = static_cast<std::uint16_t>(more < 0 ? 0 : more);
    dos_close(handle);
}

void load_caller()
{
    if (drop_file != DropFile::pcboard_sys) {
        if (!visit_read) {
            read_drop_file();
            visit_read = true;
        }
        return;
    }
    read_pcbsys();
    // Every layout of PCBOARD.SYS has its 128 bytes at least: a shorter file
    // (cut off, or not PCBoard's) would give a caller a cut name and a
    // record number of zeros, and the visit's write-back a file still wrong.
    if (pcbsys.bytes_read < pcbsys_shortest) {
        macro_param5 = pcbsys.bytes_read;
        fatal_detail = concat(pcbsys_path, ": ", std::to_string(pcbsys.bytes_read), " bytes, fewer than the ",
                              std::to_string(pcbsys_shortest), " of its shortest layout");
        report_error("PCBOARD.SYS is too short ($5W$ bytes)");
    }
    const std::string_view record = pcbsys.text(TextField{PcbSysRecord::user_record.offset, 2});
    const bool logged_in = pcbsys.byte(ByteField{PcbSysRecord::full_name.offset}) > 32 && record != "  " &&
                           record != "-1";
    if (!logged_in) {
        if (door_mode == '-' || door_mode == 'N' || door_mode == 'R') {
            dos_delete(door_bat_path);
        }
        macro_param6 = pcbsys.uint16(PcbSysRecord::user_record);
        report_error("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }
    local_login = pcbsys.text(PcbSysRecord::connect_speed)[0] == 'L';
    connect_speed_text = trimmed<8>(pcbsys.text(PcbSysRecord::connect_speed));
    graphics_mode = pcbsys.character(PcbSysRecord::graphics) == 'Y';
    first_name = trimmed<20>(pcbsys.text(PcbSysRecord::first_name));
    language_text = trimmed<4>(pcbsys.text(PcbSysRecord::language));
}

void read_user_record()
{
    if (drop_file != DropFile::pcboard_sys && !users_record_read && !users_record_named()) {
        return;  // what the drop file said of the caller stands
    }
    read_record(heap_text_view(users_file), user_index(), caller_record.bytes.data(), user_record_size);
    const std::string_view expiry = caller_record.text(UserRecord::expiry_date);
    if (enforce_expiry && expiry[0] != '0' && expiry < yymmdd_text().view()) {
        security_level = caller_record.byte(UserRecord::expired_security);
    } else {
        security_level = caller_record.byte(UserRecord::security);
    }
    const std::uint8_t last = caller_record.byte(UserRecord::last_conference);
    conference = last != 0 && last != 255 ? last : caller_record.uint16(UserRecord::last_conference_word);
    if (drop_file == DropFile::pcboard_sys) {
        user_name = trimmed<30>(pcbsys.text(PcbSysRecord::full_name));
    }
    // Whichever drop file gave the record number, the record must be the
    // caller's: the real name it gives (PCBOARD.SYS's full name, or the
    // name a host's drop file put there), never an alias.
    if (!local_mode) {
        check_caller_record(pcbsys.text(PcbSysRecord::full_name), drop_file_label());
    }
    users_record_read = true;
}

bool same_caller_name(std::string_view a, std::string_view b)
{
    const auto unpadded = [](std::string_view name) {
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) {
            name.remove_suffix(1);
        }
        return name;
    };
    return equal_ignoring_case(unpadded(a), unpadded(b));
}

void check_caller_record(std::string_view caller_name, std::string_view source_file)
{
    const std::string_view stored = caller_record.text(UserRecord::name);
    if (same_caller_name(stored, caller_name)) {
        return;
    }
    BoundedString<25> users_name = stored;
    strip_trailing(users_name);
    BoundedString<25> callers = caller_name;
    strip_trailing(callers);
    macro_param2 = source_file;
    macro_param3 = users_name;
    macro_param4 = callers;
    macro_param5 = pcbsys.uint16(PcbSysRecord::user_record);
    fatal_detail = concat(heap_text_view(users_file), " record ", std::to_string(macro_param5), " holds ",
                          users_name.empty() ? std::string("no name") : concat("\"", users_name, "\""), ", ",
                          source_file, " names \"", callers, "\": nothing was changed");
    report_error("USERS record $5W$ is $3$, not $4$ of $2$");
}

void write_user_record()
{
    // Under another host's drop file there is a USERS record to write only
    // once one was read.
    if (!write_users_on_exit || (drop_file != DropFile::pcboard_sys && !users_record_read)) {
        return;
    }
    rate_step();  // time settled at its rate first, so any credit it adds is written
    if (write_credit_on_exit) {
        write_record(heap_text_view(users_file), user_index(), caller_record.bytes.data(), user_record_size,
                     user_record_writing_hook);
    } else {
        write_record_around(heap_text_view(users_file), user_index(), caller_record.bytes.data(), user_record_size,
                            UserRecord::kbyte_credit.offset, 2, user_record_writing_hook);
    }
    if (user_record_written_hook != nullptr) {
        user_record_written_hook();
    }
}

void write_pcbsys()
{
    if (!write_pcbsys_on_exit || drop_file != DropFile::pcboard_sys) {
        return;  // nothing goes back into another host's drop file
    }
    // The new file is made under a name the door frees first (a stale one,
    // or a link planted there, goes; nothing it points at is opened), and
    // only if the name is still free then.
    const BoundedString<64> new_file = path_join(system_dir, "PCBOARD.$$$");
    dos_delete(new_file);
    const std::int16_t handle = dos_create_new(new_file);
    if (handle == -1) {
        // The file that failed is the new one beside PCBOARD.SYS (a
        // read-only node folder, say); the message names the file the
        // sysop knows.
        fatal_detail = concat(new_file, " during CREAT: ", dos_failure_cause(last_dos_error));
        dos_file_name = pcbsys_path;
        open_error(112);
    }
    pcbsys.set_uint16(PcbSysRecord::conference_number, caller_record.byte(UserRecord::last_conference));
    if (pcbsys.bytes_read > 0) {
        write_exact(handle, pcbsys.bytes.data(), pcbsys.bytes_read);
    }
    if (pcbsys.extension_read > 0) {
        write_exact(handle, pcbsys.extension.data(), pcbsys.extension_read);
    }
    commit_exact(handle);
    dos_close(handle);
    if (!dos_replace(new_file, pcbsys_path)) {
        fatal_detail = concat(new_file, " renamed over ", pcbsys_path, ": ", dos_failure_cause(dos_regs.ax));
        dos_delete(new_file);
        dos_file_name = pcbsys_path;
        open_error(112);
    }
    // The rename reaches the disk with the node folder, so that a power cut
    // cannot bring the old file back under the new one's name after
    // PCBoard has read it.
    if (!dos_commit_entry(pcbsys_path)) {
        name_file_param(-1);
        macro_param5 = dos_regs.ax;
        macro_param6 = 0;
        fatal_detail = concat(pcbsys_path, ": its folder could not be committed: ", dos_failure_cause(last_dos_error));
        report_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
}

void write_pcbsys_blanked()
{
    std::fill(pcbsys.bytes.begin() + 9, pcbsys.bytes.begin() + 128, std::uint8_t{' '});
    write_pcbsys();
}

std::uint16_t kbyte_credit() { return caller_record.uint16(UserRecord::kbyte_credit); }

std::uint16_t stored_kbyte_credit()
{
    UserRecord stored;
    read_record(heap_text_view(users_file), user_index(), stored.bytes.data(), user_record_size);
    return stored.uint16(UserRecord::kbyte_credit);
}

void set_kbyte_credit(std::uint16_t credit) { caller_record.set_uint16(UserRecord::kbyte_credit, credit); }

std::uint8_t page_length()
{
    if (drop_file != DropFile::pcboard_sys && !users_record_read) {
        return caller_page_length();
    }
    return caller_record.byte(UserRecord::page_length);
}

std::uint8_t caller_page_length()
{
    const std::uint8_t recorded = caller_record.byte(UserRecord::page_length);
    if (recorded != 0) {
        return recorded;
    }
    const int rows = caller_terminal().rows;
    if (rows > 1) {
        return static_cast<std::uint8_t>(std::min(rows - 1, 255));
    }
    return default_page_length;
}

bool expert_mode() { return caller_record.character(UserRecord::expert) == 'Y'; }

void init_caller_records()
{
    pcbsys.bytes.fill(' ');
    pcbsys.extension.fill(0);
    pcbsys.set_text(PcbSysRecord::display, "-1");
    pcbsys.set_text(PcbSysRecord::dte_speed, "19200");
    pcbsys.set_text(PcbSysRecord::connect_speed, "Local");
    pcbsys.bytes_read = static_cast<std::uint16_t>(pcbsys.bytes.size());
    pcbsys.extension_read = 0;
    caller_record.bytes.fill(0);
    user_name.clear();
    first_name.clear();
    connect_speed_text.clear();
    language_text.clear();
    local_login = true;
    security_level = 0;
    conference = 0;
    write_users_on_exit = true;
    write_pcbsys_on_exit = true;
    write_credit_on_exit = true;
    users_record_required = false;
    users_record_read = false;
    visit_read = false;
    user_record_written_hook = nullptr;
    user_record_writing_hook = nullptr;
}

}  // namespace dorvex
