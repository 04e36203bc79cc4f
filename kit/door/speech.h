// What the door says to the caller and writes in the caller log. say sends
// text exactly as given; show expands the display macros first ("$RED$",
// "@FIRST@", "@X1F" ...), so a text that holds anything the caller typed,
// or a file's contents, goes through say: through show, a caller's "@CLS@"
// or "$NONSTOP$" would act.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

// Whether the text ends its line.
enum class LineEnd : std::uint8_t { yes, no };

// Sends the text to the caller (and the local screen) byte for byte, then
// a line end unless told no. Each "\n" in the text is a line end too, and
// counts towards "More:" paging as one.
void say(std::string_view text, LineEnd end = LineEnd::yes);
// say for a text with display macros and @X colour codes, expanded line by
// line; a line is at most 255 characters once expanded, and cut there.
void show(std::string_view text, LineEnd end = LineEnd::yes);
// Appends the text to PCBoard's caller log, as given (no macros), indented
// as the kit's own messages are: six blanks, 56 characters a line, a longer
// text carried on over further lines.
void log(std::string_view text);
// Says the text in white, as the kit's own notices ("Carrier Lost ...") are
// said, and logs it as log does: for what the caller and the sysop both
// keep, such as a transfer's result.
void say_and_log(std::string_view text);

}  // namespace dorvex
