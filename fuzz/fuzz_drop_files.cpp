// A host's drop file as any bytes: the first input byte chooses the format
// (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF) and whether the door needs the USERS
// record; the rest is the file. Start-up reads it into the visit, with a
// PCBOARD.DAT and USERS file beside it, or ends with its one line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/board/drop_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/program_end.h"
#include "platform/host/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    static constexpr std::array<const char*, 3> names = {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"};
    const char* name = names[(data[0] & 0x7F) % names.size()];
    fuzz::start_board(fuzz::SysopKey::kept, {"NONE", std::string("C:\\") + name});
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::put_file(name, bytes);
    fuzz::put_file("USERS", std::string(800, ' '));
    platform::set_test_env("PCBDAT", "C:\\PCBOARD.DAT");
    fuzz::put_file("PCBOARD.DAT", std::string(28, '\n') + "C:\\USERS\n");
    dorvex::users_record_required = (data[0] & 0x80) != 0;
    try {
        dorvex::find_drop_file();
        dorvex::load_caller();
        dorvex::read_pcboard_dat();
        dorvex::take_drop_file_line();
        dorvex::read_user_record();
        (void)dorvex::caller_page_length();
        dorvex::write_user_record();
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
