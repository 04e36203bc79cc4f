// Caller values in a command line for a POSIX shell (dash or bash). The
// sysop's own text of a command is trusted and keeps its meaning; a
// caller's value never becomes part of that text. It goes to the shell out
// of band, in an environment variable, and the text gets a reference to
// that variable written for the quoting in force where the value lands, so
// that the shell expands it once, as plain text, whatever it holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

// The value as one word for a POSIX shell: in single quotes, each ' as '\''.
std::string shell_quoted(std::string_view value);

// What the shell reads at a point of the sysop's text, innermost last.
enum class ShellFrame : std::uint8_t {
    single_quoted,  // '...'
    double_quoted,  // "..." and bash's $"..."
    ansi_quoted,    // bash's $'...' (dash: a $ and single quotes)
    group,          // $( ... ), ( ... ), <( ... )
    braces,         // ${ ... } outside double quotes
    quoted_braces,  // ${ ... } inside double quotes
    arithmetic,     // $(( ... )), (( ... )) and their inner parentheses
    subscript,      // $[ ... ], an array subscript name[ ... ], ${name[ ... ]}
    test,           // bash's [[ ... ]]
    comment,        // # to the end of the line
    backquoted,     // ` ... `: read again by a shell of its own (the next level)
};

// One reading of the text. Backquoted text is read twice: the enclosing
// level takes its backslashes off, the next level reads what is left.
struct ShellLevel {
    std::vector<ShellFrame> frames;
    bool backslash = false;      // the last character was an escaping backslash
    bool dollar = false;         // the last character was a $ that starts an expansion
    bool opened_group = false;   // the last character opened a group, so "((" is arithmetic
    bool word_start = true;      // the next character starts a word
    bool brace_name = false;     // in ${...}, nothing but a parameter's name so far
    bool inside_double = false;  // this level's backquotes sit in double quotes: \" is taken off too
    std::string word;            // the current word's unquoted characters, for "[[" and "]]"
};

struct ShellQuoting {
    std::vector<ShellLevel> levels = std::vector<ShellLevel>(1);
};

// One more character of the sysop's text.
void follow_shell_text(ShellQuoting& quoting, char c);

// Why a value cannot go where the text has got to.
enum class ShellRefusal : std::uint8_t {
    none,
    arithmetic,       // bash evaluates it as an expression, which can run commands: whole numbers only
    after_dollar,     // a $ of the sysop's right before it would read it as a name
    after_backslash,  // backslashes of the sysop's pending at two levels of backquotes
    ansi_quotes,      // $'...' means one thing to bash and another to dash
};
// The words the refusal line gives for each reason.
std::string_view shell_refusal_text(ShellRefusal refusal);

struct ShellReference {
    std::string text;  // what goes into the command, when not refused
    ShellRefusal refused = ShellRefusal::none;
};

// The reference to the environment variable `name`, which holds `value`,
// for where the text has got to: "${name}" in double quotes, '"${name}"'
// in single quotes (closed and opened again), "${name}" as one word
// elsewhere; inside arithmetic, test brackets and subscripts only a whole
// number is taken. A backslash of the sysop's just before it is spent on a
// line continuation, so it escapes nothing of the reference. The quoting is
// left as after a word of plain text.
ShellReference shell_reference(ShellQuoting& quoting, std::string_view name, std::string_view value);

}  // namespace dorvex
