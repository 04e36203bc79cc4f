#include "kit/board/door_files.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"
#include "kit/util/paths.h"
#include "platform/host/environment.h"

namespace dorvex {

BoundedString<50> door_file_directory;
BoundedString<50> scratch_base_name;
BoundedString<50> mail_base_name;
BoundedString<50> scratch_file_name;
BoundedString<50> mail_file_name;
BoundedString<50> door_res_path;
BoundedString<50> debug_file_name;

void build_door_file_names()
{
    const BoundedString<8> number = uint16_text(caller_record.byte(UserRecord::mail_number));
    scratch_file_name = join_upper(scratch_base_name, number, mail_extension);
    mail_file_name = join_upper(mail_base_name, number, mail_extension);
    door_res_path = path_join(door_file_directory, "$DOOR.RES");
    if (const auto capfile = platform::env_value("CAPFILE")) {
        debug_file_name = *capfile;
    } else {
        debug_file_name = concat("DEBUG", networked ? heap_text_view(node_text) : std::string_view{}, ".OUT");
    }
}

std::uint16_t kbytes_left()
{
    const std::int16_t allowed = pcbsys.int16(PcbSysRecord::kbytes_allowed);
    const std::int32_t today =
        allowed == 32767 ? 0 : mbf_double_int32(caller_record.mbf_double(UserRecord::bytes_today));
    // 64-bit, so that a huge count downloaded today cannot overflow.
    const std::int64_t total = (static_cast<std::int64_t>(kbyte_credit()) + allowed) * 1024;
    const std::int64_t left = (total - today) / 1024;
    if (left < 0) {
        return 0;
    }
    return left >= 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(left);
}

void init_door_file_names()
{
    door_file_directory.clear();
    scratch_base_name.clear();
    mail_base_name.clear();
    scratch_file_name.clear();
    mail_file_name.clear();
    door_res_path.clear();
    debug_file_name.clear();
}

}  // namespace dorvex
