#include "door/bank_tool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "door/bank_backup.h"
#include "door/bank_check.h"
#include "door/bank_doctor.h"
#include "door/bank_file.h"
#include "door/bank_scan_lock.h"
#include "door/kaystash.h"
#include "door/transfer_intent.h"
#include "kit/util/dates.h"
#include "platform/host/clock.h"
#include "platform/host/log_file.h"
#include "platform/line/cp437.h"
#include "platform/dos/dos_files.h"

namespace kaystash {

namespace {

namespace fs = std::filesystem;

// The largest read of whole records that fits DOS's 16-bit count.
constexpr std::uint16_t read_block = 1023 * bank_record_size;
constexpr std::size_t log_width = 62;
// A door holds the scan lock while it searches and appends, a moment; one
// that holds it this long is hung, and the sysop is told so.
constexpr std::string_view log_indent = "      ";

constexpr std::string_view usage_text =
    "Usage: kaystash-bank [--file PATH] COMMAND\n"
    "  list                      every record, sorted by name, with totals\n"
    "  show NAME                 one record; NAME as stored, case and all\n"
    "  check                     whole records, duplicate names, negative balances,\n"
    "                            names and reserved bytes, transfers in KAYSTASH.JNL\n"
    "  repair [--yes]            drop a part record at the end, after a backup copy\n"
    "  adjust NAME +N|-N --reason TEXT --log FILE\n"
    "                            change a balance and log why\n"
    "  export --csv              every record as CSV on standard output\n"
    "  backup DEST               the bank and KAYSTASH.JNL copied together into the folder DEST\n"
    "  restore SOURCE [--yes]    both put back from a backup folder, when no door runs\n"
    "  doctor                    whether the bank's folder can be shared by nodes on several machines\n"
    "PATH is KAYSTASH.DAT in the current directory unless given.\n";

// A failure that ends the command: one line on err and this exit status.
struct ToolFailure {
    std::string message;
    int status = bank_tool_error;
};

[[noreturn]] void fail(std::string message, int status = bank_tool_error)
{
    throw ToolFailure{std::move(message), status};
}

struct Options {
    std::string file = std::string(bank_file_name);
    bool yes = false;
    bool csv = false;
    std::optional<std::string> reason;
    std::optional<std::string> log;
    std::vector<std::string> words;
};

Options parse_options(const std::vector<std::string>& arguments)
{
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size()) {
                fail(word + " needs a value");
            }
            return arguments[++i];
        };
        if (word == "--file") {
            options.file = value();
        } else if (word == "--reason") {
            options.reason = value();
        } else if (word == "--log") {
            options.log = value();
        } else if (word == "--yes") {
            options.yes = true;
        } else if (word == "--csv") {
            options.csv = true;
        } else if (word.size() > 1 && word[0] == '-' && word[1] == '-') {
            fail("unknown option " + word);
        } else {
            options.words.push_back(word);
        }
    }
    return options;
}

std::string dos_error_text(std::uint16_t code)
{
    switch (code) {
    case platform::dos_error_file_not_found: return "no such file";
    case platform::dos_error_path_not_found: return "no such directory";
    case platform::dos_error_access_denied: return "access denied";
    case platform::dos_error_sharing_violation: return "in use (sharing violation)";
    case platform::dos_error_lock_violation: return "locked";
    case platform::dos_error_not_a_file: return "not a regular file (a link, a device or a directory)";
    default: return "DOS error " + std::to_string(code);
    }
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Text typed at the shell (UTF-8) in the bank's code page. A name must
// convert whole; in other text a character the PC lacks becomes "?".
std::string cp437_of(std::string_view utf8, bool strict = true)
{
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > utf8.size()) {
            if (strict) {
                fail("the name is not valid UTF-8");
            }
            bytes += '?';
            ++i;
            continue;
        }
        if (length == 1) {
            bytes += static_cast<char>(lead);
            ++i;
            continue;
        }
        char32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        const auto pc = platform::cp437_from_unicode(code);
        if (!pc && strict) {
            fail("the name holds a character the PC's character set lacks");
        }
        bytes += pc ? static_cast<char>(*pc) : '?';
        i += length;
    }
    return bytes;
}

// The 25-byte field a name stands in, blank-padded as PCBOARD.SYS has it.
std::string name_field(std::string_view typed)
{
    std::string field = cp437_of(typed);
    if (field.size() > BankRecord::name.width) {
        fail("a name has at most 25 characters");
    }
    field.resize(BankRecord::name.width, ' ');
    return field;
}

// The bank under the lock: its records and the bytes of a part record
// behind the last whole one.
struct Bank {
    std::string name;
    std::uint16_t handle = 0;
    bool open = false;
    std::vector<BankRecord> records;
    std::uint32_t size = 0;

    [[nodiscard]] std::uint32_t tail() const { return size % bank_record_size; }
    [[nodiscard]] std::string_view field(std::size_t record) const
    {
        return records[record].text(BankRecord::name);
    }
    [[nodiscard]] std::string label(std::size_t record) const
    {
        return "record " + std::to_string(record + 1) + " (" + shown_name(field(record)) + ")";
    }

    Bank() = default;
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;
    ~Bank()
    {
        if (open) {
            platform::dos_close_file(handle);  // its lock goes with it
        }
    }
};

void check_call(const platform::DosResult& result, const Bank& bank, std::string_view doing)
{
    if (result.carry) {
        fail("cannot " + std::string(doing) + " " + bank.name + ": " + dos_error_text(result.ax));
    }
}

// Opens the bank and takes the lock a door takes while it scans and
// appends: exclusive for a writer, shared for a reader, which still keeps
// every door from starting a visit. A door holding it is waited for, and
// said so, for up to scan_lock_wait_seconds.
void open_and_lock(Bank& bank, bool writing, std::ostream& err)
{
    const platform::DosResult opened =
        platform::dos_open_file(bank.name, writing ? platform::dos_access_read_write : platform::dos_access_read);
    check_call(opened, bank, "open");
    bank.handle = opened.ax;
    bank.open = true;
    const platform::DosResult locked = take_tool_scan_lock(bank.handle, bank.name, err);
    if (locked.carry && locked.ax == platform::dos_error_lock_violation) {
        fail(scan_lock_held_text(bank.name));
    }
    check_call(locked, bank, "lock");

    std::uint32_t position = 0;
    check_call(platform::dos_seek_file(bank.handle, 0, 0, position), bank, "read");
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> block(read_block);
    for (;;) {
        const platform::DosResult got = platform::dos_read_file(bank.handle, block.data(), read_block);
        check_call(got, bank, "read");
        bytes.insert(bytes.end(), block.begin(), block.begin() + got.ax);
        if (got.ax < read_block) {
            break;
        }
    }
    bank.size = static_cast<std::uint32_t>(bytes.size());
    for (std::size_t at = 0; at + bank_record_size <= bytes.size(); at += bank_record_size) {
        BankRecord record;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), bank_record_size, record.bytes.begin());
        bank.records.push_back(record);
    }
}

// Every record with this 25-byte name, in file order; the door uses the first.
std::vector<std::size_t> records_named(const Bank& bank, std::string_view field)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < bank.records.size(); ++i) {
        if (bank.field(i) == field) {
            found.push_back(i);
        }
    }
    return found;
}

std::vector<std::string> problems_of(const Bank& bank)
{
    std::vector<std::string> problems;
    std::vector<std::size_t> order(bank.records.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&bank](std::size_t a, std::size_t b) { return bank.field(a) < bank.field(b); });
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (bank.field(order[k]) == bank.field(order[k - 1]) &&
            (k < 2 || bank.field(order[k]) != bank.field(order[k - 2]))) {
            const auto same = records_named(bank, bank.field(order[k]));
            std::string numbers;
            for (const std::size_t r : same) {
                numbers += (numbers.empty() ? "" : ", ") + std::to_string(r + 1);
            }
            problems.push_back("duplicate name \"" + shown_name(bank.field(same[0])) + "\" in records " + numbers +
                               " (the door uses record " + std::to_string(same[0] + 1) + ")");
        }
    }
    for (std::size_t i = 0; i < bank.records.size(); ++i) {
        if (trimmed(bank.field(i)).find_first_not_of('\0') == std::string_view::npos) {
            problems.push_back("record " + std::to_string(i + 1) + " has no name");
        }
        if (bank.records[i].balance() < 0) {
            problems.push_back("negative balance " + std::to_string(bank.records[i].balance()) + " in " +
                               bank.label(i));
        }
    }
    for (std::string& problem : record_problems(bank.records)) {
        problems.push_back(std::move(problem));
    }
    if (bank.tail() != 0) {
        problems.push_back("a part record of " + std::to_string(bank.tail()) + " bytes at the end, after record " +
                           std::to_string(bank.records.size()) + " (repair drops it)");
    }
    return problems;
}

// The journal beside the bank; a journal that cannot be read ends the
// command, as nothing can then be said of the transfers in it.
JournalView journal_of()
{
    JournalView journal = read_journal_view();
    if (!journal.error.empty()) {
        fail(journal.error);
    }
    return journal;
}

void note_tail(const Bank& bank, std::ostream& err)
{
    if (bank.tail() != 0) {
        err << "kaystash-bank: " << bank.name << " ends in a part record of " << bank.tail()
            << " bytes; see check" << std::endl;
    }
}

int list_bank(const Bank& bank, std::ostream& out, std::ostream& err)
{
    const auto folded = [&bank](std::size_t record) {
        std::string text(trimmed(bank.field(record)));
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        return text;
    };
    std::vector<std::pair<std::string, std::size_t>> order;
    for (std::size_t i = 0; i < bank.records.size(); ++i) {
        order.emplace_back(folded(i), i);
    }
    std::sort(order.begin(), order.end());
    std::int64_t total = 0;
    out << "Name                          Balance\n";
    for (const auto& entry : order) {
        const std::size_t i = entry.second;
        const std::string balance = std::to_string(bank.records[i].balance());
        out << shown_bytes(bank.field(i)) << std::string(12 - std::min<std::size_t>(balance.size(), 11), ' ') << balance
            << '\n';
        total += bank.records[i].balance();
    }
    out << bank.records.size() << (bank.records.size() == 1 ? " record, " : " records, ") << total
        << " K bytes in the bank\n";
    note_tail(bank, err);
    return bank_tool_ok;
}

int show_record(const Bank& bank, const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.words.size() != 2) {
        fail("show takes one NAME");
    }
    const std::string field = name_field(options.words[1]);
    const auto found = records_named(bank, field);
    if (found.empty()) {
        fail("no record named \"" + options.words[1] + "\" in " + bank.name + " (names match as stored, case and all)",
             bank_tool_problem);
    }
    const BankRecord& record = bank.records[found[0]];
    out << "record   " << found[0] + 1 << " of " << bank.records.size() << '\n'
        << "name     [" << shown_bytes(bank.field(found[0])) << "]\n"
        << "balance  " << record.balance() << '\n';
    const auto reserved = std::count_if(record.bytes.begin() + BankRecord::reserved_offset, record.bytes.end(),
                                        [](std::uint8_t b) { return b != 0; });
    out << "reserved " << (reserved == 0 ? "35 zero bytes" : std::to_string(reserved) + " of 35 bytes not zero")
        << '\n';
    for (std::size_t k = 1; k < found.size(); ++k) {
        out << "also in  record " << found[k] + 1 << " (balance " << bank.records[found[k]].balance()
            << "), which the door never reaches\n";
    }
    note_tail(bank, err);
    return bank_tool_ok;
}

int check_bank(const Bank& bank, std::ostream& out)
{
    auto problems = problems_of(bank);
    for (const std::string& problem : problems) {
        out << bank.name << ": " << problem << '\n';
    }
    // Transfers in the journal: a door's own in progress is a note, one
    // whose door is gone (or damaged) a problem.
    const JournalView journal = journal_of();
    std::vector<bool> notes_only;
    const auto slots = journal_problems(journal, notes_only);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        out << bank.name << ": " << slots[i] << '\n';
        if (!notes_only[i]) {
            problems.push_back(slots[i]);
        }
    }
    out << bank.name << ": " << bank.records.size() << (bank.records.size() == 1 ? " record, " : " records, ")
        << (problems.empty() ? "no problems" : std::to_string(problems.size()) + " problem(s)") << '\n';
    return problems.empty() ? bank_tool_ok : bank_tool_problem;
}

// The backup copy under the first free name of PATH.bak, PATH.bak.2, ...,
// made only where nothing is yet (the DOS create-new, O_CREAT|O_EXCL with
// no link followed): an older backup is never written over, and a link
// planted at one of the names is passed by, so the sysop running the tool
// never writes through it. Returns the name.
std::string write_backup(const std::string& file_name, const std::vector<BankRecord>& records, std::string_view tail)
{
    constexpr int most_backups = 1000;
    for (int n = 1; n <= most_backups; ++n) {
        std::string name = file_name + ".bak" + (n == 1 ? "" : "." + std::to_string(n));
        const platform::DosResult created = platform::dos_create_new_file(name, 0);
        if (created.carry && created.ax == platform::dos_error_file_exists) {
            continue;
        }
        if (created.carry) {
            fail("cannot create the backup copy " + name + ": " + dos_error_text(created.ax));
        }
        std::string bytes;
        bytes.reserve(records.size() * bank_record_size + tail.size());
        for (const BankRecord& record : records) {
            bytes.append(reinterpret_cast<const char*>(record.bytes.data()), bank_record_size);
        }
        bytes.append(tail);
        bool written = true;
        for (std::size_t at = 0; written && at < bytes.size(); at += read_block) {
            const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(read_block, bytes.size() - at));
            const platform::DosResult put = platform::dos_write_file(created.ax, bytes.data() + at, count);
            written = !put.carry && put.ax == count;
        }
        written = !platform::dos_commit_file(created.ax).carry && written;
        written = !platform::dos_close_file(created.ax).carry && written;
        if (!written) {
            fail("cannot write the backup copy " + name);
        }
        return name;
    }
    fail("no free name for the backup copy: " + file_name + ".bak." + std::to_string(most_backups) + " is taken");
}

int repair_bank(Bank& bank, const Options& options, const fs::path& host_file, std::ostream& out)
{
    const std::size_t others = problems_of(bank).size() - (bank.tail() != 0 ? 1 : 0);
    const std::string left_alone =
        others == 0 ? "" : "; " + std::to_string(others) + " other problem(s) need the sysop (see check)";
    if (bank.tail() == 0) {
        out << bank.name << ": no part record at the end, nothing to repair" << left_alone << '\n';
        return others == 0 ? bank_tool_ok : bank_tool_problem;
    }
    const std::string what = "the part record of " + std::to_string(bank.tail()) + " bytes after record " +
                             std::to_string(bank.records.size());
    // A transfer pending on the part record must be settled by the door
    // first, which reports it damaged: cutting the bytes would lose that.
    const JournalView journal = journal_of();
    for (const OpenSlot& open : journal.open_slots) {
        if (open.state == intent_pending && open.whole && open.bank_index >= bank.records.size()) {
            fail(std::string(intent_file_name) + " slot " + std::to_string(open.slot + 1) +
                     " holds a transfer pending on the part record; start the door once to settle it, then repair",
                 bank_tool_problem);
        }
    }
    if (!options.yes) {
        out << bank.name << ": would drop " << what << "; nothing changed, run again with --yes" << left_alone
            << '\n';
        return bank_tool_problem;
    }
    // The backup holds every byte, the part record too, taken under the lock.
    std::string tail(bank.tail(), '\0');
    std::uint32_t position = 0;
    check_call(platform::dos_seek_file(bank.handle, static_cast<std::int32_t>(bank.size - bank.tail()), 0, position),
               bank, "read");
    check_call(platform::dos_read_file(bank.handle, tail.data(), static_cast<std::uint16_t>(tail.size())), bank,
               "read");
    const fs::path backup = host_file.parent_path() / write_backup(host_file.filename().string(), bank.records, tail);
    check_call(platform::dos_seek_file(bank.handle, static_cast<std::int32_t>(bank.size - bank.tail()), 0, position),
               bank, "write");
    // A write of no bytes cuts the file at the position.
    check_call(platform::dos_write_file(bank.handle, nullptr, 0), bank, "cut");
    out << bank.name << ": dropped " << what << "; the old file is in " << backup.string() << left_alone << '\n';
    return others == 0 ? bank_tool_ok : bank_tool_problem;
}

std::int32_t parse_change(const std::string& text)
{
    std::int64_t value = 0;
    const bool sign = !text.empty() && (text[0] == '+' || text[0] == '-');
    const char* digits = text.data() + 1;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(digits, end, value);
    if (!sign || error != std::errc{} || stop != end || digits == end || value == 0 ||
        value > std::numeric_limits<std::int32_t>::max()) {
        fail("the change is +N or -N, with N from 1 to 2147483647");
    }
    return static_cast<std::int32_t>(text[0] == '-' ? -value : value);
}

// Caller-log lines: 62 characters and CR LF, in the PC's character set.
std::string log_line_of(std::string_view text)
{
    std::string line(text.substr(0, log_width));
    line.resize(log_width, ' ');
    return line + "\r\n";
}

std::string log_lines(std::string_view field, std::int32_t change, std::int32_t balance, std::string_view reason)
{
    const std::string amount = (change > 0 ? "+" : "") + std::to_string(change);
    std::string lines = log_line_of(std::string(log_indent) + "Kaystash Adjust: " + amount +
                                    ", Balance: " + std::to_string(balance));
    lines += log_line_of(std::string(log_indent) + "Account: " + printable_name(field) + ", by the sysop " +
                         dorvex::date_text().str() + " " + dorvex::time_text().str());
    // The reason as the sysop typed it, over as many lines as it needs.
    std::string text = "Reason: ";
    for (const char c : reason) {
        text += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    const std::size_t room = log_width - log_indent.size();
    for (std::size_t at = 0; at < text.size(); at += room) {
        lines += log_line_of(std::string(log_indent) + text.substr(at, room));
    }
    return lines;
}

int adjust_balance(Bank& bank, const Options& options, const fs::path& log_file, std::ostream& out)
{
    const std::string field = name_field(options.words[1]);
    const std::int32_t change = parse_change(options.words[2]);
    const auto found = records_named(bank, field);
    if (found.empty()) {
        fail("no record named \"" + options.words[1] + "\" in " + bank.name + " (names match as stored, case and all)",
             bank_tool_problem);
    }
    BankRecord record = bank.records[found[0]];
    const std::int64_t balance = std::int64_t{record.balance()} + change;
    if (balance < 0) {
        fail("the balance of " + std::to_string(record.balance()) + " cannot go below zero; nothing changed",
             bank_tool_problem);
    }
    if (balance > std::numeric_limits<std::int32_t>::max()) {
        fail("the balance would pass 2147483647; nothing changed", bank_tool_problem);
    }
    // A door holds its caller's record (shared) for the whole visit and
    // writes it back at the end, over any change made meanwhile. The scan
    // lock held here keeps new visits out, so a record that is free now
    // stays free until the tool ends.
    const platform::DosResult held = platform::dos_lock_region(
        bank.handle, static_cast<std::uint32_t>(found[0] * bank_record_size), bank_record_size, true);
    if (held.carry && held.ax == platform::dos_error_lock_violation) {
        fail(shown_name(field) + " is in the door on another node now; adjust after the visit",
             bank_tool_problem);
    }
    check_call(held, bank, "lock");
    // Held here, the record is in no visit; a transfer still pending on it
    // was left by a door that stopped, and the next start settles it from
    // USERS: an adjust now would be undone, or undo it.
    const JournalView journal = journal_of();
    if (const OpenSlot* pending = pending_slot_for(journal, static_cast<std::uint32_t>(found[0]))) {
        fail(shown_name(field) + " has a transfer pending in " + std::string(intent_file_name) + " (slot " +
                 std::to_string(pending->slot + 1) +
                 ") from a door that stopped; the door's next start settles it, adjust after that",
             bank_tool_problem);
    }
    // The log is tried before the bank changes, so that no change goes
    // unlogged for want of a writable log.
    if (const std::string cannot = platform::append_to_log_file(log_file.string(), ""); !cannot.empty()) {
        fail("cannot open the log " + log_file.string() + " (" + cannot + "); nothing changed");
    }
    record.set_balance(static_cast<std::int32_t>(balance));
    std::uint32_t position = 0;
    check_call(platform::dos_seek_file(bank.handle, static_cast<std::int32_t>(found[0] * bank_record_size), 0,
                                       position),
               bank, "write");
    const platform::DosResult written = platform::dos_write_file(bank.handle, record.bytes.data(), bank_record_size);
    check_call(written, bank, "write");
    if (written.ax != bank_record_size) {
        fail("cannot write " + bank.name + ": the disk is full");
    }
    const std::string lines = log_lines(field, change, static_cast<std::int32_t>(balance), cp437_of(*options.reason, false));
    if (const std::string cannot = platform::append_to_log_file(log_file.string(), lines); !cannot.empty()) {
        fail("the balance changed but the log " + log_file.string() + " could not be written (" + cannot + ")");
    }
    out << shown_name(field) << ": " << record.balance() - change << " -> " << record.balance() << '\n';
    return bank_tool_ok;
}

// A quoted CSV field. A spreadsheet takes a field that begins with = + - @
// (or a tab or CR, which it skips before one) for a formula, and a name is
// whatever a caller chose: such a field gets a leading apostrophe, which
// makes it text there.
std::string csv_field(std::string_view text)
{
    std::string quoted = "\"";
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        quoted += '\'';
    }
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

int export_bank(const Bank& bank, const Options& options, std::ostream& out, std::ostream& err)
{
    if (!options.csv) {
        fail("export needs a format: export --csv");
    }
    out << "record,name,balance\n";
    for (std::size_t i = 0; i < bank.records.size(); ++i) {
        out << i + 1 << ',' << csv_field(shown_name(bank.field(i))) << ',' << bank.records[i].balance() << '\n';
    }
    note_tail(bank, err);
    return bank_tool_ok;
}

int run_command(const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.words.empty()) {
        fail("no command; kaystash-bank --help lists them");
    }
    const std::string& command = options.words[0];
    if (command == "doctor") {
        return options.words.size() == 1 ? run_doctor(options.file, out, err) : (fail("doctor takes no NAME"), 0);
    }
    const bool writing = command == "repair" || command == "adjust";
    const std::size_t words = command == "show" ? 2 : command == "adjust" ? 3 : 1;
    if (command != "list" && command != "show" && command != "check" && command != "repair" && command != "adjust" &&
        command != "export") {
        fail("unknown command " + command + "; kaystash-bank --help lists them");
    }
    if (options.words.size() != words) {
        fail(command == "adjust" ? "adjust takes NAME and +N or -N" : command + " takes " +
                                                                          (words == 1 ? "no NAME" : "one NAME"));
    }
    if (command == "adjust" && (!options.reason || options.reason->empty() || !options.log)) {
        fail("adjust needs --reason TEXT and --log FILE");
    }

    // The bank is opened by its name in its own directory, so that a DOS
    // drive mapping in the environment cannot move it; the other paths are
    // fixed before the directory changes.
    const fs::path host_file = fs::absolute(options.file);
    const fs::path log_file = options.log ? fs::absolute(*options.log) : fs::path{};
    const std::string file_name = host_file.filename().string();
    if (file_name.empty() || file_name.find_first_of("\\:") != std::string::npos) {
        fail("the bank's file name cannot hold \\ or :");
    }
    std::error_code error;
    fs::current_path(host_file.parent_path(), error);
    if (error) {
        fail("cannot open " + options.file + ": no such directory");
    }
    Bank bank;
    bank.name = file_name;
    open_and_lock(bank, writing, err);
    bank.name = options.file;
    if (command == "list") {
        return list_bank(bank, out, err);
    }
    if (command == "show") {
        return show_record(bank, options, out, err);
    }
    if (command == "check") {
        return check_bank(bank, out);
    }
    if (command == "repair") {
        return repair_bank(bank, options, host_file, out);
    }
    if (command == "adjust") {
        return adjust_balance(bank, options, log_file, out);
    }
    return export_bank(bank, options, out, err);
}

}  // namespace

int run_bank_tool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        out << usage_text;
        return bank_tool_ok;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        out << "kaystash-bank " << door_version << '\n';
        return bank_tool_ok;
    }
    if (const std::optional<int> status = run_backup_command(arguments, out, err)) {
        return *status;
    }
    std::error_code error;
    const fs::path start = fs::current_path(error);
    int status = bank_tool_ok;
    try {
        status = run_command(parse_options(arguments), out, err);
    } catch (const ToolFailure& failure) {
        err << "kaystash-bank: " << failure.message << std::endl;
        status = failure.status;
    } catch (const fs::filesystem_error& failure) {
        err << "kaystash-bank: " << failure.what() << std::endl;
        status = bank_tool_error;
    }
    if (!start.empty()) {
        fs::current_path(start, error);
    }
    return status;
}

}  // namespace kaystash
