#include "door/bank_check.h"

#include <algorithm>
#include <map>

#include "door/transfer_intent.h"
#include "platform/line/cp437.h"
#include "platform/dos/dos_files.h"

namespace kaystash {

namespace {

constexpr std::size_t name_width = BankRecord::name.width;

bool control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The name without the padding after it, blanks or NULs.
std::string_view unpadded(std::string_view field)
{
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) {
        field.remove_suffix(1);
    }
    return field;
}

// True when the padding after the name holds a NUL.
bool padded_with_nuls(std::string_view field)
{
    return field.substr(unpadded(field).size()).find('\0') != std::string_view::npos;
}

std::string label(const std::vector<BankRecord>& records, std::size_t i)
{
    return "record " + std::to_string(i + 1) + " (" + shown_name(records[i].text(BankRecord::name)) + ")";
}

std::string numbers_of(const std::vector<std::size_t>& records)
{
    std::string numbers;
    for (const std::size_t r : records) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(r + 1);
    }
    return numbers;
}

}  // namespace

std::string printable_name(std::string_view field)
{
    std::string text(unpadded(field));
    std::replace_if(text.begin(), text.end(), [](char c) { return control_byte(static_cast<unsigned char>(c)); }, '?');
    return text;
}

std::string shown_bytes(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        platform::append_utf8(text, platform::cp437_to_unicode(static_cast<std::uint8_t>(byte)));
    }
    return text;
}

std::string shown_name(std::string_view field)
{
    while (!field.empty() && field.back() == ' ') {
        field.remove_suffix(1);
    }
    return shown_bytes(field);
}

std::vector<std::string> record_problems(const std::vector<BankRecord>& records)
{
    std::vector<std::string> problems;
    // Records by their names without padding: a NUL-padded one beside a
    // blank-padded one of the same name is its twin, which no visit reaches.
    std::map<std::string_view, std::vector<std::size_t>> by_name;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view field = records[i].text(BankRecord::name);
        const std::string_view name = unpadded(field);
        if (!name.empty()) {
            by_name[name].push_back(i);
        }
        if (std::any_of(name.begin(), name.end(), [](char c) { return control_byte(static_cast<unsigned char>(c)); })) {
            problems.push_back(label(records, i) + ": the name holds control bytes, which no caller's name has");
        }
        const auto reserved =
            std::count_if(records[i].bytes.begin() + BankRecord::reserved_offset, records[i].bytes.end(),
                          [](std::uint8_t b) { return b != 0; });
        if (reserved != 0) {
            problems.push_back(label(records, i) + ": " + std::to_string(reserved) + " of the " +
                               std::to_string(bank_record_size - BankRecord::reserved_offset) +
                               " reserved bytes are not zero");
        }
    }
    for (const auto& [name, found] : by_name) {
        std::vector<std::size_t> blank;
        std::vector<std::size_t> nul;
        for (const std::size_t r : found) {
            (padded_with_nuls(records[r].text(BankRecord::name)) ? nul : blank).push_back(r);
        }
        if (nul.empty()) {
            continue;
        }
        const std::string shown = shown_name(name);
        if (blank.empty()) {
            problems.push_back("record" + std::string(nul.size() > 1 ? "s " : " ") + numbers_of(nul) + " (" + shown +
                               "): the name is padded with NULs, not blanks, so no caller's name matches it");
        } else {
            problems.push_back("record" + std::string(nul.size() > 1 ? "s " : " ") + numbers_of(nul) + " (" + shown +
                               ") padded with NULs: a twin of record " + std::to_string(blank.front() + 1) +
                               ", which the door uses");
        }
    }
    return problems;
}

JournalView read_journal_view()
{
    JournalView view;
    const platform::DosResult opened = platform::dos_open_file(intent_file_name, platform::dos_access_read);
    if (opened.carry) {
        if (opened.ax != platform::dos_error_file_not_found) {
            view.error = "cannot open " + std::string(intent_file_name) + ": DOS error " + std::to_string(opened.ax);
        }
        return view;
    }
    view.exists = true;
    const std::uint16_t handle = opened.ax;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> block(std::size_t{intent_record_size} * 1023);
    for (;;) {
        const platform::DosResult got =
            platform::dos_read_file(handle, block.data(), static_cast<std::uint16_t>(block.size()));
        if (got.carry) {
            view.error = "cannot read " + std::string(intent_file_name) + ": DOS error " + std::to_string(got.ax);
            (void)platform::dos_close_file(handle);
            return view;
        }
        bytes.insert(bytes.end(), block.begin(), block.begin() + got.ax);
        if (got.ax < block.size()) {
            break;
        }
    }
    for (std::uint32_t slot = 0; slot < bytes.size() / intent_record_size; ++slot) {
        IntentRecord image;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(std::size_t{slot} * intent_record_size),
                    intent_record_size, image.bytes.begin());
        const char state = image.character(IntentRecord::state);
        if (state != intent_pending && state != intent_damaged) {
            continue;
        }
        OpenSlot open;
        open.slot = slot;
        open.state = state;
        open.whole = intent_whole(image);
        if (open.whole) {
            open.bank_index = image.uint32(IntentRecord::bank_index);
            open.name = image.text(IntentRecord::name);
        }
        // A read-only handle asks for a shared lock, which a door's lock on
        // its slot refuses.
        const platform::DosResult probe =
            platform::dos_lock_region(handle, slot * intent_record_size, intent_record_size, true);
        open.door_running = probe.carry && probe.ax == platform::dos_error_lock_violation;
        if (!probe.carry) {
            (void)platform::dos_lock_region(handle, slot * intent_record_size, intent_record_size, false);
        }
        view.open_slots.push_back(open);
    }
    (void)platform::dos_close_file(handle);
    return view;
}

std::vector<std::string> journal_problems(const JournalView& journal, std::vector<bool>& notes_only)
{
    std::vector<std::string> texts;
    notes_only.clear();
    for (const OpenSlot& open : journal.open_slots) {
        std::string text = std::string(intent_file_name) + " slot " + std::to_string(open.slot + 1) + ": a transfer";
        if (open.whole) {
            text += " of " + shown_name(open.name) + " (record " + std::to_string(open.bank_index + 1) + ")";
        }
        bool note = false;
        if (open.state == intent_damaged) {
            text += " damaged, kept for the sysop and never settled";
        } else if (open.door_running) {
            text += " in progress, its door still running";
            note = true;
        } else if (!open.whole) {
            text += " pending but damaged (fails its check); the next start marks it";
        } else {
            text += " pending, its door gone; the door's next start settles it";
        }
        texts.push_back(std::move(text));
        notes_only.push_back(note);
    }
    return texts;
}

const OpenSlot* pending_slot_for(const JournalView& journal, std::uint32_t index)
{
    for (const OpenSlot& open : journal.open_slots) {
        if (open.state == intent_pending && open.whole && open.bank_index == index) {
            return &open;
        }
    }
    return nullptr;
}

}  // namespace kaystash
