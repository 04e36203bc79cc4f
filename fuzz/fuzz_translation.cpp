// Command translation with any table: the first line is the caller's
// answer, the rest is VEXXMORE. A caller is logged in at USERS record 1, so
// that a DOS command's write-back of USERS and PCBOARD.SYS, and the reload
// after it, run as on a board instead of ending at "Can't open".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/sysop/translation.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"

namespace {

void log_in_caller()
{
    dorvex::pcbsys.set_text(dorvex::PcbSysRecord::full_name, "FUZZ CALLER");
    dorvex::pcbsys.set_uint16(dorvex::PcbSysRecord::user_record, 1);
    const auto& bytes = dorvex::pcbsys.bytes;
    fuzz::put_file("PCBOARD.SYS", std::string(bytes.begin(), bytes.end()));
    fuzz::put_file("USERS", std::string(dorvex::user_record_size, '\0'));
    dorvex::savestr(dorvex::users_file, "C:\\USERS");
    dorvex::load_caller();
    dorvex::read_user_record();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::start_board();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    dorvex::stacked_commands = fuzz::take_line(input);
    fuzz::put_file("VEXXMORE", input);
    fuzz::put_file("FSEC", "*.*,0,FREE\r\n");
    dorvex::savestr(dorvex::file_security_file, "C:\\FSEC");
    try {
        log_in_caller();
        dorvex::security_level = 100;
        dorvex::xlat("VEXXMORE");
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
