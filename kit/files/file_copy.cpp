/*
 * Copies a file through one DOS memory block, or moves it by renaming, with the copy as the
 * fallback. The DOS calls report through the shared dos_regs and short_write, so these are read
 * straight after the call they belong to.
 */
#include "kit/files/file_copy.h"

#include <algorithm>

#include "kit/output/caller_log.h"
#include "kit/support/dos_calls.h"
#include "kit/support/dos_memory.h"
#include "kit/util/bounded_string.h"

namespace dorvex {

namespace {

constexpr std::uint32_t copy_buffer_size = 32768;
constexpr std::uint32_t memory_reserve = 2048;
constexpr std::uint16_t io_disk_read = 100;
constexpr std::uint16_t io_disk_write = 101;

}  // namespace

bool copy_file(std::string_view source_name, std::string_view target_name)
{
    const BoundedString<65> source_text = source_name;
    const BoundedString<65> target_text = target_name;
    const std::int16_t source = dos_open(source_text, 0);
    if (source == -1) {
        return false;
    }
    const std::int16_t target = dos_create(target_text);
    if (target == -1) {
        dos_close(source);
        return false;
    }
    const std::uint32_t free = largest_free_block();
    // The target already exists here and has to be deleted again. The test also keeps the
    // subtraction below from wrapping and the block from being zero bytes, with which the copy
    // loop would never end.
    if (free <= memory_reserve) {
        dos_close(source);
        dos_close(target);
        dos_delete(target_text);
        log_message("Can't allocate COPY_FILE buffer!", true);
        return false;
    }
    // With 10000 bytes free the block is 7952; the upper limit of 32768 still fits the 16-bit
    // count.
    const auto size = static_cast<std::uint16_t>(std::min(copy_buffer_size, free - memory_reserve));
    std::uint8_t* buffer = nullptr;
    dos_getmem(buffer, size);
    std::int32_t got = 0;
    std::uint16_t written = 0;
    // A block written short of size ends the loop. A file of 40000 bytes goes as 32768 and 7232;
    // one of exactly 32768 needs a second pass that reads and writes 0. Either way written equals
    // got, which marks success, while a full disk leaves written smaller.
    do {
        got = dos_read(source, buffer, size);
        if (got < 0) {
            break;
        }
        dos_write(target, buffer, static_cast<std::uint16_t>(got));
        written = dos_regs.ax;
    } while (written == size);
    dos_freemem(buffer);
    dos_close(source);
    dos_close(target);
    if (got >= 0 && written == got) {
        return true;
    }
    dos_delete(target_text);
    log_message(concat("Sorry, no disk space for ", target_text), true);
    return false;
}

std::uint16_t move_file(std::string_view source, std::string_view target)
{
    if (!dos_rename(BoundedString<65>(source), BoundedString<65>(target))) {
        if (!copy_file(source, target)) {
            return io_disk_write;
        }
        dos_delete(BoundedString<65>(source));
        return 0;
    }
    // The rename has already happened, so an error returned from here on does not mean that the
    // file is still under its old name.
    const std::int16_t handle = dos_open(BoundedString<65>(target), 2);
    if (handle == -1) {
        return dos_regs.ax != 0 ? dos_regs.ax : io_disk_read;
    }
    std::uint8_t first = 0;
    std::uint16_t result = 0;
    if (dos_read(handle, &first, 1) != 1) {
        result = io_disk_read;  // an empty target
    } else {
        // Reading moved the position to 1; without the seek the byte would overwrite the second
        // one.
        dos_seek(handle, 0, 0);
        dos_write(handle, &first, 1);
        result = short_write ? io_disk_write : 0;
    }
    dos_close(handle);
    return result;
}

}  // namespace dorvex
