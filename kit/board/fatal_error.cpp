#include "kit/board/fatal_error.h"

#include <new>
#include <stdexcept>

#include "kit/input/command_words.h"
#include "kit/input/key_input.h"
#include "kit/output/caller_log.h"
#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/time_limits.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_calls.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "kit/util/multitasking.h"
#include "kit/util/numbers.h"
#include "platform/console.h"

namespace dorvex {

bool disconnect_caller = false;
std::uint16_t input_error_count = 0;
std::int16_t last_warned_minutes = 99;
BoundedString<255> fatal_detail;

namespace {

bool hook_installed = false;
TextFile error_file;

BoundedString<255> expanded(std::string_view text)
{
    BoundedString<255> work = text;
    expand_macros(work);
    return work;
}

std::string run_error_text(const RunError& error)
{
    return concat("Runtime error: ", std::to_string(error.code), " PC=", hex4_text(error.segment), ":",
                  hex4_text(error.offset));
}

// The second report of a run-time error: a failure inside it ends the
// program at once.
int report_run_error(const RunError& error)
{
    hook_installed = false;  // the hook removes itself first
    if (!error.detail.empty()) {
        fatal_detail = error.detail;
    }
    try {
        fatal_error(BoundedString<128>(run_error_text(error)));
    } catch (const ProgramEnd& end) {
        return end.code;
    } catch (...) {
        return 99;
    }
}

}  // namespace

void fatal_error(std::string_view message)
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
    writeln_text(std_output);
    check_io();
    if (!local_login) {
        put_line("Fatal Error!  Returning to system...");
    }
    com_close();
    close_debug_file();
    delay_prompt();
    end_program(99);
}

void report_error(std::string_view message)
{
    writeln_text(std_output, "\a\a");
    fatal_error(concat("Error: ", BoundedString<128>(message)));
}

void open_error(std::uint16_t code)
{
    macro_param3 = dos_file_name;
    macro_param5 = code;
    report_error("[$5W$] Can't open: $3$");
}

void count_input_error(std::uint16_t limit)
{
    if (limit < 1) {
        input_error_count = 0;
        return;
    }
    ++input_error_count;
    if (input_error_count >= limit) {
        new_line();
        log_message("Excessive Input Errors!", true);
        disconnect_caller = true;
    }
}

void disconnect_warning(std::int16_t minutes)
{
    macro_param5 = static_cast<std::uint16_t>(minutes < 0 ? 0 : minutes);
    show_text("$RED$Warning: Automatic disconnect in ($5W$) minute");
    put_line(minutes == 1 ? "! " : "s! ");
}

void check_disconnect_warning()
{
    const std::int16_t left = time_left();
    if (left == last_warned_minutes || door_mode != '-') {
        return;
    }
    last_warned_minutes = left;
    if (left >= 5) {
        return;
    }
    erase_line(0);
    disconnect_warning(left);
    beep();
    cancel_listing();
}

void check_command_length(BoundedString<255>& command)
{
    if (command.size() >= 126) {
        log_message("WARNING: COMMAND LINE TOO LONG!", true);
        log_message(command, true);
        log_message("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES.", true);
        command.clear();
    }
}

void delay_prompt()
{
    write_text(std_output, "(15 second delay) Press (Enter): \a\a");
    flush_text(std_output);
    for (int pass = 0; pass < 150; ++pass) {
        if (!platform::console_key_pressed()) {
            idle_ms(100);
        }
    }
}

void install_exit_hook() { hook_installed = true; }

bool exit_hook_installed() { return hook_installed; }

int run_program(void (*program)())
{
    RunError error{};
    try {
        program();
        return 0;
    } catch (const ProgramEnd& end) {
        return end.code;
    } catch (const RunError& raised) {
        error = raised;
    } catch (const std::bad_alloc&) {
        error = run_error_at(run_error_heap_overflow, __FILE__, __LINE__);
    } catch (const std::exception&) {
        error = run_error_at(run_error_range_check, __FILE__, __LINE__);
    }
    if (!hook_installed) {
        writeln_text(std_output, concat(run_error_text(error), "."));
        if (!error.detail.empty()) {
            writeln_text(std_output, concat(" ", error.detail));
        }
        return 99;
    }
    return report_run_error(error);
}

void init_fatal_error()
{
    disconnect_caller = false;
    fatal_detail.clear();
    input_error_count = 0;
    last_warned_minutes = 99;
    hook_installed = false;
}

}  // namespace dorvex
