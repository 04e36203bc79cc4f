#include "kit/files/file_access.h"

#include <algorithm>
#include <array>
#include <optional>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/door_files.h"
#include "kit/board/fatal_error.h"
#include "kit/files/display_files.h"
#include "kit/files/shell_quoting.h"
#include "kit/input/command_words.h"
#include "kit/input/key_input.h"
#include "kit/input/line_editor.h"
#include "kit/input/prompts.h"
#include "kit/output/caller_log.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/line_reader.h"
#include "kit/util/bounded_string.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"
#include "platform/environment.h"
#include "platform/exec.h"

namespace dorvex {

namespace {

constexpr std::uint16_t security_list_missing = 701;
constexpr std::size_t password_length = 20;

// Fields read past the end of the list count as empty.
template <std::size_t N>
BoundedString<N> list_field(const BoundedString<N>& field)
{
    return field == readbas_eof ? BoundedString<N>() : field;
}

// Blank lines and comment lines between entries: the field reader would
// take a blank line for an empty field and shift every later entry by one.
void skip_blank_lines()
{
    while (!endfile()) {
        const char next = static_cast<char>(readbas_file.buffer[readbas_file.buffer_position]);
        if (next == comment_char) {
            while (!endfile() && read_char_text(readbas_file) != '\n') {
            }
        } else if (next == ' ' || next == '\r' || next == '\n') {
            ++readbas_file.buffer_position;
        } else {
            return;
        }
    }
}

// The caller's own values that macros can bring into a command, each kept
// out of the expansion under a marker byte and put in quoted afterwards.
struct CallerValue {
    std::string_view token;
    char marker;
};
constexpr std::array<CallerValue, 7> caller_values = {{
    {"$NAME$", '\x01'}, {"@USER@", '\x01'}, {"$FIRST$", '\x02'}, {"@FIRST@", '\x02'},
    {"@CITY@", '\x03'}, {"@DATAPHONE@", '\x04'}, {"@HOMEPHONE@", '\x05'},
}};
constexpr char first_marker = '\x01';
constexpr char last_marker = '\x05';

bool is_marker(char c) { return c >= first_marker && c <= last_marker; }

BoundedString<30> trimmed(std::string_view field)
{
    BoundedString<30> text = field;
    strip_trailing(text);
    return text;
}

BoundedString<30> marker_value(char marker)
{
    switch (marker) {
    case '\x01':
        return user_name;
    case '\x02':
        return first_name;
    case '\x03':
        return trimmed(caller_record.text(UserRecord::city));
    case '\x04':
        return trimmed(caller_record.text(UserRecord::data_phone));
    default:
        return trimmed(caller_record.text(UserRecord::home_phone));
    }
}

// Without <, > and |, so that a value stays an argument.
std::string without_redirection(std::string_view text)
{
    std::string out(text);
    std::erase_if(out, [](char c) { return c == '<' || c == '>' || c == '|'; });
    return out;
}

}  // namespace

bool file_access_allowed(std::string_view file, std::string_view list_name)
{
    const BoundedString<128> file_text = file;
    const BoundedString<50> directory = path_directory(file_text);
    const BoundedString<50> name = path_file_name(file_text);
    openfile(BoundedString<50>(list_name));
    if (!open_ok) {
        open_error(security_list_missing);
    }
    for (skip_blank_lines(); !endfile(); skip_blank_lines()) {
        const BoundedString<65> entry_directory = list_field(getdirfield());
        const BoundedString<65> pattern = list_field(getdirfield());
        const std::int16_t level = getnumfield();
        BoundedString<65> password = list_field(getdirfield());
        // Exact comparison: the list's fields are upper-cased, the file's
        // directory is taken as given.
        if (!entry_directory.empty() && entry_directory != directory) {
            continue;
        }
        if (!wildcard_match(pattern, name)) {
            continue;
        }
        closefile();
        if (password == "FREE" || password == "NOTIME") {
            password.clear();
        }
        const BoundedString<65> shown = pattern == "*.*" ? BoundedString<65>(name) : pattern;
        return password_access(shown, level, password, "Insufficient Download Security for");
    }
    closefile();
    return true;
}

bool password_access(std::string_view shown, std::int16_t level, std::string_view password,
                     std::string_view denial)
{
    if (static_cast<std::int32_t>(security_level) < level) {
        macro_param3 = shown;
        log_message(concat(BoundedString<80>(denial), " ($3$)"), true);
        wait_if_lines();
        return false;
    }
    if (password.empty()) {
        return true;
    }
    macro_param3 = shown;
    show_text("$YELLOW$Enter password for ($3$) access: ");
    BoundedString<255> answer;
    edit_line(answer, password_length, false, false);
    new_line();
    if (answer.empty() || disconnect_caller) {
        return false;
    }
    upper_case(answer);
    if (answer == password) {
        return true;
    }
    // The log shows how much was typed, never what.
    macro_param3 = std::string(answer.size(), '*');
    macro_param4 = shown;
    log_message("Incorrect password ($3$) for ($4$)", true);
    wait_if_lines();
    return false;
}

void check_command_length(BoundedString<255>& command)
{
    if (command.size() >= 126) {
        log_message("WARNING: COMMAND LINE TOO LONG!", true);
        macro_param3 = command;  // the caller's values in it are shown, never run as macros
        log_message("$3$", true);
        log_message("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES.", true);
        command.clear();
    }
}

void run_dos_command(std::string_view command, std::string_view caller_words)
{
    com_flush();

    std::string given(command);
    std::erase_if(given, is_marker);
    BoundedString<255> text = given;
    for (const CallerValue& value : caller_values) {
        for (std::size_t at = text.find(value.token); at != std::string_view::npos; at = text.find(value.token, at)) {
            text.erase(at, value.token.size());
            text.insert(at, std::string_view(&value.marker, 1));
        }
    }
    expand_macros(text);

    // The command as DOS would have seen it, for the length limit and the
    // warning, and the command the shell is given.
    // Each caller value is escaped for the quoting the sysop's text has
    // there; the typed words go where the text ends.
    std::string plain;
    std::string quoted;
    ShellQuoting quoting;
    for (const char c : text.view()) {
        if (is_marker(c)) {
            const std::string value = without_redirection(marker_value(c));
            plain += value;
            quoted += shell_escaped(quoting, value);
        } else {
            plain += c;
            quoted += c;
            follow_shell_text(quoting, c);
        }
    }
    const std::string words = without_redirection(caller_words);
    if (!words.empty()) {
        plain += ' ';
        plain += words;
        for (std::size_t start = 0; start < words.size();) {
            const std::size_t blank = std::min(words.find(' ', start), words.size());
            if (blank > start) {
                quoted += ' ';
                follow_shell_text(quoting, ' ');
                quoted += shell_escaped(quoting, std::string_view(words).substr(start, blank - start));
            }
            start = blank + 1;
        }
    }
    BoundedString<255> dos_command = concat("/c ", plain);
    check_command_length(dos_command);

    const std::optional<std::string> nosave = platform::env_value("NOSAVE");
    const bool save = !nosave || nosave->empty();
    if (save) {
        write_user_record();
        write_pcbsys();
        com_close();
    }
    if (!dos_command.empty()) {
        platform::run_command_processor(comspec, concat("/c ", quoted));
    }
    if (save) {
        com_open();
        load_caller();
        read_user_record();
    }
    line_count = 1;
    read_door_cmd();
    refresh_status_line();
    show_result_file();
}

}  // namespace dorvex
