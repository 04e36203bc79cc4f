#include "kit/files/shell_quoting.h"

#include <algorithm>
#include <cstddef>

namespace dorvex {

namespace {

constexpr std::size_t word_kept = 3;  // enough to tell "[[" and "]]" from longer words

ShellFrame* innermost(ShellLevel& level) { return level.frames.empty() ? nullptr : &level.frames.back(); }

bool is(const ShellLevel& level, ShellFrame frame) { return !level.frames.empty() && level.frames.back() == frame; }

bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_name(std::string_view word)
{
    return !word.empty() && !(word[0] >= '0' && word[0] <= '9') && std::all_of(word.begin(), word.end(), name_char);
}

// Characters that end a word outside quotes.
bool separates_words(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' ||
           c == '<' || c == '>';
}

void push(ShellLevel& level, ShellFrame frame) { level.frames.push_back(frame); }

void pop(ShellLevel& level)
{
    if (!level.frames.empty()) {
        level.frames.pop_back();
    }
}

void add_to_word(ShellLevel& level, char c)
{
    level.word_start = false;
    if (level.word.size() < word_kept) {
        level.word += c;
    }
}

// A word ends: "[[" opens bash's test brackets, "]]" closes them.
void end_word(ShellLevel& level)
{
    if (level.word == "[[") {
        push(level, ShellFrame::test);
    } else if (level.word == "]]" && is(level, ShellFrame::test)) {
        pop(level);
    }
    level.word.clear();
    level.word_start = true;
}

// "(": a group, or with the group it follows at once, arithmetic.
void open_parenthesis(ShellLevel& level, bool after_dollar)
{
    ShellFrame* frame = innermost(level);
    if (!after_dollar && level.opened_group && frame != nullptr && *frame == ShellFrame::group) {
        *frame = ShellFrame::arithmetic;  // "$((" or "((": the two parentheses close together
        push(level, ShellFrame::arithmetic);
        return;
    }
    push(level, !after_dollar && is(level, ShellFrame::test) ? ShellFrame::test : ShellFrame::group);
    level.opened_group = true;
    level.word.clear();
    level.word_start = true;
}

void open_brace(ShellLevel& level, bool in_double_quotes)
{
    push(level, in_double_quotes ? ShellFrame::quoted_braces : ShellFrame::braces);
    level.brace_name = true;
}

// Inside ${...}: "}" closes it, and "[" straight after the name is a subscript.
bool brace_character(ShellLevel& level, char c)
{
    const bool name_so_far = level.brace_name;
    level.brace_name = name_so_far && (name_char(c) || c == '#' || c == '!');
    if (c == '}') {
        pop(level);
        return true;
    }
    if (c == '[' && name_so_far) {
        push(level, ShellFrame::subscript);
        return true;
    }
    return false;
}

// The active level reads c (it holds no open backquotes).
void read_character(ShellQuoting& quoting, ShellLevel& level, char c)
{
    const bool opened_group = level.opened_group;
    level.opened_group = false;
    const ShellFrame* frame = innermost(level);
    const ShellFrame top = frame == nullptr ? ShellFrame::group : *frame;
    const bool plain = frame == nullptr;

    if (top == ShellFrame::single_quoted && !plain) {
        if (c == '\'') {
            pop(level);
        }
        return;
    }
    if (top == ShellFrame::ansi_quoted && !plain) {
        if (level.backslash) {
            level.backslash = false;
        } else if (c == '\\') {
            level.backslash = true;
        } else if (c == '\'') {
            pop(level);
        }
        return;
    }
    if (top == ShellFrame::comment && !plain) {
        if (c == '\n') {
            pop(level);
            level.word_start = true;
        }
        return;
    }
    if (level.backslash) {
        level.backslash = false;
        level.dollar = false;
        if (c != '\n') {             // a backslash and a line end vanish together
            add_to_word(level, '\\');  // an escaped character: the word is no "[[" any more
        }
        return;
    }
    const bool after_dollar = level.dollar;
    level.dollar = false;
    const bool in_double_quotes = !plain && top == ShellFrame::double_quoted;
    if (c == '\\') {
        level.backslash = true;
        return;
    }
    if (c == '`') {
        push(level, ShellFrame::backquoted);
        ShellLevel inner;
        inner.inside_double = in_double_quotes || (!plain && top == ShellFrame::quoted_braces);
        quoting.levels.push_back(std::move(inner));
        return;
    }
    if (c == '$') {
        level.dollar = !after_dollar;  // "$$" is a parameter of its own
        add_to_word(level, c);
        return;
    }
    if (after_dollar && c == '(') {
        open_parenthesis(level, true);
        return;
    }
    if (after_dollar && c == '{') {
        open_brace(level, in_double_quotes);
        return;
    }
    if (after_dollar && c == '[') {
        push(level, ShellFrame::subscript);
        return;
    }
    if (in_double_quotes) {
        if (c == '"') {
            pop(level);
        }
        return;
    }
    if (!plain && top == ShellFrame::quoted_braces) {
        if (!brace_character(level, c) && c == '"') {
            push(level, ShellFrame::double_quoted);
        }
        return;
    }
    // Outside quotes from here on.
    if (c == '\'' || c == '"') {
        push(level, c == '"' ? ShellFrame::double_quoted : after_dollar ? ShellFrame::ansi_quoted
                                                                          : ShellFrame::single_quoted);
        add_to_word(level, c);
        return;
    }
    if (!plain && top == ShellFrame::braces) {
        brace_character(level, c);
        return;
    }
    if (!plain && top == ShellFrame::arithmetic) {
        if (c == '(') {
            push(level, ShellFrame::arithmetic);
        } else if (c == ')') {
            pop(level);
        }
        return;
    }
    if (!plain && top == ShellFrame::subscript) {
        if (c == '[') {
            push(level, ShellFrame::subscript);
        } else if (c == ']') {
            pop(level);
        }
        return;
    }
    // Words: plain text, groups, test brackets.
    if (c == '#' && level.word_start) {
        push(level, ShellFrame::comment);
        return;
    }
    if (separates_words(c)) {
        end_word(level);
        if (c == '(') {
            level.opened_group = opened_group;
            open_parenthesis(level, false);
        } else if (c == ')' && !plain && (top == ShellFrame::group || top == ShellFrame::test)) {
            pop(level);
        }
        return;
    }
    if (c == '[' && is_name(level.word)) {
        push(level, ShellFrame::subscript);  // name[...]: bash evaluates an indexed array's subscript
        return;
    }
    add_to_word(level, c);
}

// The characters a backquoted level's enclosing level takes the backslash off.
bool unescaped_in_backquotes(const ShellLevel& inner, char c)
{
    return c == '$' || c == '`' || c == '\\' || (c == '"' && inner.inside_double);
}

void feed(ShellQuoting& quoting, std::size_t at, char c)
{
    ShellLevel& level = quoting.levels[at];
    if (!is(level, ShellFrame::backquoted) || at + 1 >= quoting.levels.size()) {
        read_character(quoting, level, c);
        return;
    }
    // An enclosing level: it looks only for backslashes and the closing
    // backquote, and hands the rest on.
    if (level.backslash) {
        level.backslash = false;
        if (!unescaped_in_backquotes(quoting.levels[at + 1], c)) {
            feed(quoting, at + 1, '\\');
        }
        feed(quoting, at + 1, c);
    } else if (c == '\\') {
        level.backslash = true;
    } else if (c == '`') {
        quoting.levels.resize(at + 1);
        pop(quoting.levels[at]);
        quoting.levels[at].word_start = false;
    } else {
        feed(quoting, at + 1, c);
    }
}

// The frames from the innermost out to the command it belongs to evaluate
// it as arithmetic.
bool in_arithmetic(const ShellLevel& level)
{
    for (std::size_t at = level.frames.size(); at-- > 0;) {
        switch (level.frames[at]) {
        case ShellFrame::arithmetic:
        case ShellFrame::subscript:
        case ShellFrame::test:
            return true;
        case ShellFrame::group:
        case ShellFrame::backquoted:
            return false;
        default:
            break;
        }
    }
    return false;
}

bool whole_number(std::string_view value)
{
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        value.remove_prefix(1);
    }
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ShellReference refused(ShellRefusal why) { return ShellReference{{}, why}; }

}  // namespace

// An empty value becomes '' and so still counts as an argument.
std::string shell_quoted(std::string_view value)
{
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

void follow_shell_text(ShellQuoting& quoting, char c) { feed(quoting, 0, c); }

std::string_view shell_refusal_text(ShellRefusal refusal)
{
    switch (refusal) {
    case ShellRefusal::arithmetic:
        return "a caller's value in shell arithmetic";
    case ShellRefusal::after_dollar:
        return "a caller's value just after a dollar";
    case ShellRefusal::after_backslash:
        return "a value after backslashes in backquotes";
    case ShellRefusal::ansi_quotes:
        return "a caller's value in ANSI-C quotes";
    case ShellRefusal::none:
        break;
    }
    return {};
}

ShellReference shell_reference(ShellQuoting& quoting, std::string_view name, std::string_view value)
{
    // A backslash of the sysop's just before the value is spent on a line
    // continuation, so that it escapes nothing of the reference: a line end
    // after it reaches the level that reads the text as a backslash and a
    // line end, which vanish together (outside quotes and in double quotes
    // alike). Two pending at once would make it a real line end.
    const auto pending = std::count_if(quoting.levels.begin(), quoting.levels.end(),
                                       [](const ShellLevel& level) { return level.backslash; });
    const ShellFrame* active = innermost(quoting.levels.back());
    const bool in_ansi_quotes = active != nullptr && *active == ShellFrame::ansi_quoted;
    if (pending > 1 || (pending == 1 && in_ansi_quotes)) {
        return refused(in_ansi_quotes ? ShellRefusal::ansi_quotes : ShellRefusal::after_backslash);
    }
    std::string text;
    if (pending == 1) {
        text = "\n";
        follow_shell_text(quoting, '\n');
    }
    ShellLevel& level = quoting.levels.back();
    const std::string braced = "${" + std::string(name) + "}";
    const ShellFrame* frame = innermost(level);
    if (frame != nullptr && *frame == ShellFrame::single_quoted) {
        return ShellReference{text + "'\"" + braced + "\"'"};
    }
    if (frame != nullptr && *frame == ShellFrame::ansi_quoted) {
        return refused(ShellRefusal::ansi_quotes);
    }
    if (level.dollar) {
        return refused(ShellRefusal::after_dollar);
    }
    const bool arithmetic = in_arithmetic(level);
    if (arithmetic && !whole_number(value)) {
        return refused(ShellRefusal::arithmetic);
    }
    const bool in_double_quotes =
        frame != nullptr && (*frame == ShellFrame::double_quoted || *frame == ShellFrame::quoted_braces);
    text += in_double_quotes || arithmetic ? braced : "\"" + braced + "\"";
    level.opened_group = false;
    level.brace_name = false;
    add_to_word(level, '"');
    return ShellReference{text};
}

}  // namespace dorvex
