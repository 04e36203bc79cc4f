#include "kit/board/caller_records.h"

#include "kit/board/command_line.h"
#include "kit/board/display_settings.h"
#include "kit/board/fatal_error.h"
#include "kit/board/message_slots.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/record_io.h"
#include "kit/board/time_limits.h"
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
    read_pcbsys();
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
    read_record(heap_text_view(users_file), user_index(), caller_record.bytes.data(), user_record_size);
    const std::string_view expiry = caller_record.text(UserRecord::expiry_date);
    if (enforce_expiry && expiry[0] != '0' && expiry < yymmdd_text().view()) {
        security_level = caller_record.byte(UserRecord::expired_security);
    } else {
        security_level = caller_record.byte(UserRecord::security);
    }
    const std::uint8_t last = caller_record.byte(UserRecord::last_conference);
    conference = last != 0 && last != 255 ? last : caller_record.uint16(UserRecord::last_conference_word);
    user_name = trimmed<30>(pcbsys.text(PcbSysRecord::full_name));
}

void write_user_record()
{
    if (!write_users_on_exit) {
        return;
    }
    rate_step();  // time settled at its rate first, so any credit it adds is written
    write_record(heap_text_view(users_file), user_index(), caller_record.bytes.data(), user_record_size,
                 user_record_writing_hook);
    if (user_record_written_hook != nullptr) {
        user_record_written_hook();
    }
}

void write_pcbsys()
{
    if (!write_pcbsys_on_exit) {
        return;
    }
    // The new file is made under a name the door frees first (a stale one,
    // or a link planted there, goes; nothing it points at is opened), and
    // only if the name is still free then.
    const BoundedString<64> new_file = path_join(system_dir, "PCBOARD.$$$");
    dos_delete(new_file);
    const std::int16_t handle = dos_create_new(new_file);
    if (handle == -1) {
        dos_file_name = pcbsys_path;  // the file being written, as the sysop knows it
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
        dos_delete(new_file);
        dos_file_name = pcbsys_path;
        open_error(112);
    }
}

void write_pcbsys_blanked()
{
    std::fill(pcbsys.bytes.begin() + 9, pcbsys.bytes.begin() + 128, std::uint8_t{' '});
    write_pcbsys();
}

std::uint16_t kbyte_credit() { return caller_record.uint16(UserRecord::kbyte_credit); }

void set_kbyte_credit(std::uint16_t credit) { caller_record.set_uint16(UserRecord::kbyte_credit, credit); }

std::uint8_t page_length() { return caller_record.byte(UserRecord::page_length); }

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
    user_record_written_hook = nullptr;
    user_record_writing_hook = nullptr;
}

}  // namespace dorvex
