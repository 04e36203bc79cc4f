// Wall, a one-liner wall on the Dorvex kit: the last lines callers left on
// a wall that every node shares, in colour and paged by the caller's page
// length, then one line of the caller's own. It runs under whatever drop
// file the host writes, named as the second parameter:
//   wall-door NONE /bbs/node3/door32.sys     (Mystic, ENiGMA, Synchronet ...)
//   wall-door NONE /bbs/node3/DOOR.SYS
//   wall-door NONE C:\BBS\NODE1\DORINFO1.DEF
//   wall-door NONE C:\PCB                    (PCBoard's PCBOARD.SYS)
// or at the console: wall-door NONE C:\PCB LOCAL. The wall is WALL.TXT in
// the directory the door starts in.
#include <deque>
#include <string>
#include <string_view>

#include <dorvex/dorvex.h>
#include <dorvex/input/line_editor.h>
#include <dorvex/support/dos_calls.h>
#include <dorvex/support/text_drivers.h>
#include <dorvex/support/text_file.h>

namespace {

constexpr std::string_view wall_file = "WALL.TXT";
constexpr std::size_t lines_shown = 20;
constexpr std::size_t longest_line = 60;

// The wall's last lines, oldest first.
std::deque<std::string> last_lines()
{
    std::deque<std::string> lines;
    if (!dorvex::dos_exists(wall_file)) {
        return lines;
    }
    dorvex::TextFile wall;
    dorvex::assign_text_file(wall, wall_file);
    dorvex::reset_text(wall);
    if (dorvex::take_io_result() != 0) {
        return lines;
    }
    while (!dorvex::eof_text(wall)) {
        dorvex::BoundedString<255> line;
        dorvex::readln_text(wall, line);
        lines.emplace_back(line.view());
        if (lines.size() > lines_shown) {
            lines.pop_front();
        }
    }
    dorvex::close_text(wall);
    (void)dorvex::take_io_result();
    return lines;
}

// "Name: text" with the name in yellow. The caller's words go out as they
// are (put_text), never read as display macros.
void show_wall_line(std::string_view line)
{
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos) {
        dorvex::show_text("$YELLOW$");
        dorvex::put_text(line.substr(0, colon + 1));
        line.remove_prefix(colon + 1);
    }
    dorvex::show_text("$WHITE$");
    dorvex::put_line(line);
}

// Appended under a lock on the whole file, so that two nodes adding at the
// same moment both keep their line.
void add_to_wall(std::string_view line)
{
    if (!dorvex::dos_exists(wall_file)) {
        dorvex::dos_close(dorvex::dos_create(wall_file));  // the wall's first line
    }
    const std::int16_t handle = dorvex::dos_open(wall_file, 2);  // read and write
    if (handle == -1) {
        return;
    }
    if (dorvex::dos_lock(handle, wall_file, 0, 0x7FFFFFFF)) {
        dorvex::dos_seek(handle, 0, 2);
        const std::string text = std::string(line) + "\r\n";
        dorvex::dos_write(handle, text.data(), static_cast<std::uint16_t>(text.size()));
        (void)dorvex::dos_commit(handle);
    }
    dorvex::dos_close(handle);
}

void wall_door()
{
    dorvex::kit_start();  // the drop file, the caller's line, the status line
    dorvex::program_name = "Wall";

    // What the host's drop file or the caller's telnet client said.
    const dorvex::CallerTerminal terminal = dorvex::caller_terminal();
    dorvex::new_line();
    dorvex::show_line("$CYAN$The Wall$GRAY$ - the last words of callers on every node");
    dorvex::macro_param2 = terminal.type;
    dorvex::macro_param3 = std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows);
    dorvex::show_line(terminal.columns > 0 ? "$GRAY$(your terminal: $2$, $3$)" : "$GRAY$(your terminal: $2$)");
    dorvex::new_line();

    const std::deque<std::string> lines = last_lines();
    if (lines.empty()) {
        dorvex::show_line("$GREEN$Nobody has written on the wall yet.");
    }
    // Longer than the caller's page, the listing asks "More:"; page_check
    // says when the caller stopped it (or is gone).
    for (const std::string& line : lines) {
        if (dorvex::page_check()) {
            break;
        }
        show_wall_line(line);
    }
    dorvex::new_line();

    if (!dorvex::disconnect_caller) {
        dorvex::show_text("$WHITE$Your line (Enter = none): ");
        dorvex::BoundedString<255> words;
        dorvex::input_text(words, longest_line);  // as typed, case kept
        dorvex::new_line();
        if (!dorvex::disconnect_caller && !words.empty()) {
            const std::string_view name = dorvex::user_alias.empty() ? dorvex::user_name.view() : dorvex::user_alias.view();
            add_to_wall(std::string(name) + ": " + std::string(words.view()));
            dorvex::show_line("$GREEN$On the wall. Thanks, @FIRST@!");
            dorvex::log_message("Wall: wrote a line", false);
        }
    }
    dorvex::kit_close();
}

}  // namespace

int main(int argc, char** argv) { return dorvex::run_door(argc, argv, wall_door); }
