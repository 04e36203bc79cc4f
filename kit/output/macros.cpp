#include "kit/output/macros.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/record_io.h"
#include "kit/board/time_limits.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/local_screen.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"

namespace dorvex {

std::array<std::uint8_t, 128> message_header{};
BoundedString<64> message_file_name;
std::int32_t last_message_number = 0;
BoundedString<60> conference_name;
std::span<const std::uint8_t> conference_flags;
void (*wait_macro_hook)() = nullptr;

namespace {

using Work = BoundedString<255>;
using Text = BoundedString<128>;  // every value is cut to this before it goes in

constexpr std::size_t max_restarts = 20;
constexpr std::int16_t unlimited_allowance = 32767;

BoundedString<128> grouped(std::string_view digits) { return group_thousands(digits); }
BoundedString<128> s16(std::int16_t v) { return grouped(int16_text(v)); }
BoundedString<128> u16(std::uint16_t v) { return grouped(uint16_text(v)); }
BoundedString<128> s32(std::int32_t v) { return grouped(int32_text(v)); }
BoundedString<128> single(const MbfSingle& v) { return grouped(mbf_single_text(v)); }
BoundedString<128> k_count(std::int32_t count) { return grouped(concat(int32_text(count), "k")); }
BoundedString<128> k_bytes(const MbfDouble& bytes)
{
    const BoundedString<8> text = concat(int32_text(mbf_double_int32(bytes) / 1024), "k");
    return grouped(text);
}
BoundedString<128> trimmed(std::string_view field)
{
    BoundedString<128> text = field;
    strip_trailing(text);
    return text;
}
// YYMMDD as MM-DD-YY.
BoundedString<128> date_of(std::string_view yymmdd)
{
    return concat(yymmdd.substr(2, 2), "-", yymmdd.substr(4, 2), "-", yymmdd.substr(0, 2));
}

MbfSingle header_single(std::size_t offset)
{
    MbfSingle value{};
    std::copy_n(message_header.begin() + static_cast<std::ptrdiff_t>(offset), value.size(), value.begin());
    return value;
}

void replace(Work& work, std::string_view token, std::string_view value)
{
    const BoundedString<128> cut = value;
    replace_text(work, token, cut);
}

// A PCBOARD.DAT text on the heap; before it is loaded the token stays.
void replace_pointer(Work& work, std::string_view token, const HeapText& text)
{
    if (heap_text_held(text)) {
        replace(work, token, trimmed(heap_text_view(text)));
    }
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void membership(Work& work, std::string_view token, std::size_t at)
{
    const std::size_t after = at + token.size();
    std::uint32_t n = 0;
    while (after < work.size() && work[after] >= '0' && work[after] <= '9') {
        n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(work[after] - '0'), 1000000);
        work.erase(after);
    }
    work.erase(after);  // the terminator, whatever it is
    bool member = false;
    if (n <= highest_conference) {
        const std::size_t flag = 119 + 5 * static_cast<std::size_t>(n);
        member = flag < conference_flags.size() && (conference_flags[flag] & 0x80) != 0;
    }
    // A number above the highest conference answers like a non-member.
    work.erase(at, token.size());
    work.insert(at, member ? "YES" : "NO ");
}

void attribute_codes(Work& work, std::string_view /*token*/, std::size_t at)
{
    while (at != std::string_view::npos) {
        const char background = at + 2 < work.size() ? work[at + 2] : '\0';
        const char foreground = at + 3 < work.size() ? work[at + 3] : '\0';
        if (!is_upper_hex(background) || !is_upper_hex(foreground)) {
            work[at + 1] = 'x';  // shown as text from now on, never tried again
            return;
        }
        const std::string code(work.substr(at, 4));
        const BoundedString<30> sequence = attribute_colour(code);
        replace_text(work, code, sequence);
        at = work.find("@X", at + sequence.size());
    }
}

// A PCBOARD.DAT text on the heap, as a token's action.
template <const HeapText& text>
void pointer_text(Work& work, std::string_view token, std::size_t /*at*/)
{
    replace_pointer(work, token, text);
}

template <std::size_t entry>
Text colour_entry()
{
    return colour_of(entry);
}

// Values that more than one token gives, or that take more than a line.
Text connect_speed() { return trimmed(pcbsys.text(PcbSysRecord::connect_speed)); }
Text caller_name() { return user_name; }
Text caller_first_name() { return first_name; }
Text minutes_left() { return s16(pcbsys.int16(PcbSysRecord::minutes_left)); }

Text byte_limit()
{
    const std::int16_t allowance = pcbsys.int16(PcbSysRecord::kbytes_allowed);
    return allowance == unlimited_allowance ? Text("Unlimited") : k_count(allowance);
}

Text bytes_left()
{
    const std::int16_t allowance = pcbsys.int16(PcbSysRecord::kbytes_allowed);
    return allowance == unlimited_allowance ? Text("Unlimited") : k_count(kbytes_left());
}

// The board's callers, from the message file's header record; -1 without one.
Text number_of_callers()
{
    std::int32_t callers = -1;
    if (!message_file_name.empty()) {
        read_record(message_file_name, 0, message_header.data(), static_cast<std::uint16_t>(message_header.size()));
        callers = mbf_single_int32(header_single(12));
    }
    return s32(callers);
}

// The tokens that act while the text is expanded, before any of it is sent.
void token_stays(Work& /*work*/, std::string_view /*token*/, std::size_t /*at*/) {}

void clear_screen(Work& work, std::string_view token, std::size_t /*at*/)
{
    replace(work, token, clear_screen_sequence);
    line_count = 1;
}

void nonstop(Work& work, std::string_view token, std::size_t /*at*/)
{
    line_count = lines_nonstop;
    replace(work, token, "");
}

void page_stop(Work& work, std::string_view token, std::size_t /*at*/)
{
    force_page_stop();
    replace(work, token, "");
}

void wait_prompt(Work& work, std::string_view token, std::size_t /*at*/)
{
    replace(work, token, "");
    if (wait_macro_hook != nullptr) {
        wait_macro_hook();
    }
}

void beep_now(Work& work, std::string_view token, std::size_t /*at*/)
{
    replace(work, token, "");
    beep();
}

// A token and what it does: replaced by what value gives, or, where there
// is no value, action runs with the position of its first occurrence.
struct Macro {
    std::string_view text;
    Text (*value)() = nullptr;
    void (*action)(Work& work, std::string_view token, std::size_t at) = nullptr;
};

constexpr Macro replaced_by(std::string_view text, Text (*value)()) { return {text, value, nullptr}; }
constexpr Macro acting(std::string_view text, void (*action)(Work&, std::string_view, std::size_t))
{
    return {text, nullptr, action};
}

// Tried in this order: the first pass runs from "$5W$" to the end, starting
// over after a hit; the slot texts come last, once each.
constexpr std::array<Macro, 71> macro_table = {{
    acting("$DISP-", token_stays),
    replaced_by("$2$", [] { return macro_param2; }),
    replaced_by("$3$", [] { return macro_param3; }),
    replaced_by("$4$", [] { return macro_param4; }),
    replaced_by("$5W$", [] { return u16(macro_param5); }),
    replaced_by("$6W$", [] { return u16(macro_param6); }),
    replaced_by("$7L$", [] { return s32(macro_param7); }),
    replaced_by("$8S$", [] { return single(macro_param8); }),
    replaced_by("$C$", connect_speed),
    replaced_by("$B$", [] { return trimmed(pcbsys.text(PcbSysRecord::dte_speed)); }),
    replaced_by("$N$", [] { return s16(static_cast<std::int16_t>(com_port.port_number)); }),
    replaced_by("$R$", []() -> Text { return door_res_path; }),
    replaced_by("$@$", []() -> Text { return concat("@", system_dir, "\\$DOOR.NAM"); }),
    replaced_by("$FIRST$", caller_first_name),
    replaced_by("$SCRATCH$", []() -> Text { return path_file_name(scratch_file_name); }),
    replaced_by("$MAIL$", []() -> Text { return path_file_name(mail_file_name); }),
    acting("$SYSOP$", pointer_text<sysop_name>),
    replaced_by("$NAME$", caller_name),
    replaced_by("$CONF$", [] { return s16(caller_record.byte(UserRecord::conf_byte)); }),
    replaced_by("$TIME$", minutes_left),
    acting("$NODE$", pointer_text<node_text>),
    replaced_by("$CONFNUM$", [] { return s16(static_cast<std::int16_t>(conference)); }),
    acting("@BOARDNAME@", pointer_text<board_name>),
    replaced_by("@BYTELIMIT@", byte_limit),
    replaced_by("@BYTESLEFT@", bytes_left),
    replaced_by("@CITY@", [] { return trimmed(caller_record.text(UserRecord::city)); }),
    replaced_by("@DATAPHONE@", [] { return trimmed(caller_record.text(UserRecord::data_phone)); }),
    replaced_by("@DAYBYTES@", [] { return k_bytes(caller_record.mbf_double(UserRecord::bytes_today)); }),
    replaced_by("@DLBYTES@", [] { return k_bytes(caller_record.mbf_double(UserRecord::total_downloaded)); }),
    replaced_by("@DLFILES@", [] { return s16(caller_record.int16(UserRecord::downloads)); }),
    replaced_by("@EXPDATE@", [] { return date_of(caller_record.text(UserRecord::expiry_date)); }),
    replaced_by("@FIRST@", caller_first_name),
    replaced_by("@HOMEPHONE@", [] { return trimmed(caller_record.text(UserRecord::home_phone)); }),
    replaced_by("@INCONF@", []() -> Text { return conference_name; }),
    replaced_by("@LASTDATEON@", [] { return date_of(caller_record.text(UserRecord::last_date_on)); }),
    replaced_by("@LASTTIMEON@", []() -> Text { return caller_record.text(UserRecord::last_time_on); }),
    replaced_by("@NUMCALLS@", number_of_callers),
    replaced_by("@NUMTIMESON@", [] { return s16(caller_record.int16(UserRecord::times_on)); }),
    replaced_by("@SECURITY@", [] { return s16(static_cast<std::int16_t>(security_level)); }),
    replaced_by("@SYSDATE@", []() -> Text { return date_text(); }),
    replaced_by("@SYSTIME@", []() -> Text { return time_text(); }),
    replaced_by("@TIMELEFT@", minutes_left),
    replaced_by("@TIMELIMIT@", [] { return s16(pcbsys.int16(PcbSysRecord::time_allowed)); }),
    replaced_by("@TIMEUSED@", [] { return s16(minutes_used()); }),
    replaced_by("@UPBYTES@", [] { return k_bytes(caller_record.mbf_double(UserRecord::total_uploaded)); }),
    replaced_by("@UPFILES@", [] { return s16(caller_record.int16(UserRecord::uploads)); }),
    replaced_by("@USER@", caller_name),
    replaced_by("$LASTMSGNO$", [] { return s32(last_message_number); }),
    replaced_by("$MSGCOUNT$", [] { return single(header_single(8)); }),
    replaced_by("$YES$", [] { return Text("YES"); }),
    replaced_by("$NO$", [] { return Text("NO"); }),
    replaced_by("@EVENT@", []() -> Text { return event_time; }),
    replaced_by("$RED$", colour_entry<1>),
    replaced_by("$GREEN$", colour_entry<2>),
    replaced_by("$YELLOW$", colour_entry<3>),
    replaced_by("$BLUE$", colour_entry<4>),
    replaced_by("$MAGENTA$", colour_entry<5>),
    replaced_by("$CYAN$", colour_entry<6>),
    replaced_by("$WHITE$", colour_entry<7>),
    replaced_by("$GRAY$", colour_entry<8>),
    replaced_by("$DEFAULT$", colour_entry<0>),
    acting("@CLS@", clear_screen),
    replaced_by("$CLREOL$", [] { return Text(clear_eol_sequence); }),
    acting("$NONSTOP$", nonstop),
    acting("@MORE@", page_stop),
    acting("@WAIT@", wait_prompt),
    acting("$IFMEMBER-", membership),
    replaced_by("$PLAY$", []() -> Text { return door_directory; }),
    acting("@X", attribute_codes),
    acting("@BEEP@", beep_now),
    replaced_by("@BPS@", connect_speed),
}};

constexpr std::array<std::string_view, macro_table.size()> token_texts = [] {
    std::array<std::string_view, macro_table.size()> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = macro_table[i].text;
    }
    return texts;
}();

constexpr std::size_t index_of(std::string_view text)
{
    std::size_t i = 0;
    while (i < macro_table.size() && macro_table[i].text != text) {
        ++i;
    }
    return i;
}

// "$DISP-" and the three slot texts come before it, and are tried last.
constexpr std::size_t first_pass_start = index_of("$5W$");
static_assert(first_pass_start == 4 && index_of("@BPS@") == 70);

// Which of the table's tokens a text holds, one bit per table entry.
struct TokenSet {
    std::array<std::uint64_t, 2> bits{};

    void add(std::size_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }
    // The first entry at or after from that the set holds; the table's size when none.
    [[nodiscard]] std::size_t next(std::size_t from) const
    {
        if (from < 64) {
            const std::uint64_t low = bits[0] & (~std::uint64_t{0} << from);
            if (low != 0) {
                return static_cast<std::size_t>(std::countr_zero(low));
            }
            from = 64;
        }
        const std::uint64_t high = bits[1] & (~std::uint64_t{0} << (from - 64));
        return high != 0 ? 64 + static_cast<std::size_t>(std::countr_zero(high)) : macro_table.size();
    }
};
static_assert(macro_table.size() <= 128);

// Every token starts with '$' or '@' and has a second character: the table
// entries that may start at a position, by those two characters, as a run
// of by_start for each pair.
constexpr std::size_t start_key(char lead, char second)
{
    return (lead == '@' ? 256 : 0) + static_cast<std::uint8_t>(second);
}

struct StartIndex {
    std::array<std::uint8_t, macro_table.size()> by_start{};
    std::array<std::uint8_t, 513> first{};  // pair k's entries: by_start[first[k]] up to first[k + 1]
};

constexpr StartIndex start_index = [] {
    StartIndex index;
    std::size_t filled = 0;
    for (std::size_t key = 0; key < 512; ++key) {
        index.first[key] = static_cast<std::uint8_t>(filled);
        for (std::size_t i = 0; i < macro_table.size(); ++i) {
            const std::string_view text = macro_table[i].text;
            if (start_key(text[0], text[1]) == key) {
                index.by_start[filled++] = static_cast<std::uint8_t>(i);
            }
        }
    }
    index.first[512] = static_cast<std::uint8_t>(filled);
    return index;
}();
static_assert(start_index.first[512] == macro_table.size(), "every token starts with '$' or '@'");

void add_tokens_at(TokenSet& present, std::string_view work, char lead)
{
    const char* const end = work.data() + work.size();
    for (const char* at = work.data(); end - at >= 2; ++at) {
        at = static_cast<const char*>(std::memchr(at, lead, static_cast<std::size_t>(end - at - 1)));
        if (at == nullptr) {
            return;
        }
        const std::size_t key = start_key(lead, at[1]);
        const auto left = static_cast<std::size_t>(end - at);
        for (std::size_t k = start_index.first[key]; k < start_index.first[key + 1]; ++k) {
            const std::size_t i = start_index.by_start[k];
            const std::string_view text = macro_table[i].text;
            if (text.size() <= left && std::memcmp(at + 2, text.data() + 2, text.size() - 2) == 0) {
                present.add(i);
            }
        }
    }
}

// Two passes over the text's '$' and '@' positions instead of a search of
// the whole text for each of the table's tokens.
TokenSet tokens_in(std::string_view work)
{
    TokenSet present;
    add_tokens_at(present, work, '$');
    add_tokens_at(present, work, '@');
    return present;
}

// The token is in the text.
void run_token(Work& work, const Macro& macro)
{
    if (macro.value != nullptr) {
        replace(work, macro.text, macro.value());
    } else {
        macro.action(work, macro.text, work.find(macro.text));
    }
}

}  // namespace

std::span<const std::string_view> macro_tokens() { return token_texts; }

void expand_macros(BoundedString<255>& text)
{
    if (text.find('$') == std::string_view::npos && text.find('@') == std::string_view::npos) {
        return;
    }
    if (debug_file_open && pcbsys.text(PcbSysRecord::language)[0] != ' ' && !text.empty() && text[0] == '{') {
        return;
    }
    // Each call has its own work text: "@WAIT@" and "@BEEP@" show other
    // texts, which expand their macros while this expansion is running.
    // The tokens are tried in table order; only those the text holds can
    // hit, and the set is taken again whenever a hit has changed the text.
    Work work = text;
    TokenSet present = tokens_in(work.view());
    std::size_t restarts = 1;
    for (std::size_t i = present.next(first_pass_start); i < macro_table.size(); i = present.next(i + 1)) {
        run_token(work, macro_table[i]);
        present = tokens_in(work.view());
        if (i > first_pass_start && restarts < max_restarts) {
            ++restarts;
            i = first_pass_start - 1;  // the scan starts over at "$5W$"
        }
    }
    // Slot texts come last and without restarts, so what they bring in (file
    // names, the caller's own typing) is scanned for nothing but the slots
    // still to come.
    for (std::size_t i = present.next(0); i < first_pass_start; i = present.next(i + 1)) {
        run_token(work, macro_table[i]);
        present = tokens_in(work.view());
    }
    text = work;
}

void force_page_stop()
{
    cursor_moved = false;
    line_count = static_cast<std::int16_t>(page_length() + 1);
}

void init_macros()
{
    macro_param2.clear();
    macro_param3.clear();
    macro_param4.clear();
    macro_param5 = 0;
    macro_param6 = 0;
    macro_param7 = 0;
    macro_param8 = MbfSingle{};
    message_header.fill(0);
    message_file_name.clear();
    last_message_number = 0;
    conference_name.clear();
    conference_flags = {};
}

}  // namespace dorvex
