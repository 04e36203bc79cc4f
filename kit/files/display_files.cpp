#include "kit/files/display_files.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kit/board/caller_records.h"
#include "kit/board/door_files.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/files/file_access.h"
#include "kit/input/command_words.h"
#include "kit/input/key_input.h"
#include "kit/input/prompts.h"
#include "kit/output/caller_log.h"
#include "kit/output/colours.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/support/dos_calls.h"
#include "kit/support/dos_memory.h"
#include "kit/util/control_chars.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"

namespace dorvex {

namespace {


using Line = BoundedString<255>;

// The state of one display. Each call has its own: a display can start
// another one (a "@WAIT@" line asks a question, and the answer may be a
// display request through command translation).
struct Display {
    std::int16_t handle = -1;
    std::uint8_t* buffer = nullptr;
    std::uint16_t buffer_size = 0;
    std::int32_t filled = 0;    // bytes in the buffer
    std::int32_t position = 0;  // the next byte; at filled, the next block is read
    // Where each byte that ends a plain run comes next in the buffer (CR, LF,
    // Ctrl-Z, "@"), at or after position; filled when it does not. Found
    // once each and again only when passed; -1 after a read.
    std::array<std::int32_t, 4> next_stop{-1, -1, -1, -1};
    bool running = true;        // the byte count has not reached 0
    bool stopped = false;       // a page check said stop
    Line line;
    bool macros_on = true;
    int mode = display_ordinary;
    BoundedString<40> help_topic;
    bool showing = true;  // false while a help topic is searched for
};

// The file from its start again; the next byte taken reads a new block.
void rewind(Display& d)
{
    dos_seek(d.handle, 0, 0);
    d.filled = 0;
    d.position = 0;
    d.running = true;
}

// The help-file rules, for one line of a help file.
void help_line(Display& d)
{
    if (!d.showing) {
        // Searching: only a header that begins with the topic asked for
        // counts; it gives the topic its full name for later subtopics.
        if (d.line.starts_with(":") && d.line.substr(1).starts_with(d.help_topic)) {
            d.showing = true;
            d.help_topic = d.line.substr(1);
        }
        return;
    }
    if (d.line.starts_with("~~")) {
        wait_for_enter();
        d.help_topic.clear();
        d.showing = true;
        rewind(d);
    } else if (d.line.starts_with("~")) {
        if (d.help_topic.empty()) {
            prompt_none("Topic:");
        } else {
            prompt_none(concat("[", d.help_topic, "] Subtopic:"));
        }
        // Enter ends the help; so does a caller who is gone.
        if (stacked_commands.empty() || disconnect_caller) {
            d.running = false;
            return;
        }
        Line answer = stacked_commands;
        upper_case(answer);
        if (d.help_topic.empty()) {
            d.help_topic = answer;
        } else {
            d.help_topic = concat(d.help_topic, " ", answer);
        }
        stacked_commands.clear();
        d.showing = false;
        rewind(d);
    } else if (!d.line.starts_with(":")) {
        show_text(d.line);  // macros always work in help text
    }
}

// Modes 1 and 4: what every mode does with a line that has no line end.
void text_line(Display& d, bool line_end)
{
    if (d.macros_on && d.mode != display_help) {
        expand_macros(d.line);
    }
    if (d.line == "$NOMACS$") {
        d.macros_on = !d.macros_on;
    } else if (d.line == "$HELPFILE$") {
        d.mode = display_help;
    } else if (d.mode == display_help) {
        help_line(d);
    } else if (line_end && d.showing) {
        output_line(d.line);
        return;
    } else {
        output_text(d.line);
    }
    if (line_end && d.showing) {
        new_line();
    }
}

// Mode 5: a program's result file, word by word, full paths shown as bare
// file names.
void result_line(Display& d)
{
    std::replace(d.line.data(), d.line.data() + d.line.size(), '/', '\\');
    d.line.push_back(' ');
    if (d.macros_on) {
        expand_macros(d.line);
    }
    const std::string_view text = d.line.view();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t blank = text.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? text.size() : blank + 1;
        const std::string_view word = text.substr(start, end - start);
        if (word.find('\\') != std::string_view::npos || word.find(':') != std::string_view::npos) {
            output_text(path_file_name(word));
        } else {
            output_text(word);
        }
        start = end;
    }
    new_line();
}

// A complete line, at a line feed.
void line_end(Display& d)
{
    if (page_check()) {
        // Stopped: this line end is still written, then the display ends.
        d.line.clear();
        d.running = false;
        d.stopped = true;
    }
    if (d.mode == display_closing) {
        if (d.line.starts_with(";")) {
            d.line[0] = ' ';
        }
        show_text(d.line);
        new_line();
    } else if (d.mode == display_result) {
        result_line(d);
    } else {
        text_line(d, true);
    }
    d.line.clear();
}

// A piece of a line written without a line end (at a Ctrl-Z, at the end of
// the file, or when a line grew too long), whatever the mode.
void partial_line(Display& d)
{
    text_line(d, false);
    d.line.clear();
}

bool is_code_start(const Line& line)
{
    const std::size_t n = line.size();
    return n >= 4 && line[n - 4] == '@' && line[n - 3] == 'X';
}

// A line grown past the longest piece is written as it stands, unless a
// page check stops the display.
void end_long_piece(Display& d)
{
    if (d.line.size() > display_piece_length) {
        if (page_check()) {
            d.line.clear();
            d.running = false;
            d.stopped = true;
            return;
        }
        partial_line(d);
    }
}

void add_byte(Display& d, char c)
{
    d.line.push_back(c);
    // The "@X" test runs on the assembled line, so a code split between two
    // blocks is still converted; a code that is no colour is dropped.
    if (is_code_start(d.line)) {
        const BoundedString<4> code = d.line.substr(d.line.size() - 4);
        const BoundedString<30> sequence = attribute_colour(code);
        d.line.resize(d.line.size() - 4);
        if (d.line.size() + sequence.size() > Line::max_size) {
            partial_line(d);  // the sequence must not be cut in two
        }
        d.line.append(sequence);
    }
    end_long_piece(d);
}

// How many of the buffer's next bytes can join the line at once, as
// add_byte would add them one by one: plain bytes (none of CR, LF, Ctrl-Z
// and "@"), while the line's last three hold no "@" that an "@X" code
// could begin with, and no further than the length at which a piece is
// written.
std::size_t plain_run(Display& d)
{
    const std::size_t length = d.line.size();
    for (std::size_t i = length < 3 ? 0 : length - 3; i < length; ++i) {
        if (d.line[i] == '@') {
            return 0;
        }
    }
    const std::size_t run = std::min<std::size_t>(static_cast<std::size_t>(d.filled - d.position),
                                                  display_piece_length + 1 - length);
    // The run ends at the first byte of each kind that is not plain; a scan
    // per kind over the buffer, again only once the run has passed what it
    // found, costs less than a test per byte.
    constexpr std::array<std::uint8_t, 4> stops = {std::uint8_t{'\r'}, std::uint8_t{'\n'}, ctrl_z, std::uint8_t{'@'}};
    std::int32_t end = d.position + static_cast<std::int32_t>(run);
    for (std::size_t k = 0; k < stops.size() && end > d.position; ++k) {
        std::int32_t& next = d.next_stop[k];
        if (next < d.position) {
            const void* found = std::memchr(d.buffer + d.position, stops[k], static_cast<std::size_t>(d.filled - d.position));
            next = found == nullptr ? d.filled : static_cast<std::int32_t>(static_cast<const std::uint8_t*>(found) - d.buffer);
        }
        end = std::min(end, next);
    }
    return static_cast<std::size_t>(end - d.position);
}

void show_bytes(Display& d)
{
    while (d.running) {
        last_colour.clear();  // a "More:" inside a file restores no colour
        if (d.position >= d.filled) {
            // A read of nothing leaves the Ctrl-Z, which ends the file.
            d.buffer[0] = ctrl_z;
            d.position = 0;
            d.filled = std::max<std::int32_t>(dos_read(d.handle, d.buffer, d.buffer_size), 0);
            d.next_stop.fill(-1);
        }
        const std::size_t run = plain_run(d);
        if (run > 0) {
            d.line.append(std::string_view(reinterpret_cast<const char*>(d.buffer + d.position), run));
            d.position += static_cast<std::int32_t>(run);
            end_long_piece(d);
        } else {
            const std::uint8_t c = d.buffer[d.position];
            ++d.position;
            if (c == '\n') {
                line_end(d);
            } else if (c == '\r' && d.position < d.filled && d.buffer[d.position] == '\n') {
                // CR LF, the usual line end: the CR is dropped as ever, and
                // the LF is taken with it rather than in a pass of its own.
                ++d.position;
                line_end(d);
            } else if (c == ctrl_z) {
                d.running = false;  // a "~~" or topic line here may rewind again
                partial_line(d);
            } else if (c != '\r') {
                add_byte(d, static_cast<char>(c));
            }
        }
        if (!d.showing && !d.running && !d.stopped) {
            show_line("Sorry, help topic not available.");
            rewind(d);
            d.help_topic.clear();
            d.showing = true;
        }
    }
}

// The caller's security level as three digits: 5 gives 005, 1000 gives 100.
BoundedString<3> security_text()
{
    BoundedString<8> digits = uint16_text(security_level);
    while (digits.size() < 3) {
        digits.insert(0, "0");
    }
    return digits;
}

}  // namespace

BoundedString<50> find_display_file(std::string_view name)
{
    const BoundedString<50> base = name;
    const BoundedString<3> level = security_text();
    std::array<BoundedString<8>, 4> suffixes;
    std::size_t count = 0;
    if (graphics_mode) {
        if (!language_text.empty()) {
            suffixes[count++] = concat("G", language_text);
        }
        suffixes[count++] = "G";
    }
    if (!language_text.empty()) {
        suffixes[count++] = language_text;
    }
    suffixes[count++] = "";
    for (std::size_t i = 0; i < count; ++i) {
        const BoundedString<50> candidate = concat(base, suffixes[i]);
        const std::string_view text = candidate.view();
        const std::size_t separator = text.find_last_of("\\:");
        const std::size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
        const std::string_view rest = text.substr(name_start);
        const std::string_view file = rest.substr(0, rest.rfind('.'));
        const std::size_t shortest = suffixes[i].starts_with("G") ? 4 : 3;
        if (file.size() > shortest && static_cast<std::uint8_t>(file[2]) > '9') {
            const BoundedString<50> secured =
                concat(text.substr(0, name_start), level, text.substr(name_start + 3));
            if (dos_exists(secured)) {
                return secured;
            }
        }
        if (dos_exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

void display_file(std::string_view name, int mode)
{
    const BoundedString<50> name_text = name;
    if (page_check() || name_text.empty()) {
        return;
    }
    const BoundedString<50> chosen = find_display_file(name_text);
    if (chosen.empty()) {
        return;
    }
    Display d;
    d.mode = mode;
    d.handle = dos_open(chosen, 0);
    if (d.handle == -1) {
        show_line("Sorry, file is being updated.  Try again later.");
        return;
    }
    default_colour();
    const std::uint32_t size = std::min(display_buffer_size, largest_free_block() / 4);
    if (size == 0) {
        log_message("Can't allocate DISPLAY_FILE buffer!", true);
        dos_close(d.handle);
        return;
    }
    d.buffer_size = static_cast<std::uint16_t>(size);
    dos_getmem(d.buffer, d.buffer_size);
    if (mode == display_help && !stacked_commands.empty()) {
        d.help_topic = stacked_commands;
        d.showing = false;
    }
    show_bytes(d);
    if (!d.line.empty()) {
        partial_line(d);
    }
    dos_close(d.handle);
    dos_freemem(d.buffer);
    refresh_status_line();
    // A Ctrl-K that cancelled this file does not cancel what follows.
    if (line_count >= lines_cancelled) {
        line_count = 1;
    }
}

void show_file(std::string_view name) { display_file(name, display_ordinary); }

void show_help(std::string_view name) { display_file(name, display_help); }

void init_display_files() { help_file_hook = show_help; }

void show_result_file()
{
    if (!dos_exists(door_res_path)) {
        return;
    }
    beep();
    display_file(door_res_path, display_result);
    dos_delete(door_res_path);
    new_line();
}

void disp_request(std::string_view name)
{
    const BoundedString<50> file = name;
    if (dos_exists(file) && file_access_allowed(file, heap_text_view(file_security_file))) {
        show_file(file);
    } else {
        macro_param3 = file;  // a slot: the name is shown as it is, never read as macros
        log_message("Rejected DISP request: $3$", true);
    }
}

}  // namespace dorvex
