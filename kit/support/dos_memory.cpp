#include "kit/support/dos_memory.h"

#include <cstring>

#include "kit/support/text_file.h"
#include "kit/util/bounded_string.h"
#include "kit/util/program_end.h"
#include "platform/dos/dos_memory.h"

namespace dorvex {

void dos_getmem(std::uint8_t*& pointer, std::uint16_t size)
{
    std::uint16_t largest = 0;
    void* block = nullptr;
    if (size <= largest_dos_request) {
        const auto paragraphs = static_cast<std::uint16_t>((size + 15U) / 16U);
        block = platform::dos_allocate(paragraphs, largest);
    } else {
        largest = platform::dos_largest_block();
    }
    if (block == nullptr) {
        write_text(std_output, concat("\r\ndos_getmem: Can't allocate ", std::to_string(size),
                                      " bytes.\r\nLargest available block is ",
                                      std::to_string(static_cast<std::uint32_t>(largest) * 16U), " bytes."));
        end_program(99);
    }
    pointer = static_cast<std::uint8_t*>(block);
    std::memset(pointer, 0, size);
}

void dos_freemem(std::uint8_t*& pointer)
{
    if (pointer != nullptr) {
        platform::dos_release(pointer);
        pointer = nullptr;
    }
}

std::uint32_t largest_free_block() { return static_cast<std::uint32_t>(platform::dos_largest_block()) * 16U; }

}  // namespace dorvex
