// PCBOARD.SYS and the USERS file as any bytes: the first input byte splits
// the rest between the two files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(data[0]) * 8, size - 1);
    fuzz::start_board(fuzz::SysopKey::kept, {"KAYSTASH.CNF", "C:\\", data[0] % 2 == 0 ? "-" : "G"});
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::put_file("PCBOARD.SYS", bytes.substr(0, split));
    fuzz::put_file("USERS", bytes.substr(split));
    dorvex::savestr(dorvex::users_file, "C:\\USERS");
    try {
        dorvex::load_caller();
        dorvex::read_user_record();
        dorvex::write_user_record();
        dorvex::write_pcbsys_blanked();
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
