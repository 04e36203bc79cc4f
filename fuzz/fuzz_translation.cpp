// Command translation with any table: the first line is the caller's
// answer, the rest is VEXXMORE.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/sysop/translation.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::start_board();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    dorvex::stacked_commands = fuzz::take_line(input);
    dorvex::security_level = 100;
    fuzz::put_file("VEXXMORE", input);
    fuzz::put_file("FSEC", "*.*,0,FREE\r\n");
    dorvex::savestr(dorvex::file_security_file, "C:\\FSEC");
    try {
        dorvex::xlat("VEXXMORE");
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
