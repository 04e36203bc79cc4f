// Display macros on any text: the first bytes fill the slots and the
// caller's name, the rest is the text expanded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/board/fatal_error.h"
#include "kit/output/colours.h"
#include "kit/output/macros.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::start_board();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto piece = [&bytes]() {
        const std::size_t cut = std::min(bytes.find('\n'), bytes.size());
        const std::string_view part = bytes.substr(0, cut);
        bytes.remove_prefix(std::min(cut + 1, bytes.size()));
        return part;
    };
    dorvex::graphics_mode = size % 2 == 0;
    dorvex::disconnect_caller = true;  // an "@WAIT@" gets its answer at once
    dorvex::macro_param2 = piece();
    dorvex::macro_param3 = piece();
    dorvex::user_name = piece();
    dorvex::BoundedString<255> text = bytes;
    dorvex::expand_macros(text);
    return 0;
}
