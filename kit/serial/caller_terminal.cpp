#include "kit/serial/caller_terminal.h"

#include "kit/serial/com_port.h"
#include "platform/line/serial_line.h"

namespace dorvex {

namespace {

CallerTerminal drop_file_terminal;

}  // namespace

CallerTerminal caller_terminal()
{
    CallerTerminal terminal = drop_file_terminal;
    if (local_login || com_port.port_base == port_closed) {
        return terminal;
    }
    // The client's own word, per field, over the drop file's.
    const platform::CallerTerminal reported = platform::serial_line_terminal(com_port.port_base);
    if (!reported.type.empty()) {
        terminal.type = reported.type;
    }
    if (reported.columns > 0 || reported.rows > 0) {
        terminal.columns = reported.columns;
        terminal.rows = reported.rows;
    }
    return terminal;
}

void set_drop_file_terminal(const CallerTerminal& terminal) { drop_file_terminal = terminal; }

void init_caller_terminal() { drop_file_terminal = CallerTerminal{}; }

}  // namespace dorvex
