#include "kit/sysop/translation.h"

#include "kit/board/caller_records.h"
#include "kit/board/debug_file.h"
#include "kit/files/display_files.h"
#include "kit/files/file_access.h"
#include "kit/input/command_words.h"
#include "kit/input/prompts.h"
#include "kit/output/output_core.h"
#include "kit/support/dos_calls.h"
#include "kit/support/line_reader.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "kit/util/bounded_string.h"
#include "kit/util/numbers.h"
#include "kit/util/text.h"

namespace dorvex {

namespace {

constexpr std::string_view display_prefix = "DISP-";
constexpr std::string_view exec_prefix = "EXEC-";

// The replacement of the first line that applies to input_line, or false.
bool find_translation(std::string_view table_name, BoundedString<128>& replacement)
{
    TextFile table;
    assign_text_file(table, table_name);
    reset_text(table);
    if (take_io_result() != 0) {
        return false;
    }
    comment_char = ';';  // from now on for every reader of the run
    bool matched = false;
    while (!matched && !eof_text(table)) {
        BoundedString<255> line;
        readln_fast(table, line, table_line_length + 1);
        strip_comment(line);
        if (line.empty()) {
            continue;
        }
        const std::int16_t level = digits_int16(next_command_word(line));
        const BoundedString<128> from = next_command_word(line);
        if (static_cast<std::int32_t>(security_level) < level || input_line != from) {
            continue;
        }
        strip_leading(line);
        strip_trailing(line);
        replacement = line;
        matched = true;
        if (debug_file_open) {
            writeln_text(debug_file,
                         concat("[xlat: from=", input_line, " to=", replacement, " ", stacked_commands, "]"));
            flush_text(debug_file);
        }
    }
    close_text(table);
    take_io_result();
    return matched;
}

void display_request(std::string_view request)
{
    BoundedString<255> rest = request.substr(display_prefix.size());
    const BoundedString<128> file = next_command_word(rest);
    if (nested_request_allowed(request)) {
        disp_request(file);
        if (line_count >= lines_stopped) {
            wait_for_enter();
        }
    }
    input_line = rest;
}

void exec_request(std::string_view request)
{
    // The caller's further words go in as arguments of the command: never
    // redirections or pipes, and passed to the shell out of band by
    // run_dos_command.
    std::string words(stacked_commands.view());
    std::erase_if(words, [](char c) { return c == '<' || c == '>' || c == '|'; });
    const BoundedString<exec_command_length> command = concat(request, " ", words);
    const std::string_view text = command.substr(exec_prefix.size(), request.size() - exec_prefix.size());
    const std::string_view typed = command.substr(request.size() + 1);
    if (nested_request_allowed(request)) {
        run_dos_command(text, typed);
    }
    input_line = "/";
}

void translate(std::string_view table_name)
{
    BoundedString<50> name = table_name;
    const BoundedString<50> language_name = concat(name, language_text);
    if (dos_exists(language_name)) {
        name = language_name;
    } else if (!dos_exists(name)) {
        return;
    }
    BoundedString<128> replacement;
    if (!find_translation(name, replacement)) {
        return;
    }
    if (replacement.starts_with(display_prefix)) {
        display_request(replacement);
    } else if (replacement.starts_with(exec_prefix)) {
        exec_request(replacement);
    } else {
        input_line = replacement;
    }
}

}  // namespace

void xlat(std::string_view table_name)
{
    read_input();
    if (!input_line.empty() && !table_name.empty()) {
        translate(table_name);
    }
    unread_input();
}

void init_translation() { answer_translation_hook = xlat; }

}  // namespace dorvex
