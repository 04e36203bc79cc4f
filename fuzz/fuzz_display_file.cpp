// Display and help files as any bytes: the first byte picks the mode and
// the caller's graphics, the first line is what the caller types (help
// topics, "More:" answers), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/files/display_files.h"
#include "kit/output/colours.h"
#include "kit/util/program_end.h"
#include "platform/screen/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    fuzz::start_board();
    constexpr int modes[] = {1, 2, 4, 5};
    const int mode = modes[data[0] % 4];
    dorvex::graphics_mode = (data[0] & 0x04) != 0;
    dorvex::caller_record.set_byte(dorvex::UserRecord::page_length, static_cast<std::uint8_t>(data[0] >> 3));
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    platform::test_push_keys(fuzz::take_line(input));
    fuzz::put_file("FUZZ", input);
    try {
        dorvex::display_file("FUZZ", mode);
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
