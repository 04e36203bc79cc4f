#include "platform/platform.h"

#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/host/environment.h"
#include "platform/dos/exec.h"
#include "platform/host/multitasker.h"
#include "platform/dos/printer.h"
#include "platform/line/serial_line.h"
#include "platform/host/signals.h"
#include "platform/line/uart.h"
#include "platform/line/interrupts.h"

namespace platform {

namespace {

// A fatal signal: the caller's line, then the sysop's terminal, as found.
void restore_terminals_from_signal()
{
    restore_lines_from_signal();
    restore_console_from_signal();
}

// The calls the lower pieces make upwards, through the hooks they declare.
void connect_pieces()
{
    set_lines_before_wait_hook(serial_lines_before_wait);
    set_signal_hooks(serial_line_hangup, restore_terminals_from_signal);
}

}  // namespace

void use_host_platform()
{
    connect_pieces();
    use_host_clock();
    use_host_environment();
    use_host_printer();
    use_host_exec();
    use_host_console();
}

void use_test_platform()
{
    connect_pieces();
    DosDateTime start;
    start.year = 1992;
    start.month = 4;
    start.day = 7;
    start.weekday = 2;
    start.hour = 10;
    use_test_clock(start);
    use_test_environment();
    set_service_hook(nullptr);
    reset_signals();
    reset_uarts();
    reset_interrupts();
    reset_dos_files();
    reset_memory();
    use_test_printer();
    use_test_exec(0);
    use_test_console(25);
}

}  // namespace platform
