#include "platform/dos/dos_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace platform {

namespace {

std::uint32_t dos_budget_paragraphs = default_dos_memory_budget / 16;
std::uint32_t dos_used_paragraphs = 0;
std::map<void*, std::uint16_t> dos_blocks;

std::uint32_t heap_budget = default_heap_budget;
std::uint32_t heap_used = 0;

std::uint16_t free_paragraphs()
{
    const std::uint32_t free = dos_budget_paragraphs > dos_used_paragraphs ? dos_budget_paragraphs - dos_used_paragraphs : 0;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(free, 0xFFFF));
}

}  // namespace

void* dos_allocate(std::uint16_t paragraphs, std::uint16_t& largest)
{
    const std::uint16_t free = free_paragraphs();
    if (paragraphs > free) {
        largest = free;
        return nullptr;
    }
    // DOS hands out a block of no paragraphs too; the host needs a byte.
    const std::size_t bytes = paragraphs == 0 ? 1 : static_cast<std::size_t>(paragraphs) * 16;
    void* block = std::calloc(bytes, 1);  // NOLINT(cppcoreguidelines-no-malloc): a raw DOS block
    if (block == nullptr) {
        largest = free;
        return nullptr;
    }
    dos_blocks.emplace(block, paragraphs);
    dos_used_paragraphs += paragraphs;
    largest = free_paragraphs();
    return block;
}

bool dos_release(void* block)
{
    const auto found = dos_blocks.find(block);
    if (found == dos_blocks.end()) {
        return false;
    }
    dos_used_paragraphs -= found->second;
    dos_blocks.erase(found);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
    return true;
}

std::uint16_t dos_largest_block() { return free_paragraphs(); }

void set_dos_memory_budget(std::uint32_t bytes) { dos_budget_paragraphs = bytes / 16; }

void* heap_allocate(std::size_t bytes)
{
    if (bytes > heap_budget - heap_used) {
        throw std::bad_alloc();
    }
    void* block = ::operator new(bytes);
    heap_used += static_cast<std::uint32_t>(bytes);
    return block;
}

void heap_release(void* block, std::size_t bytes)
{
    if (block == nullptr) {
        return;
    }
    ::operator delete(block);
    heap_used -= std::min<std::uint32_t>(heap_used, static_cast<std::uint32_t>(bytes));
}

std::uint32_t heap_largest_free() { return heap_budget - heap_used; }

void set_heap_budget(std::uint32_t bytes) { heap_budget = std::max(bytes, heap_used); }

void reset_memory()
{
    for (auto& [block, paragraphs] : dos_blocks) {
        std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
    }
    dos_blocks.clear();
    dos_used_paragraphs = 0;
    dos_budget_paragraphs = default_dos_memory_budget / 16;
    // Heap texts are owned by the kit's variables, which the units'
    // initialisation drops; the count starts again from zero.
    heap_used = 0;
    heap_budget = default_heap_budget;
}

}  // namespace platform
