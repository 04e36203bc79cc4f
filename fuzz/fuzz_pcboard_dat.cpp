// PCBOARD.DAT as any bytes: the configuration reader must take whatever a
// sysop's editor left behind.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::start_board(fuzz::SysopKey::kept);
    fuzz::put_file("PCBOARD.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        dorvex::read_pcboard_dat();
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
