#include "kit/sysop/status_line.h"

#include "kit/support/local_screen.h"
#include "kit/support/text_file.h"
#include "platform/console.h"

namespace dorvex {

// The rows' contents come with the sysop console; until then the rows are
// kept clear of the caller's output.
void update_status_line(int /*mode*/) {}

void open_status_line()
{
    if (local_where_y() > window_bottom) {
        write_text(std_output, "\r\n\r\n");
    }
    caller_window(window_bottom);
    local_gotoxy(1, window_bottom);
    update_status_line(0);
}

void close_status_line()
{
    full_window();
    for (const int row : {window_bottom + 2, window_bottom + 1}) {
        local_gotoxy(1, row);
        local_clear_eol();
    }
    local_gotoxy(1, window_bottom);
}

}  // namespace dorvex
