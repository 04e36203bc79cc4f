#include "kit/util/heap_text.h"

#include <cstring>

#include "kit/util/bounded_string.h"
#include "platform/dos/dos_memory.h"

namespace dorvex {

void (*heap_warning_hook)(std::string_view line) = nullptr;

namespace {

// Below this much free heap beyond the text itself, savestr warns.
constexpr std::uint32_t heap_reserve = 100;
constexpr std::size_t appended_max = 128;

}  // namespace

void savestr(HeapText& kept, std::string_view text)
{
    // Copied first: the text may be the kept one, whose block goes next.
    const BoundedString<255> copy(text);
    release_heap_text(kept);
    const std::size_t length = copy.size();
    if (platform::heap_largest_free() < length + heap_reserve && heap_warning_hook != nullptr) {
        heap_warning_hook(concat("out of heap, savestr: [", copy, "]"));
    }
    auto* block = static_cast<std::uint8_t*>(platform::heap_allocate(length + 1));
    block[0] = static_cast<std::uint8_t>(length);
    std::memcpy(block + 1, copy.data(), length);
    kept.block = block;
}

void append_saved(HeapText& kept, std::string_view text)
{
    savestr(kept, concat(heap_text_view(kept), text.substr(0, appended_max)));
}

std::string_view heap_text_view(const HeapText& kept)
{
    if (kept.block == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(kept.block + 1), kept.block[0]};
}

bool heap_text_held(const HeapText& kept) { return kept.block != nullptr; }

void release_heap_text(HeapText& kept)
{
    if (kept.block != nullptr) {
        platform::heap_release(kept.block, std::size_t{kept.block[0]} + 1);
        kept.block = nullptr;
    }
}

}  // namespace dorvex
