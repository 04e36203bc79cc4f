// kaystash-bank backup DEST and restore SOURCE: the bank and its journal
// copied out together, and put back, while doors may be running.
//
// A copy of KAYSTASH.DAT alone, or of the two files taken at different
// moments, can tear a transfer: the bank from before it, the journal from
// after it retired, and the K bytes the caller moved are gone. The copy is
// taken under the scan lock (no node scans, appends, settles or adjusts
// meanwhile), and a visit's own write-back, which goes without that lock,
// always follows a change of the journal; so the journal is read before and
// after the bank, and the copy taken again until the two agree.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kaystash {

// Runs `[--file PATH] backup DEST` or `[--file PATH] restore SOURCE [--yes]`
// and returns the exit status (bank_tool.h's); nullopt for any other
// command, which is the bank tool's to run.
std::optional<int> run_backup_command(const std::vector<std::string>& arguments, std::ostream& out,
                                      std::ostream& err);

// Tests only: runs after each read of the bank, before the journal is read
// again, where a test stands in for the door whose transfer lands there.
extern void (*backup_read_hook)();

}  // namespace kaystash
