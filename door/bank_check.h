// What the sysop's tool finds wrong in KAYSTASH.DAT beyond its part records,
// duplicates and negative balances, and what it reads of KAYSTASH.JNL beside
// it: the transfers pending or damaged there, so that the tool never
// changes a record a transfer still has to be settled on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/bank_file.h"

namespace kaystash {

// Records whose names a caller's never matches or that hold bytes the door
// never writes: names with control bytes, a name padded with NULs where
// PCBOARD.SYS pads with blanks (a twin of a blank-padded record, or a
// record nobody reaches), reserved bytes that are not zero. One text each,
// without the file's name.
std::vector<std::string> record_problems(const std::vector<BankRecord>& records);

// A slot of the journal that is not free or retired.
struct OpenSlot {
    std::uint32_t slot = 0;       // from 0
    char state = '\0';            // pending or damaged
    bool whole = false;           // tag and check right
    std::uint32_t bank_index = 0; // when whole
    std::string name;             // the 25-byte field, when whole
    bool door_running = false;    // its door still holds it
};

struct JournalView {
    bool exists = false;
    std::vector<OpenSlot> open_slots;
    std::string error;  // why it could not be read; then nothing else is set
};

// Reads the journal (KAYSTASH.JNL in the current directory, beside the
// bank); a door's slot is seen as running while the door holds its lock.
JournalView read_journal_view();
// One text for each open slot: pending (its door running, or gone and left
// for the next start) or damaged. notes_only holds whether each text is a
// note (a transfer in progress) rather than a problem.
std::vector<std::string> journal_problems(const JournalView& journal, std::vector<bool>& notes_only);
// The first open slot that names record index (whole and pending), or
// nullptr.
const OpenSlot* pending_slot_for(const JournalView& journal, std::uint32_t index);

// A bank name as printable text for a log in the PC's character set:
// trailing blanks and NULs removed, every other control byte (and DEL) as
// '?'.
std::string printable_name(std::string_view field);
// Bank bytes as UTF-8, as the PC shows them, so that a damaged name can
// never put control codes on the sysop's terminal.
std::string shown_bytes(std::string_view bytes);
// shown_bytes of a name field, its trailing blanks removed.
std::string shown_name(std::string_view field);

}  // namespace kaystash
