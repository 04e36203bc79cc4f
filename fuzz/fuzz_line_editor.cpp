// The line editor on any keys: the first byte sets the maximum and the
// switches, the rest is typed, locally or by the caller.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/line_editor.h"
#include "platform/screen/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    fuzz::start_board();
    const std::size_t max = data[0] % 64 + 1;
    const bool echo = (data[0] & 0x40) != 0;
    const bool editor_line = (data[0] & 0x80) != 0;
    dorvex::allow_escape_codes = (size % 2) == 0;
    dorvex::char_filter_off = (size % 3) == 0;
    platform::test_push_keys(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    dorvex::BoundedString<255> buffer;
    dorvex::edit_line(buffer, max, echo, editor_line);
    return 0;
}
