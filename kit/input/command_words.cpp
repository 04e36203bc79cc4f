#include "kit/input/command_words.h"

#include "kit/board/command_line.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_calls.h"
#include "kit/support/line_reader.h"
#include "kit/util/numbers.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"

namespace dorvex {

BoundedString<255> stacked_commands;
BoundedString<255> input_line;
std::int16_t input_value = 0;

void read_input()
{
    // A listing stopped at "More:" pages normally again from the next question.
    if (line_count >= lines_stopped && line_count < lines_cancelled) {
        line_count = 1;
    }
    input_line = next_command_word(stacked_commands);
    input_value = digits_int16(input_line);
}

BoundedString<128> next_command_word(BoundedString<255>& source)
{
    strip_leading(source);
    strip_trailing(source);
    std::size_t end = 0;
    while (end < source.size() && source.byte(end) >= '!' && source[end] != ';' && source[end] != ',') {
        ++end;
    }
    const BoundedString<128> word = source.substr(0, end);
    source.erase(0, end + 1);
    return word;
}

void unread_input()
{
    if (!input_line.empty()) {
        stacked_commands = concat(input_line, " ", stacked_commands);
        strip_trailing(stacked_commands);
    }
}

void read_door_cmd()
{
    stacked_commands.clear();
    const BoundedString<50> name = path_join(system_dir, "$DOOR.CMD");
    if (dos_exists(name)) {
        openfile(name);
        if (open_ok) {
            stacked_commands = getline(255);
            if (stacked_commands == readbas_eof) {
                stacked_commands.clear();
            }
            closefile();
        }
        dos_delete(name);
    }
}

void init_command_words()
{
    add_cancel_handler([] { stacked_commands.clear(); });
    stacked_commands.clear();
    input_line.clear();
    input_value = 0;
}

}  // namespace dorvex
