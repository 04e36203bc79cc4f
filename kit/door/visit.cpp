#include "kit/door/visit.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/display_settings.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/serial/caller_terminal.h"
#include "kit/serial/com_port.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"

namespace dorvex {

Visit visit()
{
    Visit v;
    v.name = user_name.str();
    v.first_name = first_name.str();
    v.alias = v.name;
    v.security = security_level;
    v.minutes_left = time_left();
    v.minutes_used = minutes_used();
    v.node = digits_value(heap_text_view(node_text));
    v.local = local_mode || local_login;
    v.graphics = graphics_mode;
    v.page_length = page_length();
    const CallerTerminal terminal = caller_terminal();
    v.columns = terminal.columns;
    v.rows = terminal.rows;
    v.terminal = terminal.type;
    return v;
}

bool caller_gone() { return disconnect_caller; }

}  // namespace dorvex
