#include "kit/files/file_access.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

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
#include "kit/support/local_screen.h"
#include "kit/util/bounded_string.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"
#include "platform/host/environment.h"
#include "platform/dos/exec.h"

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
        // The byte is only looked at here, so the first character of an entry stays unread for
        // getdirfield. Spaces that lead an entry are dropped as well.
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
    // The skip runs again after each rejected entry, so blank or comment lines after the last one
    // lead to endfile and not to an entry of empty fields.
    for (skip_blank_lines(); !endfile(); skip_blank_lines()) {
        // All four fields are read before any test, so a rejected entry leaves the reader at the
        // start of the next one.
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
        // These two words stand in the password column but ask for none. Clearing them skips the
        // question, while the level is still checked.
        if (password == "FREE" || password == "NOTIME") {
            password.clear();
        }
        // The catch-all pattern would tell the caller nothing, so the file's own name is shown in
        // its place.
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
    // Giving up or losing the connection refuses access without a log entry; only a wrong answer
    // is logged.
    if (answer.empty() || disconnect_caller) {
        return false;
    }
    // Only the answer is upper-cased, so the password passed in must already be in capitals to
    // match.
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

namespace {

// The command for the shell: the sysop's text with a reference in place of
// each caller's value, the values themselves, and the command as DOS would
// have seen it (values in place), for the length limit and the log.
struct ShellCommand {
    std::string text;
    platform::CommandValues values;
    std::string plain;
    ShellRefusal refused = ShellRefusal::none;
};

void add_value(ShellCommand& command, ShellQuoting& quoting, const std::string& name, std::string_view value)
{
    const ShellReference reference = shell_reference(quoting, name, value);
    if (reference.refused != ShellRefusal::none && command.refused == ShellRefusal::none) {
        command.refused = reference.refused;
    }
    command.text += reference.text;
    command.values.emplace_back(name, value);
}

ShellCommand shell_command(std::string_view command, std::string_view caller_words)
{
    BoundedString<255> text = command;
    CallerBytes from_caller{};
    expand_macros(text, from_caller);
    ShellCommand out;
    ShellQuoting quoting;
    for (std::size_t at = 0; at < text.size();) {
        if (!from_caller[at]) {
            out.plain += text[at];
            out.text += text[at];
            follow_shell_text(quoting, text[at]);
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && from_caller[end]) {
            ++end;
        }
        const std::string value = without_redirection(text.substr(at, end - at));
        out.plain += value;
        add_value(out, quoting, concat("DORVEX_VALUE", std::to_string(out.values.size() + 1)), value);
        at = end;
    }
    // The words typed after the command: one value each, where the text ends.
    const std::string words = without_redirection(caller_words);
    if (!words.empty()) {
        out.plain += ' ';
        out.plain += words;
    }
    const std::size_t values_before = out.values.size();
    for (std::size_t start = 0; start < words.size();) {
        const std::size_t blank = std::min(words.find(' ', start), words.size());
        if (blank > start) {
            out.text += ' ';
            follow_shell_text(quoting, ' ');
            add_value(out, quoting, concat("DORVEX_WORD", std::to_string(out.values.size() - values_before + 1)),
                      std::string_view(words).substr(start, blank - start));
        }
        start = blank + 1;
    }
    return out;
}

// A command the door will not run: the sysop sees why, and the caller log
// keeps it, with the command as the sysop wrote it.
void refuse_command(std::string_view command, ShellRefusal refused)
{
    const BoundedString<56> line = concat("Refused command: ", shell_refusal_text(refused));
    local_text(concat(line, "\r\n", BoundedString<128>(command), "\r\n"));
    log_message(line, false);
    macro_param3 = command;  // the sysop's tokens in it are shown, not expanded
    log_message("$3$", false);
}

}  // namespace

void run_dos_command(std::string_view command, std::string_view caller_words)
{
    com_flush();

    // Each caller's value reaches the shell in a variable of its own, which
    // the text refers to in the quoting it lands in; the shell never reads
    // a value as its text.
    const ShellCommand shell = shell_command(command, caller_words);
    BoundedString<255> dos_command = concat("/c ", shell.plain);
    check_command_length(dos_command);
    if (!dos_command.empty() && shell.refused != ShellRefusal::none) {
        refuse_command(command, shell.refused);
        dos_command.clear();
    }

    const std::optional<std::string> nosave = platform::env_value("NOSAVE");
    const bool save = !nosave || nosave->empty();
    if (save) {
        write_user_record();
        write_pcbsys();
        com_close();
    }
    if (!dos_command.empty()) {
        platform::run_command_processor(comspec, concat("/c ", shell.text), shell.values);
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
