#include "kit/door/speech.h"

#include <string>

#include "kit/output/caller_log.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/util/bounded_string.h"

namespace dorvex {

namespace {

constexpr std::size_t output_piece = 255;  // what one output_text takes
constexpr std::string_view log_indent = "      ";
constexpr std::size_t log_text_width = log_line_width - log_indent.size();

// Runs line for each line of the text, with new_line between them.
template <typename Line>
void by_line(std::string_view text, LineEnd end, Line line)
{
    for (;;) {
        const std::size_t at = text.find('\n');
        line(text.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        new_line();
        text.remove_prefix(at + 1);
    }
    if (end == LineEnd::yes) {
        new_line();
    }
}

}  // namespace

void say(std::string_view text, LineEnd end)
{
    // An empty line sends nothing before its line end, so say("") is just
    // the line end.
    by_line(text, end, [](std::string_view line) {
        while (!line.empty()) {
            const std::string_view piece = line.substr(0, output_piece);
            output_text(piece);
            line.remove_prefix(piece.size());
        }
    });
}

void show(std::string_view text, LineEnd end)
{
    by_line(text, end, [](std::string_view line) { show_text(line); });
}

void log(std::string_view text)
{
    do {
        const std::string_view piece = text.substr(0, log_text_width);
        log_text(concat(log_indent, piece));
        text.remove_prefix(piece.size());
    } while (!text.empty());
}

void say_and_log(std::string_view text)
{
    constexpr std::size_t white = 7;  // the colour table's entry behind $WHITE$
    // The colour and the text go out as one piece while they fit in one, as
    // the kit's own notices do.
    std::string line(colour_of(white).view());
    line.append(text);
    say(line);
    log(text);
}

}  // namespace dorvex
