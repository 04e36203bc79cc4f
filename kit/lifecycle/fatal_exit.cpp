#include "kit/lifecycle/fatal_exit.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/fatal_error.h"
#include "kit/output/caller_log.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_calls.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "platform/screen/console.h"
#include "platform/dos/dos_paths.h"

namespace dorvex {

namespace {

TextFile error_file;

BoundedString<255> expanded(std::string_view text)
{
    BoundedString<255> work = text;
    expand_macros(work);
    return work;
}

// Whoever started the door with no sysop terminal to show its screen (by
// hand with the output piped, or under a host that logs standard error)
// learns at once, before the waits, why it stopped and where to look.
void tell_who_started_it(std::string_view text, std::string_view detail)
{
    const std::string directory = platform::host_working_directory();
    platform::console_log_copy(concat("Fatal: ", text, detail.empty() ? "" : concat(" (", detail, ")"),
                                      ". Logged in ", directory.empty() ? "" : concat(directory, "/"),
                                      "$door.err. No sysop terminal (", platform::console_absence(),
                                      "): the local screen went nowhere; exit 99 after the 15-second delay.\r\n"));
}

}  // namespace

void fatal_exit(std::string_view message)
{
    const BoundedString<255> text = expanded(message);
    const BoundedString<255> header =
        expanded(concat("@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ", program_name, " ", kit_version));
    const BoundedString<255> detail = fatal_detail;
    fatal_detail.clear();

    assign_text_file(error_file, "$door.err");
    append_text(error_file);
    if (take_io_result() == 0) {
        writeln_text(error_file, header);
        writeln_text(error_file, concat(" ", text));
        if (!detail.empty()) {
            writeln_text(error_file, concat(" ", detail));
        }
        close_text(error_file);
        check_io();
    } else {
        // The DOS layer's line said why, on the local screen; the host's
        // log learns that this end has no $door.err.
        tell_sysop(concat("$door.err could not be written: ", dos_failure_cause(last_dos_error)));
    }
    if (!platform::console_has_terminal()) {
        tell_who_started_it(text, detail);
    }
    new_line();
    writeln_text(std_output, header);
    if (!detail.empty()) {
        writeln_text(std_output, concat(" ", detail));
        if (platform::console_has_terminal()) {
            // Without a terminal the local screen's lines reach standard
            // error already.
            platform::console_log_copy(concat(" ", detail, "\r\n"));
        }
    }
    check_io();
    log_message(text, true);
    if (!flag_on(pcbsys.text(PcbSysRecord::display)) && platform::console_has_terminal()) {
        // The caller's output is not on the local screen (PCBOARD.SYS not
        // read yet, or the sysop switched it off): the reason is, still.
        writeln_text(std_output, concat(" ", text));
    }
    writeln_text(std_output);
    check_io();
    if (!local_login) {
        put_line("Fatal Error!  Returning to system...");
    }
    com_close();
    close_debug_file();
    if (fatal_release_hook != nullptr) {
        fatal_release_hook();
    }
    delay_prompt();
    end_program(99);
}

void init_fatal_exit() { fatal_error_hook = fatal_exit; }

}  // namespace dorvex
