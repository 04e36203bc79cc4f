#include "kit/board/fatal_error.h"

#include <new>
#include <stdexcept>
#include <string>

#include "kit/board/message_slots.h"
#include "kit/support/dos_calls.h"
#include "kit/support/text_file.h"
#include "kit/util/multitasking.h"
#include "kit/util/numbers.h"
#include "platform/screen/console.h"

namespace dorvex {

bool disconnect_caller = false;
std::int16_t logoff_state = logoff_not_begun;  // init_closing sets it again
BoundedString<255> fatal_detail;
void (*fatal_error_hook)(std::string_view message) = nullptr;
void (*fatal_release_hook)() = nullptr;

namespace {

bool hook_installed = false;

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
    if (fatal_error_hook != nullptr) {
        fatal_error_hook(message);  // ends the program itself
    }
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
    hook_installed = false;
    fatal_release_hook = nullptr;
}

}  // namespace dorvex
