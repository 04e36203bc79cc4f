#include "kit/board/debug_file.h"

#include "kit/board/door_files.h"
#include "kit/support/dos_calls.h"
#include "kit/support/text_drivers.h"

namespace dorvex {

TextFile debug_file;
bool debug_file_open = false;

void open_debug_file()
{
    assign_text_file(debug_file, debug_file_name);
    append_text(debug_file);
    debug_file_open = take_io_result() == 0;
    debug_switch = debug_file_open;
    // DOS error lines follow the file only when it opened; otherwise they
    // stay on the local screen, where the sysop can see them.
    if (debug_file_open) {
        dos_error_file = &debug_file;
    }
}

void close_debug_file()
{
    if (!debug_file_open) {
        return;
    }
    close_text(debug_file);
    debug_file_open = false;
    debug_switch = false;
    dos_error_file = &std_output;
    check_io();
}

void init_debug_file()
{
    debug_file_open = false;
    debug_file.mode = TextMode::closed;
    debug_file.handle = -1;
}

}  // namespace dorvex
