#include "platform/screen/terminal_keys.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/line/cp437.h"

namespace platform {

namespace {

constexpr char esc = '\x1b';
constexpr std::size_t longest_sequence = 32;  // a longer one is noise and goes

namespace scan {
constexpr std::uint8_t ctrl_at = 0x03;  // Ctrl-@ (NUL) is an extended key
constexpr std::uint8_t shift_tab = 0x0F;
constexpr std::uint8_t f1 = 0x3B;
constexpr std::uint8_t shift_f1 = 0x54;
constexpr std::uint8_t ctrl_f1 = 0x5E;
constexpr std::uint8_t alt_f1 = 0x68;
constexpr std::uint8_t f11 = 0x85;
constexpr std::uint8_t shift_f11 = 0x87;
constexpr std::uint8_t ctrl_f11 = 0x89;
constexpr std::uint8_t alt_f11 = 0x8B;
constexpr std::uint8_t home = 0x47;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t page_up = 0x49;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t end = 0x4F;
constexpr std::uint8_t down = 0x50;
constexpr std::uint8_t page_down = 0x51;
constexpr std::uint8_t insert = 0x52;
constexpr std::uint8_t del = 0x53;
}  // namespace scan

// Alt with A to Z: the scan codes of the letter keys, row by row of the
// PC keyboard.
constexpr std::array<std::uint8_t, 26> alt_letter_scan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// xterm's modifier parameter is 1 plus these bits.
constexpr int modifier_shift = 1;
constexpr int modifier_alt = 2;
constexpr int modifier_ctrl = 4;

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void extended(std::string& keys, std::uint8_t scan_code)
{
    keys.push_back('\0');
    keys.push_back(static_cast<char>(scan_code));
}

void alt_letter(std::string& keys, unsigned char letter)
{
    const int index = (letter | 0x20) - 'a';
    extended(keys, alt_letter_scan[static_cast<std::size_t>(index)]);
}

// F1..F12 with the modifiers held, as the BIOS ranks them: Alt before Ctrl
// before Shift.
void function_key(std::string& keys, int number, int modifiers)
{
    const bool low = number <= 10;
    const int offset = low ? number - 1 : number - 11;
    std::uint8_t base = low ? scan::f1 : scan::f11;
    if ((modifiers & modifier_alt) != 0) {
        base = low ? scan::alt_f1 : scan::alt_f11;
    } else if ((modifiers & modifier_ctrl) != 0) {
        base = low ? scan::ctrl_f1 : scan::ctrl_f11;
    } else if ((modifiers & modifier_shift) != 0) {
        base = low ? scan::shift_f1 : scan::shift_f11;
    }
    extended(keys, static_cast<std::uint8_t>(base + offset));
}

// The parameters of a sequence: numbers between semicolons, -1 where one
// is left out.
std::vector<int> parameters_of(std::string_view text)
{
    std::vector<int> numbers{-1};
    for (const char c : text) {
        if (c == ';') {
            numbers.push_back(-1);
        } else if (c >= '0' && c <= '9') {
            int& n = numbers.back();
            n = (n < 0 ? 0 : n) * 10 + (c - '0');
            if (n > 9999) {
                n = 9999;
            }
        }
    }
    return numbers;
}

int modifiers_of(const std::vector<int>& numbers)
{
    return numbers.size() >= 2 && numbers[1] >= 2 ? numbers[1] - 1 : 0;
}

// Keys that end in a letter, after CSI or SS3: the cursor block and F1-F4.
bool letter_key(std::string& keys, char final, int modifiers)
{
    switch (final) {
    case 'A': case 'a': extended(keys, scan::up); return true;
    case 'B': case 'b': extended(keys, scan::down); return true;
    case 'C': case 'c': extended(keys, scan::right); return true;
    case 'D': case 'd': extended(keys, scan::left); return true;
    case 'H': extended(keys, scan::home); return true;
    case 'F': extended(keys, scan::end); return true;
    case 'P': function_key(keys, 1, modifiers); return true;
    case 'Q': function_key(keys, 2, modifiers); return true;
    case 'R': function_key(keys, 3, modifiers); return true;
    case 'S': function_key(keys, 4, modifiers); return true;
    default: return false;
    }
}

// ESC [ n ~: the VT220's editing keys and function keys by number.
void numbered_key(std::string& keys, const std::vector<int>& numbers, bool shift_f1_as_f11)
{
    const int modifiers = modifiers_of(numbers);
    const int n = numbers[0];
    switch (n) {
    case 1: case 7: extended(keys, scan::home); return;
    case 2: extended(keys, scan::insert); return;
    case 3: extended(keys, scan::del); return;
    case 4: case 8: extended(keys, scan::end); return;
    case 5: extended(keys, scan::page_up); return;
    case 6: extended(keys, scan::page_down); return;
    case 11: case 12: case 13: case 14: case 15: function_key(keys, n - 10, modifiers); return;
    case 17: case 18: case 19: case 20: case 21: function_key(keys, n - 11, modifiers); return;
    case 23: case 24:
        if (shift_f1_as_f11) {
            function_key(keys, n - 22, modifier_shift);
        } else {
            function_key(keys, n - 12, modifiers);
        }
        return;
    // F13 to F20 of the VT220 line: Shift-F3 to Shift-F10.
    case 25: case 26: function_key(keys, n - 22, modifier_shift); return;
    case 28: case 29: function_key(keys, n - 23, modifier_shift); return;
    case 31: case 32: case 33: case 34: function_key(keys, n - 24, modifier_shift); return;
    default: return;
    }
}

// SS3 with a key of the numeric keypad in application mode.
void keypad_key(std::string& keys, char final)
{
    static constexpr std::string_view finals = "jklmnopqrstuvwxyXM";
    static constexpr std::string_view typed = "*+,-./0123456789=\r";
    const auto at = finals.find(final);
    if (at != std::string_view::npos) {
        keys.push_back(typed[at]);
    }
}

// The length of a control sequence at p (p[0] ESC, p[1] '[' or 'O') with
// its parameter text and final byte; 0 while incomplete, nullopt when it
// breaks off (a byte no sequence has).
struct Sequence {
    std::size_t length = 0;
    std::string_view parameters;
    char final = 0;
    bool private_marker = false;
};

std::optional<Sequence> sequence_at(std::string_view p)
{
    std::size_t i = 2;
    while (i < p.size() && static_cast<unsigned char>(p[i]) >= 0x20 && static_cast<unsigned char>(p[i]) <= 0x3F) {
        ++i;
    }
    if (i >= p.size()) {
        return p.size() > longest_sequence ? std::nullopt : std::optional<Sequence>{Sequence{}};
    }
    const auto final = static_cast<unsigned char>(p[i]);
    if (final < 0x40 || final > 0x7E) {
        return std::nullopt;
    }
    Sequence s;
    s.length = i + 1;
    s.parameters = p.substr(2, i - 2);
    s.final = static_cast<char>(final);
    s.private_marker = !s.parameters.empty() && s.parameters[0] >= '<' && s.parameters[0] <= '?';
    return s;
}

void decode_sequence(std::string& keys, const Sequence& s, bool ss3, bool shift_f1_as_f11)
{
    if (s.private_marker) {
        return;  // reports (mouse, focus) that nobody asked for
    }
    const std::vector<int> numbers = parameters_of(s.parameters);
    // xterm puts the modifier second ("ESC [ 1 ; 2 P"); older ones alone
    // after SS3 ("ESC O 2 P").
    int modifiers = modifiers_of(numbers);
    if (ss3 && numbers.size() == 1 && numbers[0] >= 2) {
        modifiers = numbers[0] - 1;
    }
    if (letter_key(keys, s.final, modifiers)) {
        return;
    }
    if (ss3) {
        keypad_key(keys, s.final);
    } else if (s.final == '~' && numbers[0] >= 0) {
        numbered_key(keys, numbers, shift_f1_as_f11);
    } else if (s.final == 'Z') {
        extended(keys, scan::shift_tab);
    }
}

// The number of bytes of a UTF-8 character that starts with lead, 0 when
// lead starts none.
std::size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A byte with the high bit set that starts no UTF-8 character: the meta bit
// of a terminal that sends Alt that way, or a character of an 8-bit one.
void eight_bit_byte(std::string& keys, unsigned char c)
{
    if (is_letter(c & 0x7F)) {
        alt_letter(keys, c & 0x7F);
    } else {
        keys.push_back(static_cast<char>(c));
    }
}

// Decodes the key at the start of p and returns the bytes it used; 0 when
// more bytes are needed. With settled, nothing more is coming.
std::size_t decode_one(std::string_view p, bool settled, bool shift_f1_as_f11, std::string& keys)
{
    const auto c = static_cast<unsigned char>(p[0]);
    if (c == static_cast<unsigned char>(esc)) {
        if (p.size() == 1) {
            if (!settled) {
                return 0;
            }
            keys.push_back(esc);
            return 1;
        }
        const char second = p[1];
        if (second == '[' && p.size() >= 3 && p[2] == '[') {
            // The Linux console's F1-F5: ESC [ [ A to E.
            if (p.size() == 3) {
                return settled ? 3 : 0;
            }
            if (p[3] >= 'A' && p[3] <= 'E') {
                function_key(keys, p[3] - 'A' + 1, 0);
            }
            return 4;
        }
        if (second == '[' || second == 'O') {
            if (p.size() == 2 && settled) {
                // ESC and a bracket typed by hand.
                if (second == 'O') {
                    alt_letter(keys, 'O');
                } else {
                    keys.push_back(esc);
                    keys.push_back('[');
                }
                return 2;
            }
            const auto s = sequence_at(p);
            if (!s) {
                // Broken off: drop what was read, the byte that broke it is
                // read again as itself.
                std::size_t i = 2;
                while (i < p.size() && i < longest_sequence && static_cast<unsigned char>(p[i]) >= 0x20 &&
                       static_cast<unsigned char>(p[i]) <= 0x3F) {
                    ++i;
                }
                return i;
            }
            if (s->length == 0) {
                return settled ? p.size() : 0;  // a sequence cut short goes
            }
            decode_sequence(keys, *s, second == 'O', shift_f1_as_f11);
            return s->length;
        }
        if (is_letter(static_cast<unsigned char>(second))) {
            alt_letter(keys, static_cast<unsigned char>(second));
            return 2;
        }
        keys.push_back(esc);  // Esc, and then whatever comes next as itself
        return 1;
    }
    if (c == 0x7F) {
        keys.push_back('\b');  // the Backspace key of most terminals
        return 1;
    }
    if (c == 0) {
        extended(keys, scan::ctrl_at);  // a lone 0 would announce a scan code
        return 1;
    }
    if (c < 0x80) {
        keys.push_back(static_cast<char>(c));
        return 1;
    }
    const std::size_t length = utf8_length(c);
    if (length == 0) {
        eight_bit_byte(keys, c);
        return 1;
    }
    std::size_t have = 1;
    while (have < length && have < p.size() && is_continuation(p[have])) {
        ++have;
    }
    if (have < length) {
        if (have == p.size() && !settled) {
            return 0;
        }
        eight_bit_byte(keys, c);
        return 1;
    }
    char32_t character = c & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        character = (character << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
    }
    if (const auto code = cp437_from_unicode(character)) {
        keys.push_back(static_cast<char>(*code));
    }
    return length;  // a character the PC has no key for goes
}

void decode_pending(TerminalKeys& state, bool settled, std::string& keys)
{
    std::size_t at = 0;
    while (at < state.pending.size()) {
        const std::size_t used =
            decode_one(std::string_view(state.pending).substr(at), settled, state.shift_f1_as_f11, keys);
        if (used == 0) {
            break;
        }
        at += used;
    }
    state.pending.erase(0, at);
}

}  // namespace

void decode_terminal_keys(TerminalKeys& state, std::string_view bytes, std::int64_t now_ms, std::string& keys)
{
    if (bytes.empty()) {
        return;
    }
    state.pending.append(bytes);
    state.pending_since_ms = now_ms;
    decode_pending(state, false, keys);
}

void settle_terminal_keys(TerminalKeys& state, std::int64_t now_ms, std::string& keys)
{
    if (!state.pending.empty() && now_ms - state.pending_since_ms >= escape_delay_ms) {
        decode_pending(state, true, keys);
    }
}

}  // namespace platform
