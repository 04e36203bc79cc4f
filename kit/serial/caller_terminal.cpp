#include "kit/serial/caller_terminal.h"

#include "kit/serial/com_port.h"
#include "platform/serial_line.h"

namespace dorvex {

CallerTerminal caller_terminal()
{
    CallerTerminal terminal;
    if (local_login || com_port.port_base == port_closed) return terminal;
    const platform::CallerTerminal reported = platform::serial_line_terminal(com_port.port_base);
    if (!reported.type.empty()) terminal.type = reported.type;
    terminal.columns = reported.columns;
    terminal.rows = reported.rows;
    return terminal;
}

}  // namespace dorvex
