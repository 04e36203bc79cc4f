#include "platform/platform.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "platform/exec.h"
#include "platform/multitasker.h"
#include "platform/printer.h"
#include "platform/signals.h"
#include "platform/uart.h"
#include "platform/interrupts.h"

namespace platform {

void use_host_platform()
{
    use_host_clock();
    use_host_environment();
    use_host_printer();
    use_host_exec();
    use_host_console();
}

void use_test_platform()
{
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
