#include "kit/lifecycle/modem.h"

#include "kit/board/caller_records.h"
#include "kit/board/carrier_check.h"
#include "kit/board/pcboard_dat.h"
#include "kit/input/command_words.h"
#include "kit/output/caller_log.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_file.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/multitasking.h"

namespace dorvex {

void drop_carrier()
{
    local_text("Drop Carrier .");
    com_port.output_paused = false;
    com_poll();
    com_flush();
    local_text(".");
    const bool same_speed = pcbsys.text(PcbSysRecord::dte_speed) == pcbsys.text(PcbSysRecord::connect_speed);
    // A modem that runs the line at another speed than the port still holds
    // what it has not sent: it gets 5 seconds.
    idle_ms(local_login || same_speed ? 100 : 5000);
    local_text(".");
    com_lower_dtr();
    idle_ms(500);
    local_text(".  ");
}

void go_off_hook()
{
    if (com_port.port_number == 0 || local_login) {
        return;
    }
    local_text("Going Off-Hook ... ");
    int attempt = 0;
    com_raise_dtr();
    for (;;) {
        ++attempt;
        if (com_char_ready()) {
            read_modem_line();
        }
        if (com_carrier()) {
            com_lower_dtr();
            idle_ms(1000);
            com_raise_dtr();
            idle_ms(200);
        }
        com_send("\r");
        do {
            read_modem_line();
        } while (!stacked_commands.empty() && stacked_commands[0] != '?');
        com_send(concat(heap_text_view(offhook_command), "\r"));
        do {
            read_modem_line();
        } while (!stacked_commands.empty() && stacked_commands[0] == 'A');
        if (stacked_commands == "OK" || stacked_commands[0] == '?' || attempt > 5) {
            break;
        }
    }
    writeln_text(std_output);
}

void read_modem_line()
{
    com_flush();
    const std::int32_t start = seconds_of_day();
    input_line.clear();
    stacked_commands.clear();
    while (stacked_commands.empty()) {
        const std::int32_t now_ms = milliseconds_of_day();
        const std::int32_t now = now_ms / 1000;
        if (now > start + 5 || now < start) {
            stacked_commands = "?";
        } else if (com_char_ready()) {
            const std::uint8_t byte = com_receive();
            if (byte >= 0x20 && byte <= 0x7E) {
                input_line.push_back(static_cast<char>(byte));
            } else if (byte == '\n') {
                if (input_line.size() > 1) {
                    stacked_commands = input_line;
                }
                input_line.clear();  // a line of one character is no answer
            }
        } else {
            give_up_time_slice_for(1000 - now_ms % 1000);  // the modem's bytes end it sooner
        }
    }
    local_text(concat(stacked_commands, " "));
}

void init_modem()
{
    carrier_lost_hook = [] {
        new_line();
        log_message("Carrier Lost ...", true);
    };
}

}  // namespace dorvex
