// The local screen's ANSI interpreter on any bytes, split into writes at
// the input's own boundaries (a 0xFF byte starts a new write).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/lifecycle/unit_init.h"
#include "kit/support/text_file.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::use_test_platform();
    dorvex::init_units();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find('\xFF', start), bytes.size());
        dorvex::write_text(dorvex::std_output, bytes.substr(start, end - start));
        dorvex::flush_text(dorvex::std_output);
        start = end + 1;
    }
    return 0;
}
