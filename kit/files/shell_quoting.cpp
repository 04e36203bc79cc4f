/*
 * Tracks the shell quoting of a command character by character and escapes values to suit the
 * point reached. The caller feeds the command's own text to the tracker and asks for an escaped
 * value wherever one lands, both on the same state and in text order. A value leaves the open
 * frames unchanged, so the text after it is followed as if the value were not there.
 */
#include "kit/files/shell_quoting.h"

namespace dorvex {

namespace {

ShellFrame innermost(const ShellQuoting& quoting)
{
    return quoting.frames.empty() ? ShellFrame::plain : quoting.frames.back();
}

// Each of the special characters gets a backslash in front.
std::string backslashed(std::string_view value, std::string_view special)
{
    std::string out;
    for (const char c : value) {
        if (special.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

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

void follow_shell_text(ShellQuoting& quoting, char c)
{
    const char previous = quoting.previous;
    quoting.previous = c;
    // The escaped character opens or closes nothing, and clearing previous keeps "\$(" from being
    // taken for "$(".
    if (quoting.backslash) {
        quoting.backslash = false;
        quoting.previous = '\0';
        return;
    }
    std::vector<ShellFrame>& frames = quoting.frames;
    const ShellFrame frame = innermost(quoting);
    // This comes before the backslash test because a backslash is an ordinary character inside
    // single quotes.
    if (frame == ShellFrame::single_quoted) {
        if (c == '\'') {
            frames.pop_back();
        }
        return;
    }
    if (c == '\\') {
        quoting.backslash = true;
    } else if (c == '`') {
        if (frame == ShellFrame::backquoted) {
            frames.pop_back();
        } else {
            frames.push_back(ShellFrame::backquoted);
        }
    } else if (c == '(' && (previous == '$' || frame == ShellFrame::substitution)) {
        // In "$(a (b))" the inner parenthesis gets its own frame, so the first ")" does not end
        // the substitution.
        frames.push_back(ShellFrame::substitution);  // parentheses inside "$(" nest
    } else if (frame == ShellFrame::double_quoted) {
        if (c == '"') {  // "${" inside double quotes keeps their rules
            frames.pop_back();
        }
    } else if (c == '\'') {
        frames.push_back(ShellFrame::single_quoted);
    } else if (c == '"') {
        frames.push_back(ShellFrame::double_quoted);
    } else if (previous == '$' && c == '{') {
        frames.push_back(ShellFrame::braces);
    } else if ((c == ')' && frame == ShellFrame::substitution) || (c == '}' && frame == ShellFrame::braces)) {
        frames.pop_back();
    }
}

std::string shell_escaped(ShellQuoting& quoting, std::string_view value)
{
    std::string out;
    if (quoting.backslash) {
        out += '\n';  // a backslash and a line end vanish together, outside quotes and inside double quotes
        quoting.backslash = false;
    }
    // A "$" before the value must not pair with a "(" or "{" that follows it.
    quoting.previous = '\0';
    const std::vector<ShellFrame>& frames = quoting.frames;
    switch (innermost(quoting)) {
    case ShellFrame::single_quoted:
        for (const char c : value) {
            // The value O'B becomes O'\''B: the open quote is closed, an escaped ' added and the
            // quote opened again.
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        break;
    case ShellFrame::double_quoted:
        out += backslashed(value, "\\\"$`");
        break;
    case ShellFrame::backquoted: {
        // Backquoted text is read once for \ ` $ (and " inside double
        // quotes) before it runs: the word survives that reading unchanged.
        const bool in_double = frames.size() >= 2 && frames[frames.size() - 2] == ShellFrame::double_quoted;
        // The value O'B is first quoted as 'O'\''B' and then becomes 'O'\\''B'; the extra reading
        // takes one backslash off again.
        out += backslashed(shell_quoted(value), in_double ? "\\`$\"" : "\\`$");
        break;
    }
    case ShellFrame::plain:
    case ShellFrame::substitution:
    case ShellFrame::braces:
        out += shell_quoted(value);
        break;
    }
    return out;
}

}  // namespace dorvex
