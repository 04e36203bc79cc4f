#include "kit/lifecycle/closing.h"

#include <string>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/files/display_files.h"
#include "kit/files/file_copy.h"
#include "kit/input/command_words.h"
#include "kit/lifecycle/modem.h"
#include "kit/output/caller_log.h"
#include "kit/output/colours.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/line_reader.h"
#include "kit/sysop/status_line.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/paths.h"
#include "platform/host/environment.h"

namespace dorvex {

void kit_close()
{
    if (local_mode) {
        show_minutes_used(minutes_used());
    }
    close_door(true);
}

void close_door(bool banner)
{
    if (banner) {
        new_line();
        show_line(concat("$GRAY$<", kit_name, " ", kit_short_version, ">$WHITE$"));
        new_line();
    }
    if (!local_mode) {
        if (disconnect_caller) {
            log_off_caller();
            drop_carrier();
            if (event_started || hangup_offhook) {
                go_off_hook();
            }
        } else if (banner) {
            put_line("Returning to system.  Please wait...");
        }
    }
    // The caller's record first, PCBOARD.SYS last, so PCBoard finds a
    // consistent pair; the port closes after everything has been sent.
    write_user_record();
    if (local_mode) {
        close_status_line();
    } else if (disconnect_caller) {
        write_pcbsys_blanked();
    } else {
        write_pcbsys();
    }
    com_close();
    close_debug_file();
    end_program(0);
}

void show_minutes_used(std::int16_t minutes)
{
    new_line();
    macro_param5 = static_cast<std::uint16_t>(minutes);
    log_message("Minutes Used: $5W$", true);
    new_line();
    if (!disconnect_caller) {
        show_line("$GREEN$Thanks for calling, $FIRST$!");
    }
    default_colour();
    std::string_view word = "Normally";
    if (door_mode == 'G') {
        word = "Automatically";
    } else if (disconnect_caller && logoff_state != logoff_begun) {
        word = "Abnormally";
    }
    log_line(concat("@SYSDATE@ (@SYSTIME@) ", networked ? "($NODE$)" : "", " $NAME$ Off ", word));
    log_line(std::string(log_line_width, '*'));
}

void log_off_caller()
{
    logoff_state = logoff_begun;
    if (platform::env_value("PCB-G")) {
        return;
    }
    const bool quit = (!stacked_commands.empty() && stacked_commands[0] == 'Q') || door_mode == 'G';
    const BoundedString<6> today = yymmdd_text();
    if (caller_record.text(UserRecord::last_date_on) != today.view()) {
        caller_record.set_text(UserRecord::last_date_on, today);
        caller_record.set_int16(UserRecord::minutes_today, 0);
    }
    caller_record.set_text(UserRecord::last_time_on, pcbsys.text(PcbSysRecord::logon_time));
    const std::int16_t now = minutes_of_day();
    std::int16_t logon = pcbsys.int16(PcbSysRecord::logon_minute);
    auto shown = static_cast<std::int16_t>(now - logon + 1);
    if (now < logon) {
        // The visit crossed midnight: today's total counts from minute 0.
        shown = static_cast<std::int16_t>(shown + 1440);
        logon = 0;
    }
    caller_record.set_int16(UserRecord::minutes_today,
                            static_cast<std::int16_t>(caller_record.int16(UserRecord::minutes_today) +
                                                      (now - logon + 1) -
                                                      pcbsys.int16(PcbSysRecord::credit_minutes)));
    line_count = lines_closing;
    if (quit) {
        pcbsys.set_text(PcbSysRecord::connect_speed, pcbsys.text(PcbSysRecord::dte_speed));
    } else {
        display_file(heap_text_view(logoff_display_file), display_closing);
    }
    show_minutes_used(shown);
    run_due_event();
    if (pcbsys.character(PcbSysRecord::sysop_flag) == 'X') {
        create_empty_file(path_join(system_dir, "ENDPCB"));
    }
    if (auto_exit_after_caller && pcbsys.character(PcbSysRecord::sysop_flag) == ' ') {
        pcbsys.set_byte(PcbSysRecord::sysop_flag, 'X');
    }
}

void run_due_event()
{
    if (!check_time_limit(0)) {
        return;
    }
    log_message("Scheduled Event ran at @SYSTIME@", false);
    log_line(std::string(log_line_width, '*'));
    (void)move_file(path_join(system_dir, "EVENT.SYS"), path_join(system_dir, "EVENT.BAT"));
    event_started = true;
}

void init_closing() { logoff_state = logoff_not_begun; }

}  // namespace dorvex
