/*
 * Carries out changes to several records as one, by putting each record's bytes before and after
 * on the disk in a journal slot ahead of the records themselves. change_together locks the
 * records, builds and seals a Slot in memory, writes it as pending, writes the records and then
 * retires the slot. A door that dies in between leaves its slot pending, and settle_all, run when
 * a journal is opened, finishes the change from it. Slots are written only under their own lock,
 * which tells a live door's change from an abandoned one.
 */
#include "kit/door/record_journal.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "kit/door/speech.h"
#include "kit/support/dos_calls.h"
#include "kit/util/bounded_string.h"
#include "kit/util/numbers.h"
#include "kit/util/text.h"
#include "platform/dos/dos_files.h"

namespace dorvex {

namespace {

// A slot, little-endian like every file of the kit's:
//   0   4  tag "DVJ1"
//   4   1  the number of records changed, 1 to 4
//   8  72  each record's place: 64 bytes of file name (blank-filled, as
//          the door opened it), 4 its index, 2 its size
// 296      each record's bytes before, then after, widest bytes each
//  -5   4  CRC-32 of everything before it
//  -1   1  state: 'P' pending, 'R' retired, 'D' damaged (left for the
//          sysop); anything else is a free slot
// The state stands last, so a write cut short never claims to be pending.
constexpr std::string_view slot_tag = "DVJ1";
constexpr std::size_t count_offset = 4;
constexpr std::size_t places_offset = 8;
constexpr std::size_t name_width = 64;
constexpr std::size_t place_size = 72;
constexpr std::size_t images_offset = places_offset + RecordJournal::most_changes * place_size;
constexpr std::size_t check_size = 4;
constexpr char pending = 'P';
constexpr char retired = 'R';
constexpr char damaged = 'D';
constexpr std::size_t largest_io = 0xF000;  // bytes a DOS call moves at most, in whole pieces

// Hands AX through, or throws when the carry flag is set. The defaulted file and line are filled
// in at the call, so the error points at the caller and not at this function.
std::uint16_t checked(const platform::DosResult& result, std::uint16_t code, std::string_view name,
                      const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    if (result.carry) {
        detail::throw_file_error(code, result.ax, name, dos_failure_cause(result.ax), file, line);
    }
    return result.ax;
}

std::uint32_t word32(std::span<const std::uint8_t> at)
{
    // The top byte is widened before its shift, since a value such as 0x80 << 24 does not fit a
    // signed int; the lower three bytes do.
    return static_cast<std::uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16)) | (std::uint32_t{at[3]} << 24);
}

void put_word32(std::span<std::uint8_t> at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t check_of(std::span<const std::uint8_t> bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 carries its running value from piece to piece, so the result is the same as one call
    // over all the bytes.
    for (std::size_t at = 0; at < bytes.size(); at += largest_io) {
        const std::size_t n = std::min(largest_io, bytes.size() - at);
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
    }
    return static_cast<std::uint32_t>(crc);
}

// The record holds what the change left in it: its bytes after, or a
// write of them cut short (the new bytes up to some point, the old ones
// from there).
bool left_by_change(std::span<const std::uint8_t> now, std::span<const std::uint8_t> before,
                    std::span<const std::uint8_t> after)
{
    // With before AAAA and after BBBB, a record now BBAA matches after for 2 bytes and before for
    // the rest, so it counts as a cut write. AAAA passes too, as a write that never began, while
    // BBCA fails because someone else wrote it.
    std::size_t same_as_after = 0;
    while (same_as_after < now.size() && now[same_as_after] == after[same_as_after]) {
        ++same_as_after;
    }
    return std::equal(now.begin() + static_cast<std::ptrdiff_t>(same_as_after), now.end(),
                      before.begin() + static_cast<std::ptrdiff_t>(same_as_after));
}

// One slot of the journal, read or being built.
struct Slot {
    // The slot exactly as it stands in the file, state byte included. It starts as zeros, so
    // places and image space that a change does not use are written as zeros.
    std::vector<std::uint8_t> bytes;
    // The widest record among the journal's files, not of this change: it spaces the images, so
    // shorter records leave a gap after theirs.
    std::size_t widest;

    Slot(std::size_t size, std::size_t widest_record) : bytes(size, 0), widest(widest_record) {}

    [[nodiscard]] std::size_t count() const { return bytes[count_offset]; }
    std::span<std::uint8_t> place(std::size_t i) { return std::span(bytes).subspan(places_offset + i * place_size, place_size); }
    [[nodiscard]] std::string_view file_name(std::size_t i) const
    {
        std::string_view name(reinterpret_cast<const char*>(bytes.data()) + places_offset + i * place_size, name_width);
        // In a field of nothing but blanks find_last_not_of gives npos, and adding 1 wraps it to
        // 0, so the name comes out empty.
        return name.substr(0, name.find_last_not_of(' ') + 1);
    }
    [[nodiscard]] std::uint32_t index(std::size_t i) const
    {
        return word32(std::span(bytes).subspan(places_offset + i * place_size + name_width, 4));
    }
    [[nodiscard]] std::size_t record_size(std::size_t i) const
    {
        const std::size_t at = places_offset + i * place_size + name_width + 4;
        return static_cast<std::size_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    // Takes its length from the place, so the record's size must be stored there first. With
    // widest 128, record 1 has its bytes before at 296 + 256 = 552 and its bytes after at 680.
    std::span<std::uint8_t> before(std::size_t i)
    {
        return std::span(bytes).subspan(images_offset + 2 * i * widest, record_size(i));
    }
    std::span<std::uint8_t> after(std::size_t i)
    {
        return std::span(bytes).subspan(images_offset + (2 * i + 1) * widest, record_size(i));
    }
    [[nodiscard]] char state() const { return static_cast<char>(bytes.back()); }
    [[nodiscard]] std::span<const std::uint8_t> checked_part() const
    {
        return std::span(bytes).first(bytes.size() - check_size - 1);
    }
    [[nodiscard]] bool whole() const
    {
        const std::size_t n = count();
        // The count is tested before anything relies on it, and the sizes below it, so that before
        // and after stay within their own space. The state is not looked at here.
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()), slot_tag.size()) != slot_tag || n < 1 ||
            n > RecordJournal::most_changes ||
            word32(std::span(bytes).subspan(bytes.size() - check_size - 1, check_size)) != check_of(checked_part())) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (record_size(i) < 1 || record_size(i) > widest) {
                return false;
            }
        }
        return true;
    }
    // Comes last in building a slot, as a later change to the bytes would no longer match the CRC.
    // The state lies outside the checked part, so set_state can alter it without a new CRC.
    void seal()
    {
        put_word32(std::span(bytes).subspan(bytes.size() - check_size - 1, check_size), check_of(checked_part()));
        bytes.back() = static_cast<std::uint8_t>(pending);
    }
};

// The journal's own calls, named by it in every failure.
class JournalFile {
public:
    JournalFile(std::uint16_t handle, std::string_view name, std::size_t slot_size)
        : handle_(handle), name_(name), slot_size_(slot_size)
    {
    }

    [[nodiscard]] std::uint32_t offset_of(std::uint32_t slot) const
    {
        // Worked out in 64 bits so that a high slot number cannot wrap round to a low offset. The
        // whole slot must end at or below the scan lock's byte.
        const std::uint64_t offset = std::uint64_t{slot} * slot_size_;
        if (offset + slot_size_ > record_scan_lock_offset) {
            throw std::out_of_range(concat(name_, ": the journal is full"));
        }
        return static_cast<std::uint32_t>(offset);
    }
    [[nodiscard]] std::uint32_t slots() const
    {
        std::uint32_t end = 0;
        checked(platform::dos_seek_file(handle_, 0, 2, end), run_error_disk_read, name_);
        // Rounds down, so a slot cut short at the end of the file is not counted; the next change
        // may write over it.
        return static_cast<std::uint32_t>(end / slot_size_);
    }
    // False when another door holds the slot.
    bool try_lock(std::uint32_t slot) const
    {
        const platform::DosResult locked =
            platform::dos_lock_region(handle_, offset_of(slot), static_cast<std::uint32_t>(slot_size_), true);
        // Only a lock violation means that the slot is taken. Other failures are thrown, or
        // change_together would pass over them as if the slot were busy.
        if (locked.carry && locked.ax != platform::dos_error_lock_violation) {
            checked(locked, run_error_disk_read, name_);
        }
        return !locked.carry;
    }
    // Locks nothing itself: it takes charge of the lock try_lock has just won, to release it when
    // the caller's block ends. Call it only after try_lock returned true.
    [[nodiscard]] detail::HeldLock held(std::uint32_t slot) const
    {
        return {handle_, offset_of(slot), static_cast<std::uint32_t>(slot_size_)};
    }
    // The slot's bytes; false when the file ends inside it.
    bool read(std::uint32_t slot, Slot& into) const
    {
        seek(offset_of(slot), run_error_disk_read);
        for (std::size_t at = 0; at < into.bytes.size();) {
            const auto n = static_cast<std::uint16_t>(std::min(largest_io, into.bytes.size() - at));
            const std::uint16_t got =
                checked(platform::dos_read_file(handle_, into.bytes.data() + at, n), run_error_disk_read, name_);
            if (got != n) {
                return false;
            }
            at += n;
        }
        return true;
    }
    void write(std::uint32_t slot, std::span<const std::uint8_t> bytes, std::size_t from = 0) const
    {
        // The pieces go out in ascending order and are committed at the end, so the state byte is
        // in the last piece of a full slot. A cut write over a retired slot thus still ends in
        // 'R'.
        seek(offset_of(slot) + static_cast<std::uint32_t>(from), run_error_disk_write);
        for (std::size_t at = 0; at < bytes.size();) {
            const auto n = static_cast<std::uint16_t>(std::min(largest_io, bytes.size() - at));
            const std::uint16_t written =
                checked(platform::dos_write_file(handle_, bytes.data() + at, n), run_error_disk_write, name_);
            if (written != n) {
                detail::throw_file_error(run_error_disk_write, 0, name_, short_write_cause(written, n));
            }
            at += n;
        }
        checked(platform::dos_commit_file(handle_), run_error_disk_write, name_);
    }
    void set_state(std::uint32_t slot, char state) const
    {
        const auto byte = static_cast<std::uint8_t>(state);
        write(slot, std::span(&byte, 1), slot_size_ - 1);
    }

private:
    void seek(std::uint32_t offset, std::uint16_t code) const
    {
        std::uint32_t position = 0;
        // Offsets from 0x80000000 up become negative in the cast but keep the same 32 bits.
        checked(platform::dos_seek_file(handle_, static_cast<std::int32_t>(offset), 0, position), code, name_);
    }

    std::uint16_t handle_;
    std::string_view name_;
    std::size_t slot_size_;
};

}  // namespace

// A record of one change.
struct RecordJournal::Place {
    SharedRecords* file;
    std::uint32_t index;
    std::size_t change;  // its position in the change
};

// Sorting by file name and then index gives doors with overlapping changes the same locking order,
// so neither holds a record the other needs while waiting for one in return. The list is a copy,
// so the caller's order stands. If a lock fails, those already in the deque are released.
std::deque<detail::HeldLock> RecordJournal::lock_in_order(std::vector<Place> places)
{
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return std::tie(a.file->name(), a.index) < std::tie(b.file->name(), b.index);
    });
    // A deque, because HeldLock can be neither copied nor moved, and a growing vector would have
    // to move its elements.
    std::deque<detail::HeldLock> locks;
    for (const Place& place : places) {
        const std::uint32_t offset = place.file->offset_of(place.index);
        const auto size = static_cast<std::uint32_t>(place.file->record_size());
        place.file->lock(place.file->write_handle(), offset, size);
        locks.emplace_back(place.file->write_handle(), offset, size);
    }
    return locks;
}

// Keeps pointers to the files without owning them, so they must outlive the journal.
RecordJournal::RecordJournal(std::string_view name, std::initializer_list<SharedRecords*> files)
    : name_(name), files_(files)
{
    for (SharedRecords* file : files_) {
        if (file->name().size() > name_width) {
            throw std::invalid_argument(concat(file->name(), ": a journal keeps names of up to 64 characters"));
        }
        widest_ = std::max(widest_, file->record_size());
    }
    // For a widest record of 128 bytes this is 296 + 8 * 128 + 5 = 1325. Doors sharing a journal
    // need the same widest record, or they would look for its slots at different offsets.
    slot_size_ = images_offset + 2 * most_changes * widest_ + check_size + 1;
    handle_ = detail::open_or_create(name_, platform::dos_access_read_write);
    // The destructor does not run for an object whose constructor throws, so the handle is closed
    // here.
    try {
        settle_all();
    } catch (...) {
        (void)platform::dos_close_file(handle_);
        throw;
    }
}

RecordJournal::~RecordJournal() { (void)platform::dos_close_file(handle_); }

void RecordJournal::change_together(std::initializer_list<RecordChange> changes)
{
    change_together(std::span<const RecordChange>(changes.begin(), changes.size()));
}

void RecordJournal::change_together(std::span<const RecordChange> changes)
{
    if (changes.empty() || changes.size() > most_changes) {
        throw std::invalid_argument(concat(name_, ": a change holds one to four records"));
    }
    std::vector<Place> places;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SharedRecords* file = changes[i].file;
        if (std::find(files_.begin(), files_.end(), file) == files_.end()) {
            throw std::invalid_argument(concat(file->name(), ": not a file of the journal ", name_));
        }
        // Both changes would start from the same bytes on the disk, and the second write would
        // undo the first.
        for (const Place& other : places) {
            if (other.file == file && other.index == changes[i].index) {
                throw std::invalid_argument(concat(file->name(), ": one record changed twice in one change"));
            }
        }
        places.push_back({file, changes[i].index, i});
    }
    // Held until the function returns, so the bytes read below stay current until the slot is
    // retired.
    const std::deque<detail::HeldLock> records = lock_in_order(places);
    Slot slot(slot_size_, widest_);
    std::copy(slot_tag.begin(), slot_tag.end(), slot.bytes.begin());
    slot.bytes[count_offset] = static_cast<std::uint8_t>(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SharedRecords& file = *changes[i].file;
        const std::span<std::uint8_t> place = slot.place(i);
        std::fill_n(place.begin(), name_width, std::uint8_t{' '});
        std::copy(file.name().begin(), file.name().end(), place.begin());
        put_word32(place.subspan(name_width, 4), changes[i].index);
        place[name_width + 4] = static_cast<std::uint8_t>(file.record_size() & 0xFF);
        place[name_width + 5] = static_cast<std::uint8_t>(file.record_size() >> 8);
        file.read_at(file.write_handle(), changes[i].index, slot.before(i));
        // The change starts from the present bytes and need only touch what it alters. If it
        // throws, nothing has been written yet and the locks are released.
        std::copy_n(slot.before(i).begin(), file.record_size(), slot.after(i).begin());
        changes[i].change(slot.after(i));
    }
    slot.seal();

    const JournalFile journal(handle_, name_, slot_size_);
    // Takes the first slot that is neither locked, pending nor damaged. Past the end of the file
    // the read comes up short and the journal grows by a slot; offset_of ends the search by
    // throwing when there is no room.
    for (std::uint32_t n = 0;; ++n) {
        if (!journal.try_lock(n)) {
            continue;  // another door's change, or one being settled
        }
        const detail::HeldLock held = journal.held(n);
        Slot current(slot_size_, widest_);
        if (journal.read(n, current) && (current.state() == pending || current.state() == damaged)) {
            continue;  // left for a settlement, or for the sysop
        }
        // The slot must be on the disk before the first record is touched. If a record's write
        // then fails, the slot stays pending and holds what is needed to finish the change.
        journal.write(n, slot.bytes);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            changes[i].file->write_at(changes[i].index, slot.after(i));
        }
        journal.set_state(n, retired);
        return;
    }
}

void RecordJournal::settle_all()
{
    const JournalFile journal(handle_, name_, slot_size_);
    const std::uint32_t slots = journal.slots();
    for (std::uint32_t n = 0; n < slots; ++n) {
        Slot slot(slot_size_, widest_);
        // A first look, to pass over slots that are not pending without locking them. It proves
        // nothing yet, hence the second read once the lock is held.
        if (!journal.read(n, slot) || slot.state() != pending || !journal.try_lock(n)) {
            continue;  // nothing to settle, or a live door's change
        }
        const detail::HeldLock held = journal.held(n);
        if (!journal.read(n, slot) || slot.state() != pending) {
            continue;  // settled by another node meanwhile
        }
        const BoundedString<20> number = int32_text(static_cast<std::int32_t>(n + 1));
        if (!slot.whole()) {
            log(concat(name_, " slot ", number, " damaged: not settled"));
            journal.set_state(n, damaged);
            continue;
        }
        // The files of the change, among the journal's; one it was not
        // opened for is left to a door that opens it with that file.
        std::vector<Place> places;
        for (std::size_t i = 0; i < slot.count(); ++i) {
            const auto file = std::find_if(files_.begin(), files_.end(), [&slot, i](const SharedRecords* f) {
                return equal_ignoring_case(f->name(), slot.file_name(i)) && f->record_size() == slot.record_size(i);
            });
            if (file != files_.end()) {
                places.push_back({*file, slot.index(i), i});
            }
        }
        // The slot stays pending and none of its records is touched, since completing only some of
        // them would split the change.
        if (places.size() != slot.count()) {
            continue;
        }
        // Waiting for records while holding a slot cannot deadlock with change_together, which
        // holds records but never waits for a slot.
        const std::deque<detail::HeldLock> records = lock_in_order(places);
        for (const Place& place : places) {
            std::vector<std::uint8_t> now(place.file->record_size());
            // An index beyond the whole records is treated as still holding its bytes before, so
            // the bytes after are written there.
            if (place.index < place.file->count()) {
                place.file->read_at(place.file->write_handle(), place.index, now);
            } else {
                std::copy(slot.before(place.change).begin(), slot.before(place.change).end(), now.begin());
            }
            const BoundedString<60> which =
                concat(place.file->name(), " record ", int32_text(static_cast<std::int32_t>(place.index)));
            // Tested first because left_by_change also accepts a finished record, which would then
            // be written and logged needlessly.
            if (std::equal(now.begin(), now.end(), slot.after(place.change).begin())) {
                continue;
            }
            if (left_by_change(now, slot.before(place.change), slot.after(place.change))) {
                place.file->write_at(place.index, slot.after(place.change));
                log(concat(which, " completed from ", name_));
            } else {
                log(concat(which, " left as found: written since"));
            }
        }
        // Retired only after all its records are dealt with. If a write above throws, the slot
        // stays pending, and settling it again is harmless because finished records are skipped.
        journal.set_state(n, retired);
    }
}

}  // namespace dorvex
