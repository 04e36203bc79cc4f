// Caller values in a command line for a POSIX shell. The sysop's own text
// of a command is trusted and keeps its quoting; a value that lands in it
// is escaped for the quoting in force where it lands, so that it stays
// plain text whatever it holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

// The value as one word for a POSIX shell: in single quotes, each ' as '\''.
std::string shell_quoted(std::string_view value);

// Where the shell's quoting stands at a point of the sysop's text: the open
// quotes, "$(", "${" and backquotes, innermost last (plain: none is open).
enum class ShellFrame : std::uint8_t { plain, single_quoted, double_quoted, substitution, braces, backquoted };
struct ShellQuoting {
    std::vector<ShellFrame> frames;
    bool backslash = false;  // the last character was an escaping backslash
    char previous = '\0';    // for "$(" and "${"
};

// One more character of the sysop's text.
void follow_shell_text(ShellQuoting& quoting, char c);

// The value for where the text has got to: outside quotes (and inside "$(",
// "${" or backquotes) one single-quoted word; inside the sysop's double
// quotes each \ " $ ` escaped; inside single quotes each ' as '\''. A
// backslash of the sysop's just before it is spent on a line continuation,
// so it escapes nothing of the value.
std::string shell_escaped(ShellQuoting& quoting, std::string_view value);

}  // namespace dorvex
