#include "kit/lifecycle/startup.h"

#include "kit/board/caller_records.h"
#include "kit/board/carrier_check.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/board/drop_files.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/input/command_words.h"
#include "kit/lifecycle/modem.h"
#include "kit/output/caller_log.h"
#include "kit/output/colours.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_calls.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "kit/sysop/status_line.h"
#include "kit/util/dates.h"
#include "kit/util/numbers.h"
#include "kit/util/paths.h"
#include "kit/util/text.h"
#include "platform/dos/dos_paths.h"
#include "platform/line/serial_line.h"
#include "platform/host/signals.h"

namespace dorvex {

namespace {

TextFile config_file;

// Without COMDEV the port of PCBOARD.DAT became a host device by its
// standard address; the sysop sees which one ("COM1 is /dev/ttyS0") on the
// local screen, or on standard error without a sysop terminal.
void announce_host_line()
{
    if (com_port.port_number == 0) {
        return;
    }
    const std::string line = platform::standard_line_in_use(com_port.port_base);
    if (!line.empty()) {
        writeln_text(std_output, concat("COM", uint16_text(com_port.port_number), " is ", line));
    }
}

void show_usage()
{
    writeln_text(std_output);
    writeln_text(std_output, concat("Usage:   ", program_name, " CONFIG_FILE SYSTEM_DIR [LOCAL]"));
    writeln_text(std_output, "Example: dorvex dorvex.cnf c:\\pcb2 LOCAL");
}

// The configuration file's first line chooses the serial driver: I or H
// (upper-cased, so "hardware" too) for the kit's own UART driver.
void read_driver_choice()
{
    assign_text_file(config_file, config_file_name);
    reset_text(config_file);
    if (take_io_result() != 0) {
        open_error(10000);
    }
    BoundedString<255> first_line;
    readln_text(config_file, first_line);
    close_text(config_file);
    check_io();
    config_file_read = true;
    upper_case(first_line);
    if (!first_line.empty() && (first_line[0] == 'I' || first_line[0] == 'H') && !local_login) {
        com_port.use_bios_driver = false;
    }
}

void fill_local_caller()
{
    door_mode = 'K';
    connect_speed_text = "Local";
    user_name = "SYSOP";
    first_name = "SYSOP";
    pcbsys.set_text(PcbSysRecord::logon_time, time_text());
    pcbsys.set_int16(PcbSysRecord::logon_minute, minutes_of_day());
    pcbsys.set_text(PcbSysRecord::caller_alarm, "-1");
    pcbsys.set_uint16(PcbSysRecord::user_record, 1);
    pcbsys.set_int16(PcbSysRecord::time_allowed, 120);
    // The prompts show the minutes left as stored; a console visit starts
    // with all of its 120, not with the blanks of the empty image.
    pcbsys.set_int16(PcbSysRecord::minutes_left, 120);
    pcbsys.set_int16(PcbSysRecord::minutes_adjust, 0);
    pcbsys.set_int16(PcbSysRecord::event_minutes, 0);
    pcbsys.set_int16(PcbSysRecord::credit_minutes, 0);
    pcbsys.set_byte(PcbSysRecord::conference_byte, 0);
    pcbsys.set_byte(PcbSysRecord::graphics, 'N');
    pcbsys.set_text(PcbSysRecord::full_name, "SYSOP");
    graphics_mode = false;
}

}  // namespace

void kit_start() { kit_start_as({}); }

void kit_start_as(std::string_view door_name)
{
    program_name = path_base_name(config_file_name);
    // Ctrl-C and Ctrl-Break never stop the door; a hang-up or SIGTERM ends
    // the visit the way a lost carrier does.
    platform::install_door_signals();
    install_exit_hook();
    if (parameter_count() < 2) {
        show_usage();
        report_error(" Invalid command parameters");
    }
    if (!door_name.empty()) {
        program_name = door_name;
    }
    local_mode = parameter(parameter_count()) == "LOCAL";
    if (!local_mode) {
        find_drop_file();
        load_caller();
        read_pcboard_dat();
        take_drop_file_line();
        start_directory = platform::current_dos_path();
        if (config_file_name != "NONE") {
            read_driver_choice();
        }
        read_user_record();
    } else {
        fill_local_caller();
        start_directory = platform::current_dos_path();
        read_pcboard_dat();
        read_user_record();
        if (local_graphics) {
            pcbsys.set_byte(PcbSysRecord::graphics, 'Y');
            graphics_mode = true;
        }
        log_line(concat("@SYSDATE@ (@SYSTIME@) ", networked ? "($NODE$)" : "", " SYSOP (Local) ", program_name));
    }
    text_colour(15);
    text_background(0);
    if (local_login) {
        com_port.port_number = 0;
    }
    com_open();
    check_carrier();
    open_status_line();
    announce_host_line();  // after the status line, which clears the screen
    door_directory = start_directory;
    build_door_file_names();
    if (debug_switch) {
        open_debug_file();
    }
    stacked_commands.clear();
    input_line.clear();
    if (debug_file_open) {
        writeln_text(debug_file,
                     concat(date_text(), " ", time_text(), " (", connect_speed_text, ") ", user_name));
        check_io();
    }
    (void)check_time_limit(1);
}

}  // namespace dorvex
