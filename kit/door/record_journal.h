// Changes of several records made together, as the bank makes its
// transfers safe: the change is announced in a journal committed to the
// disk before any record is written, and retired once every record holds
// its new bytes. A door that dies at any instant between leaves the
// announcement pending, and the next door to open the journal completes
// it, so the records end all changed or (when the door died before the
// announcement) all as they were, never half of each.
//
// The journal is a flat file of fixed-size slots shared by every node. A
// door holds a lock on its slot while its change runs; the lock goes with
// the process, so a pending slot that can be locked belongs to a door that
// died. A record that another node has written since the dead door's
// change is left as that node wrote it, and the caller log says so.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/door/record_file.h"

namespace dorvex {

// One record to change: which file and record, and the change itself,
// which gets the record as it is on the disk and alters it in place.
struct RecordChange {
    SharedRecords* file = nullptr;
    std::uint32_t index = 0;
    std::function<void(SharedRecords::Bytes)> change;
};

// The change of one record of a RecordFile, in its record type.
template <typename Record>
RecordChange record_change(RecordFile<Record>& file, std::uint32_t index, std::function<void(Record&)> change)
{
    return {&file.records(), index, [change = std::move(change)](SharedRecords::Bytes bytes) {
                Record record;
                std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
                change(record);
                std::copy(record.bytes.begin(), record.bytes.end(), bytes.begin());
            }};
}

class RecordJournal {
public:
    // The most records one change may hold.
    static constexpr std::size_t most_changes = 4;

    // Opens the journal (a DOS name; created empty when missing) for changes
    // of the given files, which stay open as long as it, and settles every
    // change a door left unfinished in it. Each settled change is a line in
    // the caller log.
    RecordJournal(std::string_view name, std::initializer_list<SharedRecords*> files);
    ~RecordJournal();
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;

    // Changes one to four records, of the files the journal was opened for,
    // together: each record is locked (in one fixed order, so two nodes
    // never wait on each other), read and changed in memory (the changes
    // run in the order given, so one may use what an earlier one saw), the change
    // announced and committed, every record written and committed, and the
    // announcement retired. A failure (DoorFileError) after the
    // announcement leaves it for the next door that opens the journal.
    void change_together(std::span<const RecordChange> changes);
    // change_together with the changes written in braces where it is called.
    void change_together(std::initializer_list<RecordChange> changes);

    // The journal's file name as it was opened.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    struct Place;

    void settle_all();
    // The records locked on their files' write handles, in the order of
    // file name and index: two nodes lock any two records in the same
    // order, so neither waits for the other for ever.
    static std::deque<detail::HeldLock> lock_in_order(std::vector<Place> places);

    std::string name_;
    std::vector<SharedRecords*> files_;
    std::size_t widest_ = 0;      // the largest record of the files
    std::size_t slot_size_ = 0;
    std::uint16_t handle_ = 0;
};

}  // namespace dorvex
