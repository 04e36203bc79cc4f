#include "door/bank_backup.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <utility>

#include "door/bank_file.h"
#include "door/bank_scan_lock.h"
#include "door/bank_tool.h"
#include "door/transfer_intent.h"
#include "kit/support/dos_calls.h"
#include "platform/host/clock.h"
#include "platform/dos/dos_files.h"

namespace kaystash {

void (*backup_read_hook)() = nullptr;

namespace {

namespace fs = std::filesystem;

// Agreeing reads of the journal are all but certain at the first try: it
// changes twice a transfer. A bank that keeps changing under this many
// tries is reported rather than copied torn.
constexpr int copy_tries = 50;
constexpr std::uint32_t copy_pause_ms = 20;
constexpr std::uint16_t read_block = 1023 * bank_record_size;

struct Failure {
    std::string message;
    int status = bank_tool_error;
};

[[noreturn]] void fail(std::string message, int status = bank_tool_error)
{
    throw Failure{std::move(message), status};
}

struct Command {
    std::string file = std::string(bank_file_name);
    bool yes = false;
    std::vector<std::string> words;
};

std::optional<Command> parse(const std::vector<std::string>& arguments)
{
    Command command;
    std::vector<std::string> unknown;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--file" && i + 1 < arguments.size()) {
            command.file = arguments[++i];
        } else if ((word == "--reason" || word == "--log") && i + 1 < arguments.size()) {
            unknown.push_back(word);  // the other commands' options take a value
            ++i;
        } else if (word == "--yes") {
            command.yes = true;
        } else if (word.rfind("--", 0) == 0) {
            unknown.push_back(word);
        } else {
            command.words.push_back(word);
        }
    }
    if (command.words.empty() || (command.words[0] != "backup" && command.words[0] != "restore")) {
        return std::nullopt;
    }
    if (!unknown.empty()) {
        fail("unknown option " + unknown[0]);
    }
    if (command.words.size() != 2) {
        fail(command.words[0] + (command.words[0] == "backup" ? " takes the folder DEST" : " takes the folder SOURCE"));
    }
    if (command.words[0] == "backup" && command.yes) {
        fail("backup takes no --yes: it changes nothing but DEST");
    }
    return command;
}

// The tool's working directory goes back to where it was, however the
// command ends: the files are opened by their names in their own folders,
// so that a DOS drive mapping in the environment cannot move them.
struct WorkingDirectory {
    fs::path start;
    WorkingDirectory()
    {
        std::error_code error;
        start = fs::current_path(error);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory()
    {
        std::error_code error;
        if (!start.empty()) {
            fs::current_path(start, error);
        }
    }
};

void enter(const fs::path& folder, const std::string& shown)
{
    std::error_code error;
    fs::current_path(folder, error);
    if (error) {
        fail("cannot enter " + shown + ": " + error.message());
    }
}

std::string cause(const platform::DosResult& result) { return dorvex::dos_failure_cause(result.ax); }

// A handle of ours, closed (and its locks let go) whatever happens.
struct File {
    std::string name;
    std::uint16_t handle = 0;
    bool open = false;

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (open) {
            (void)platform::dos_close_file(handle);
        }
    }

    void check(const platform::DosResult& result, std::string_view doing) const
    {
        if (result.carry) {
            fail("cannot " + std::string(doing) + " " + name + ": " + cause(result));
        }
    }
};

// Opens an existing file; false when there is none.
bool open_file(File& file, std::string name, std::uint8_t access)
{
    file.name = std::move(name);
    const platform::DosResult opened = platform::dos_open_file(file.name, access);
    if (opened.carry && opened.ax == platform::dos_error_file_not_found) {
        return false;
    }
    file.check(opened, "open");
    file.handle = opened.ax;
    file.open = true;
    return true;
}

// Opens a file for reading and writing, creating it empty when it is not there.
void open_or_create(File& file, const std::string& name)
{
    if (open_file(file, name, platform::dos_access_read_write)) {
        return;
    }
    const platform::DosResult created = platform::dos_create_new_file(name, 0);
    if (created.carry && created.ax != platform::dos_error_file_exists) {
        file.check(created, "create");
    }
    if (!created.carry) {
        (void)platform::dos_close_file(created.ax);
        // The new name reaches the disk before anything is restored into
        // it, as the door's own new bank or journal does.
        const platform::DosResult committed = platform::dos_commit_entry(name);
        if (committed.carry) {
            fail("cannot commit " + name + ": " + cause(committed));
        }
    }
    if (!open_file(file, name, platform::dos_access_read_write)) {
        fail("cannot create " + name);
    }
}

std::string read_whole(const File& file)
{
    std::uint32_t position = 0;
    file.check(platform::dos_seek_file(file.handle, 0, 0, position), "read");
    std::string bytes;
    std::string block(read_block, '\0');
    for (;;) {
        const platform::DosResult got = platform::dos_read_file(file.handle, block.data(), read_block);
        file.check(got, "read");
        bytes.append(block, 0, got.ax);
        if (got.ax < read_block) {
            return bytes;
        }
    }
}

// Writes bytes as the file's whole content and commits them to the disk.
void write_whole(const File& file, std::string_view bytes)
{
    std::uint32_t position = 0;
    file.check(platform::dos_seek_file(file.handle, 0, 0, position), "write");
    for (std::size_t at = 0; at < bytes.size(); at += read_block) {
        const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(read_block, bytes.size() - at));
        const platform::DosResult written = platform::dos_write_file(file.handle, bytes.data() + at, count);
        file.check(written, "write");
        if (written.ax != count) {
            fail("cannot write " + file.name + ": " + dorvex::short_write_cause(written.ax, count));
        }
    }
    file.check(platform::dos_write_file(file.handle, nullptr, 0), "cut");  // no bytes: the file ends here
    file.check(platform::dos_commit_file(file.handle), "commit");
}

// The scan lock: shared for a reader, exclusive for a writer (by the
// handle's access). A door holding it is waited for, and said so, for a
// while: a backup or restore behind a door that hangs gives up rather than
// hang with it.
void take_scan_lock(const File& bank, std::ostream& err)
{
    const platform::DosResult locked = take_tool_scan_lock(bank.handle, bank.name, err);
    if (locked.carry && locked.ax == platform::dos_error_lock_violation) {
        fail(scan_lock_held_text(bank.name));
    }
    bank.check(locked, "lock");
}

std::string count_text(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string bank_summary(const std::string& bytes)
{
    const std::size_t tail = bytes.size() % bank_record_size;
    return count_text(bytes.size() / bank_record_size, "record", "records") +
           (tail == 0 ? "" : " and a part record of " + std::to_string(tail) + " bytes");
}

std::string journal_summary(const std::string& bytes)
{
    std::size_t pending = 0;
    for (std::size_t at = 0; at + intent_record_size <= bytes.size(); at += intent_record_size) {
        pending += bytes[at + IntentRecord::state.offset] == intent_pending ? 1 : 0;
    }
    return count_text(bytes.size() / intent_record_size, "slot", "slots") + ", " +
           count_text(pending, "transfer", "transfers") + " pending";
}

struct Copy {
    std::string bank;
    std::string journal;
};

// Both files as one consistent moment, under the scan lock.
Copy copy_out(const std::string& bank_name, std::ostream& err)
{
    File bank;
    if (!open_file(bank, bank_name, platform::dos_access_read)) {
        fail("cannot open " + bank_name + ": no such file");
    }
    take_scan_lock(bank, err);
    File journal;
    const bool has_journal = open_file(journal, std::string(intent_file_name), platform::dos_access_read);
    const auto journal_now = [&] { return has_journal ? read_whole(journal) : std::string(); };
    for (int attempt = 0; attempt < copy_tries; ++attempt) {
        Copy copy;
        copy.journal = journal_now();
        copy.bank = read_whole(bank);
        if (backup_read_hook != nullptr) {
            backup_read_hook();
        }
        if (journal_now() == copy.journal) {
            return copy;
        }
        // A visit is between its announcement and its retirement, a few
        // disk commits long.
        platform::wait_ms(copy_pause_ms);
    }
    fail("the journal kept changing while " + bank_name + " was read; nothing copied, try again");
}

// A new file in the current folder, never one that is there already (nor a
// link planted in its place: an exclusive create refuses those too).
void write_new_file(const std::string& name, const std::string& shown, std::string_view bytes,
                    std::vector<std::string>& created)
{
    const platform::DosResult made = platform::dos_create_new_file(name, 0);
    if (made.carry && made.ax == platform::dos_error_file_exists) {
        fail(shown + " exists: a backup is never written over");
    }
    if (made.carry) {
        fail("cannot create " + shown + ": " + cause(made));
    }
    created.push_back(name);
    File file;
    file.name = shown;
    file.handle = made.ax;
    file.open = true;
    write_whole(file, bytes);
    file.check(platform::dos_commit_entry(name), "commit");
}

int backup(const Command& command, std::ostream& out, std::ostream& err)
{
    const fs::path bank_path = fs::absolute(command.file);
    const fs::path destination = fs::absolute(command.words[1]);
    const std::string bank_name = bank_path.filename().string();
    enter(bank_path.parent_path(), bank_path.parent_path().string());
    const Copy copy = copy_out(bank_name, err);

    std::error_code error;
    fs::create_directories(destination, error);
    if (error) {
        fail("cannot make the folder " + command.words[1] + ": " + error.message());
    }
    enter(destination, command.words[1]);
    std::vector<std::string> created;
    try {
        write_new_file(bank_name, (destination / bank_name).string(), copy.bank, created);
        write_new_file(std::string(intent_file_name), (destination / intent_file_name).string(), copy.journal,
                       created);
    } catch (const Failure&) {
        for (const std::string& name : created) {
            (void)platform::dos_delete_file(name);  // no half backup left to be trusted
        }
        throw;
    }
    out << bank_name << " (" << bank_summary(copy.bank) << ") and " << intent_file_name << " ("
        << journal_summary(copy.journal) << ") copied to " << destination.string() << '\n';
    return bank_tool_ok;
}

Copy read_backup(const fs::path& source, const std::string& bank_name, const std::string& shown)
{
    enter(source, shown);
    Copy copy;
    File bank;
    if (!open_file(bank, bank_name, platform::dos_access_read)) {
        fail("no " + bank_name + " in " + shown);
    }
    copy.bank = read_whole(bank);
    File journal;
    if (open_file(journal, std::string(intent_file_name), platform::dos_access_read)) {
        copy.journal = read_whole(journal);
    }
    return copy;
}

// True when another handle holds a lock on some byte of the file's first
// `size` bytes: a visit's record, or a transfer's journal slot.
bool held_by_a_door(const File& file, std::uint32_t size)
{
    if (size == 0) {
        return false;
    }
    const platform::DosResult locked = platform::dos_lock_region(file.handle, 0, size, true);
    if (locked.carry && locked.ax == platform::dos_error_lock_violation) {
        return true;
    }
    file.check(locked, "lock");
    return false;
}

int restore(const Command& command, std::ostream& out, std::ostream& err)
{
    const fs::path bank_path = fs::absolute(command.file);
    const std::string bank_name = bank_path.filename().string();
    const Copy copy = read_backup(fs::absolute(command.words[1]), bank_name, command.words[1]);
    enter(bank_path.parent_path(), bank_path.parent_path().string());

    // Only a restore that goes ahead creates a missing bank or journal.
    File bank;
    File journal;
    if (command.yes) {
        open_or_create(bank, bank_name);
        open_or_create(journal, std::string(intent_file_name));
    } else {
        (void)open_file(bank, bank_name, platform::dos_access_read_write);
        (void)open_file(journal, std::string(intent_file_name), platform::dos_access_read_write);
    }
    if (bank.open) {
        take_scan_lock(bank, err);
    }
    const std::string live_bank = bank.open ? read_whole(bank) : std::string();
    const std::string live_journal = journal.open ? read_whole(journal) : std::string();
    // A visit writes its record back at its end, over whatever was put
    // there meanwhile; a live transfer retires its slot. Either would undo
    // part of the restore, so both must be over first.
    if ((bank.open && held_by_a_door(bank, static_cast<std::uint32_t>(live_bank.size()))) ||
        (journal.open && held_by_a_door(journal, static_cast<std::uint32_t>(live_journal.size())))) {
        fail("a caller is in the door on a node now; restore when no door runs", bank_tool_problem);
    }
    const std::string what = bank_name + " (now " + bank_summary(live_bank) + ") and " +
                             std::string(intent_file_name) + " with the copy in " + command.words[1] + " (" +
                             bank_summary(copy.bank) + "; " + journal_summary(copy.journal) + ")";
    if (!command.yes) {
        out << "would replace " << what << "; nothing changed, run again with --yes\n";
        return bank_tool_problem;
    }
    write_whole(bank, copy.bank);
    write_whole(journal, copy.journal);
    out << "replaced " << what << "; the next door to start settles any transfer pending in it\n";
    return bank_tool_ok;
}

}  // namespace

std::optional<int> run_backup_command(const std::vector<std::string>& arguments, std::ostream& out,
                                      std::ostream& err)
{
    const WorkingDirectory here;
    try {
        const std::optional<Command> command = parse(arguments);
        if (!command) {
            return std::nullopt;
        }
        return command->words[0] == "backup" ? backup(*command, out, err) : restore(*command, out, err);
    } catch (const Failure& failure) {
        err << "kaystash-bank: " << failure.message << std::endl;
        return failure.status;
    } catch (const fs::filesystem_error& failure) {
        err << "kaystash-bank: " << failure.what() << std::endl;
        return bank_tool_error;
    }
}

}  // namespace kaystash
