// DOS memory (INT 21h functions 48h, 49h) and the program's heap, both with
// a budget, so that refusals and "largest free block" figures behave as on
// a PC with 640 KB. Blocks are accounted in 16-byte paragraphs and come
// zero-filled from the host's allocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t default_dos_memory_budget = 600U * 1024U;
inline constexpr std::uint32_t default_heap_budget = 64U * 1024U;

// 48h: a block of paragraphs, or nullptr with the largest free block (in
// paragraphs) stored in largest.
void* dos_allocate(std::uint16_t paragraphs, std::uint16_t& largest);
// 49h: false when the block is not one of ours.
bool dos_release(void* block);
// 48h with BX=FFFFh: the largest free block in paragraphs.
std::uint16_t dos_largest_block();
void set_dos_memory_budget(std::uint32_t bytes);

// The program's heap, for texts kept on it. heap_allocate throws
// std::bad_alloc past the budget (the run-time heap overflow).
void* heap_allocate(std::size_t bytes);
void heap_release(void* block, std::size_t bytes);
std::uint32_t heap_largest_free();
void set_heap_budget(std::uint32_t bytes);

// Releases every block and restores both budgets (test set-up).
void reset_memory();

}  // namespace platform
