// The wall, a one-liner wall: the last lines callers left on a wall that
// every node of the board shares, then a line of the caller's own. It runs
// under whatever drop file the host writes, named as the second parameter:
//   wall-door NONE /bbs/node3/door32.sys     (a host path, any case)
//   wall-door NONE /bbs/node3/DOOR.SYS
//   wall-door NONE 'C:\BBS\NODE1\DORINFO1.DEF'
//   wall-door NONE 'C:\PCB\NODE1'            (PCBoard's PCBOARD.SYS)
// or at the console: wall-door NONE C:\PCB LOCAL. The wall is WALL.DAT in
// the directory the door starts in.
#include <dorvex/dorvex.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::uint32_t lines_shown = 20;
constexpr std::size_t longest_words = 60;

// WALL.DAT: a record per line, the writer's name and the words, each
// blank-filled.
struct WallLine : dorvex::ByteImage<90> {
    static constexpr dorvex::TextField name{0, 30};
    static constexpr dorvex::TextField words{30, 60};
};

std::string trimmed(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

void wall()
{
    dorvex::RecordFile<WallLine> lines("WALL.DAT");
    const dorvex::Visit caller = dorvex::visit();

    dorvex::show("$CYAN$The Wall$GRAY$ - the last words of callers on every node");
    // What the caller's telnet client or the host's drop file said.
    std::string terminal = "(your terminal: " + caller.terminal;
    if (caller.columns > 0) {
        terminal += ", " + std::to_string(caller.columns) + "x" + std::to_string(caller.rows);
    }
    dorvex::say(terminal + ")");
    dorvex::say("");

    // Longer than the caller's page, the listing asks "More:"; the caller's
    // words go out with say, so that no macro in them acts.
    const std::uint32_t count = lines.count();
    if (count == 0) {
        dorvex::show("$GREEN$Nobody has written on the wall yet.");
    }
    dorvex::Listing listing;
    for (std::uint32_t i = count - std::min(count, lines_shown); i < count; ++i) {
        const WallLine line = lines.read(i);
        dorvex::set_colour(i % 2 == 0 ? dorvex::Colour::white : dorvex::Colour::yellow);
        if (!listing.say(trimmed(line.text(WallLine::name)) + ": " + trimmed(line.text(WallLine::words)))) {
            break;
        }
    }
    dorvex::set_colour(dorvex::Colour::board_default);
    dorvex::say("");

    const std::string words = dorvex::ask_line("Your line", longest_words, {.hint = "(Enter)=none? "});
    if (words.empty()) {
        return;
    }
    WallLine line;
    line.set_text(WallLine::name, caller.alias);
    line.set_text(WallLine::words, words);
    (void)lines.append(line);  // under the file's lock: two nodes at once both keep their line
    dorvex::show("$GREEN$On the wall. Thanks, @FIRST@!");
    dorvex::log("Wrote on the wall");
}

}  // namespace

int main(int argc, char** argv) { return dorvex::run_door(argc, argv, "Wall", wall); }
