// Texts kept on the heap, as the kit keeps PCBOARD.DAT's names and paths:
// a HeapText refers to nothing, or to a block of exactly length + 1 bytes,
// the length byte followed by the characters, taken from the program's heap
// (platform::heap_allocate) so that its budget applies. The block belongs
// to the HeapText: savestr releases the old one before it stores a new
// one. A HeapText cannot be copied, so no two refer to one block.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

struct HeapText {
    HeapText() = default;
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;

    std::uint8_t* block = nullptr;
};

// Replaces the kept text by a heap copy of text (up to 255 characters).
// When the heap's largest free block is under length + 100 bytes it first
// hands "out of heap, savestr: [text]" to heap_warning_hook and goes on;
// when the allocation itself fails, std::bad_alloc reaches the exit hook as
// the run-time heap error.
void savestr(HeapText& kept, std::string_view text);
// Where that warning goes: the DOS file layer installs its error report
// (dos_error_file) at start-up; unset, the warning is dropped.
extern void (*heap_warning_hook)(std::string_view line);

// savestr of the kept text followed by text (up to 128 characters). A
// reference that holds nothing counts as holding the empty text.
void append_saved(HeapText& kept, std::string_view text);

// The kept text; empty when nothing is held.
std::string_view heap_text_view(const HeapText& kept);

// Whether a text (possibly the empty one) is held.
bool heap_text_held(const HeapText& kept);

// Gives the block back; the reference then holds nothing.
void release_heap_text(HeapText& kept);

}  // namespace dorvex
