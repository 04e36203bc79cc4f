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

using Text = BoundedString<128>;  // every value is cut to this before it goes in

constexpr std::size_t max_restarts = 20;
constexpr std::int16_t unlimited_allowance = 32767;

// The work text, and which of its bytes a caller's value put there: those
// are never read as a token, nor as the digits or the colour code behind
// one, so a name such as "JO @WAIT@" shows as written and does nothing.
// The marks are kept only from the first caller's value on (most texts
// hold none).
struct Work {
    BoundedString<255> text;
    CallerBytes from_caller;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled with the first caller's value
    bool holds_caller_value = false;
};

// No byte in [at, at + count) came from a caller.
bool kit_bytes(const Work& work, std::size_t at, std::size_t count)
{
    if (!work.holds_caller_value) {
        return true;
    }
    const std::size_t end = std::min(at + count, work.text.size());
    for (std::size_t i = at; i < end; ++i) {
        if (work.from_caller[i]) {
            return false;
        }
    }
    return true;
}

// The first occurrence from `from` on that no caller's value is part of.
std::size_t find_in_kit_bytes(const Work& work, std::string_view what, std::size_t from = 0)
{
    for (std::size_t at = work.text.find(what, from); at != std::string_view::npos;
         at = work.text.find(what, at + 1)) {
        if (kit_bytes(work, at, what.size())) {
            return at;
        }
    }
    return std::string_view::npos;
}

// BoundedString::replace on the text and on its caller marks alike: what
// is pushed past 255 characters is lost from both.
void put_text(Work& work, std::size_t at, std::size_t count, std::string_view value, bool from_caller)
{
    if (!work.holds_caller_value) {
        if (!from_caller || value.empty()) {
            work.text.replace(at, count, value);
            return;
        }
        work.from_caller.fill(false);
    }
    const std::size_t size = work.text.size();
    at = std::min(at, size);
    count = std::min(count, size - at);
    const std::size_t room = work.from_caller.size() - at;
    const std::size_t n = std::min(value.size(), room);
    const std::size_t kept = std::min(size - at - count, room - n);
    bool* const marks = work.from_caller.data();
    std::memmove(marks + at + n, marks + at + count, kept * sizeof(bool));
    std::fill_n(marks + at, n, from_caller);
    work.text.replace(at, count, value);
    work.holds_caller_value = true;
}

// replace_text over the kit's own bytes: the first occurrence is replaced,
// the search starts again at the beginning, at most 10 times.
void replace(Work& work, std::string_view token, std::string_view value, bool from_caller = false)
{
    const BoundedString<detail::max_search_length> wanted = token;
    const BoundedString<detail::max_replacement_length> with = value;
    for (int done = 0; done < detail::max_replacements; ++done) {
        const std::size_t at = find_in_kit_bytes(work, wanted);
        if (at == std::string_view::npos) {
            break;
        }
        put_text(work, at, wanted.size(), with, from_caller);
    }
}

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
    const auto kit_char_at = [&](std::size_t i) { return i < work.text.size() && kit_bytes(work, i, 1); };
    std::uint32_t n = 0;
    while (kit_char_at(after) && work.text[after] >= '0' && work.text[after] <= '9') {
        n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(work.text[after] - '0'), 1000000);
        put_text(work, after, 1, {}, false);
    }
    if (kit_char_at(after)) {
        put_text(work, after, 1, {}, false);  // the terminator, whatever it is
    }
    bool member = false;
    if (n <= highest_conference) {
        const std::size_t flag = 119 + 5 * static_cast<std::size_t>(n);
        member = flag < conference_flags.size() && (conference_flags[flag] & 0x80) != 0;
    }
    // A number above the highest conference answers like a non-member.
    put_text(work, at, token.size(), member ? "YES" : "NO ", false);
}

void attribute_codes(Work& work, std::string_view /*token*/, std::size_t at)
{
    while (at != std::string_view::npos) {
        const auto kit_char = [&](std::size_t i) {
            return i < work.text.size() && kit_bytes(work, i, 1) ? work.text[i] : '\0';
        };
        const char background = kit_char(at + 2);
        const char foreground = kit_char(at + 3);
        if (!is_upper_hex(background) || !is_upper_hex(foreground)) {
            work.text[at + 1] = 'x';  // shown as text from now on, never tried again
            return;
        }
        const std::string code(work.text.substr(at, 4));
        const BoundedString<30> sequence = attribute_colour(code);
        replace(work, code, sequence);
        at = find_in_kit_bytes(work, "@X", at + sequence.size());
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
// is no value, action runs with the position of its first occurrence. A
// value from_caller is the caller's own (typed, or from their records): it
// goes in as it is and nothing reads it as tokens again.
struct Macro {
    std::string_view text;
    Text (*value)() = nullptr;
    void (*action)(Work& work, std::string_view token, std::size_t at) = nullptr;
    bool from_caller = false;
};

constexpr Macro replaced_by(std::string_view text, Text (*value)()) { return {text, value, nullptr}; }
constexpr Macro callers_value(std::string_view text, Text (*value)()) { return {text, value, nullptr, true}; }
constexpr Macro acting(std::string_view text, void (*action)(Work&, std::string_view, std::size_t))
{
    return {text, nullptr, action};
}

// Tried in this order: the first pass runs from "$5W$" to the end, starting
// over after a hit; the slot texts come last, once each.
constexpr std::array<Macro, 71> macro_table = {{
    acting("$DISP-", token_stays),
    callers_value("$2$", [] { return macro_param2; }),
    callers_value("$3$", [] { return macro_param3; }),
    callers_value("$4$", [] { return macro_param4; }),
    replaced_by("$5W$", [] { return u16(macro_param5); }),
    replaced_by("$6W$", [] { return u16(macro_param6); }),
    replaced_by("$7L$", [] { return s32(macro_param7); }),
    replaced_by("$8S$", [] { return single(macro_param8); }),
    callers_value("$C$", connect_speed),
    callers_value("$B$", [] { return trimmed(pcbsys.text(PcbSysRecord::dte_speed)); }),
    replaced_by("$N$", [] { return s16(static_cast<std::int16_t>(com_port.port_number)); }),
    replaced_by("$R$", []() -> Text { return door_res_path; }),
    replaced_by("$@$", []() -> Text { return concat("@", system_dir, "\\$DOOR.NAM"); }),
    callers_value("$FIRST$", caller_first_name),
    replaced_by("$SCRATCH$", []() -> Text { return path_file_name(scratch_file_name); }),
    replaced_by("$MAIL$", []() -> Text { return path_file_name(mail_file_name); }),
    acting("$SYSOP$", pointer_text<sysop_name>),
    callers_value("$NAME$", caller_name),
    replaced_by("$CONF$", [] { return s16(caller_record.byte(UserRecord::conf_byte)); }),
    replaced_by("$TIME$", minutes_left),
    acting("$NODE$", pointer_text<node_text>),
    replaced_by("$CONFNUM$", [] { return s16(static_cast<std::int16_t>(conference)); }),
    acting("@BOARDNAME@", pointer_text<board_name>),
    replaced_by("@BYTELIMIT@", byte_limit),
    replaced_by("@BYTESLEFT@", bytes_left),
    callers_value("@CITY@", [] { return trimmed(caller_record.text(UserRecord::city)); }),
    callers_value("@DATAPHONE@", [] { return trimmed(caller_record.text(UserRecord::data_phone)); }),
    replaced_by("@DAYBYTES@", [] { return k_bytes(caller_record.mbf_double(UserRecord::bytes_today)); }),
    replaced_by("@DLBYTES@", [] { return k_bytes(caller_record.mbf_double(UserRecord::total_downloaded)); }),
    replaced_by("@DLFILES@", [] { return s16(caller_record.int16(UserRecord::downloads)); }),
    callers_value("@EXPDATE@", [] { return date_of(caller_record.text(UserRecord::expiry_date)); }),
    callers_value("@FIRST@", caller_first_name),
    callers_value("@HOMEPHONE@", [] { return trimmed(caller_record.text(UserRecord::home_phone)); }),
    replaced_by("@INCONF@", []() -> Text { return conference_name; }),
    replaced_by("@LASTDATEON@", [] { return date_of(caller_record.text(UserRecord::last_date_on)); }),
    callers_value("@LASTTIMEON@", []() -> Text { return caller_record.text(UserRecord::last_time_on); }),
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
    callers_value("@USER@", caller_name),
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
    callers_value("@BPS@", connect_speed),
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

void add_tokens_at(TokenSet& present, const Work& work, char lead)
{
    const std::string_view text = work.text.view();
    const char* const start = text.data();
    const char* const end = start + text.size();
    for (const char* at = start; end - at >= 2; ++at) {
        at = static_cast<const char*>(std::memchr(at, lead, static_cast<std::size_t>(end - at - 1)));
        if (at == nullptr) {
            return;
        }
        const std::size_t key = start_key(lead, at[1]);
        const auto left = static_cast<std::size_t>(end - at);
        for (std::size_t k = start_index.first[key]; k < start_index.first[key + 1]; ++k) {
            const std::size_t i = start_index.by_start[k];
            const std::string_view token = macro_table[i].text;
            if (token.size() <= left && std::memcmp(at + 2, token.data() + 2, token.size() - 2) == 0 &&
                kit_bytes(work, static_cast<std::size_t>(at - start), token.size())) {
                present.add(i);
            }
        }
    }
}

// Two passes over the text's '$' and '@' positions instead of a search of
// the whole text for each of the table's tokens.
TokenSet tokens_in(const Work& work)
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
        replace(work, macro.text, macro.value(), macro.from_caller);
    } else {
        macro.action(work, macro.text, find_in_kit_bytes(work, macro.text));
    }
}

}  // namespace

std::span<const std::string_view> macro_tokens() { return token_texts; }

namespace {

// Whether the text is one expand_macros leaves as it is: no token can
// start in it, or it is a brace line of a translated debug capture.
bool left_as_it_is(const BoundedString<255>& text)
{
    if (text.find('$') == std::string_view::npos && text.find('@') == std::string_view::npos) {
        return true;
    }
    return debug_file_open && pcbsys.text(PcbSysRecord::language)[0] != ' ' && !text.empty() && text[0] == '{';
}

}  // namespace

void expand_macros(BoundedString<255>& text, CallerBytes& from_caller)
{
    from_caller.fill(false);
    if (left_as_it_is(text)) {
        return;
    }
    // Each call has its own work text: "@WAIT@" and "@BEEP@" show other
    // texts, which expand their macros while this expansion is running.
    // The tokens are tried in table order; only those the text holds can
    // hit, and the set is taken again whenever a hit has changed the text.
    Work work;
    work.text = text;
    TokenSet present = tokens_in(work);
    std::size_t restarts = 1;
    for (std::size_t i = present.next(first_pass_start); i < macro_table.size(); i = present.next(i + 1)) {
        run_token(work, macro_table[i]);
        present = tokens_in(work);
        if (i > first_pass_start && restarts < max_restarts) {
            ++restarts;
            i = first_pass_start - 1;  // the scan starts over at "$5W$"
        }
    }
    // Slot texts come last and without restarts; what they bring in (file
    // names, the caller's own typing) is a caller's value like a name.
    for (std::size_t i = present.next(0); i < first_pass_start; i = present.next(i + 1)) {
        run_token(work, macro_table[i]);
        present = tokens_in(work);
    }
    text = work.text;
    if (work.holds_caller_value) {
        from_caller = work.from_caller;
    }
}

void expand_macros(BoundedString<255>& text)
{
    if (left_as_it_is(text)) {
        return;  // the fast path of every plain line: nothing to mark either
    }
    CallerBytes ignored;
    expand_macros(text, ignored);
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
