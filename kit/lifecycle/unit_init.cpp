#include "kit/lifecycle/unit_init.h"

#include "kit/board/carrier_check.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/fatal_error.h"
#include "kit/files/display_files.h"
#include "kit/input/command_words.h"
#include "kit/input/key_input.h"
#include "kit/input/prompts.h"
#include "kit/input/visit_limits.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/fatal_exit.h"
#include "kit/lifecycle/modem.h"
#include "kit/output/caller_log.h"
#include "kit/output/colours.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/buffered_file.h"
#include "kit/support/dos_calls.h"
#include "kit/support/line_reader.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "kit/sysop/node_chat.h"
#include "kit/sysop/status_line.h"
#include "kit/sysop/sysop_chat.h"
#include "kit/sysop/sysop_keys.h"
#include "kit/sysop/translation.h"
#include "kit/util/multitasking.h"

namespace dorvex {

void init_units()
{
    // The run-time library (text files and the standard output), then the
    // local screen.
    init_text_runtime();
    init_text_drivers();
    init_local_screen();
    // The environment's switches: VEXDEBUG, and the DOS layer's RETRY_COUNT.
    init_debug_switch();
    init_retry_count();
    // No multitasker looked for yet.
    init_multitasking();
    // The door's files: the command line, PCBoard's records and settings,
    // the rate table; the caller log, with the line reader's hook to it;
    // then every other unit's state is cleared and the hooks of the lower
    // units installed, the debug file marked closed among them.
    init_door_files();
    init_caller_log();
    init_line_reader();
    init_buffered_files();
    init_macros();
    init_colours();
    init_output_core();
    init_command_words();
    init_key_input();
    init_fatal_error();
    init_visit_limits();
    init_fatal_exit();
    init_debug_file();
    init_carrier_check();
    init_modem();
    init_closing();
    init_sysop_keys();
    init_sysop_chat();
    init_status_line();
    init_node_chat();
    // The hooks of the prompts, the display files and the translation (they
    // keep no other state).
    init_prompts();
    init_display_files();
    init_translation();
    // Last the serial port: both rings empty, no port taken.
    init_com_port();
}

}  // namespace dorvex
