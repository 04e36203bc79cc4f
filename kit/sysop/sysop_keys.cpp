#include "kit/sysop/sysop_keys.h"

#include <string_view>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/fatal_error.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/files/display_files.h"
#include "kit/input/command_words.h"
#include "kit/input/key_input.h"
#include "kit/input/prompts.h"
#include "kit/input/visit_limits.h"
#include "kit/output/caller_log.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_calls.h"
#include "kit/support/dos_memory.h"
#include "kit/support/local_screen.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "kit/sysop/node_status.h"
#include "kit/sysop/status_line.h"
#include "kit/sysop/sysop_chat.h"
#include "kit/util/heap_text.h"
#include "kit/util/text.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/exec.h"

namespace dorvex {


namespace {

// Scan codes of the PC keyboard's extended keys.
constexpr std::uint8_t scan_alt_i = 0x17;
constexpr std::uint8_t scan_alt_p = 0x19;
constexpr std::uint8_t scan_alt_f = 0x21;
constexpr std::uint8_t scan_alt_x = 0x2D;
constexpr std::uint8_t scan_alt_b = 0x30;
constexpr std::uint8_t scan_alt_n = 0x31;
constexpr std::uint8_t scan_alt_m = 0x32;
constexpr std::uint8_t scan_f2 = 0x3C;
constexpr std::uint8_t scan_f3 = 0x3D;
constexpr std::uint8_t scan_f4 = 0x3E;
constexpr std::uint8_t scan_f5 = 0x3F;
constexpr std::uint8_t scan_f7 = 0x41;
constexpr std::uint8_t scan_f8 = 0x42;
constexpr std::uint8_t scan_f9 = 0x43;
constexpr std::uint8_t scan_f10 = 0x44;
constexpr std::uint8_t scan_home = 0x47;
constexpr std::uint8_t scan_up = 0x48;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_down = 0x50;
constexpr std::uint8_t scan_page_down = 0x51;
constexpr std::uint8_t scan_shift_f1 = 0x54;
constexpr std::uint8_t scan_shift_f10 = 0x5D;

// A macro key types at most this much, its CR included.
constexpr std::size_t macro_key_length = 128;

void disconnect_by_sysop()
{
    log_message("Automatic Disconnect Completed!", false);
    show_file("VEXDUMP");
    disconnect_caller = true;
}

void give_time()
{
    adjust_time(300);
}

// Five minutes while there are five to take, else one.
void take_time()
{
    adjust_time(pcbsys.int16(PcbSysRecord::minutes_left) >= 5 ? -300 : -60);
}

void toggle_debug_file()
{
    if (debug_file_open) {
        close_debug_file();
    } else {
        open_debug_file();
    }
}

// Printing everything makes no sense with ANSI sequences in it, so the
// caller goes to plain text; turning it off leaves graphics off.
void toggle_print_all()
{
    print_all = !print_all;
    if (print_all) {
        graphics_mode = false;
        pcbsys.set_byte(PcbSysRecord::graphics, 'N');
    }
}

void type_macro(std::uint8_t scan_code)
{
    const auto n = static_cast<std::size_t>(scan_code - scan_shift_f1);
    const BoundedString<macro_key_length> typed = concat(heap_text_view(sysop_macros.at(n)), "\r");
    local_typeahead = typed;
}

}  // namespace

void read_sysop_key() { dispatch_sysop_key(local_read_key()); }

void dispatch_sysop_key(std::uint8_t scan_code)
{
    count_input_error(0);
    switch (scan_code) {
    case scan_f2:
        lock_out_caller();
        break;
    case scan_f3:
        toggle_pcb_flag(PcbSysRecord::printer);
        break;
    case scan_f4:
        toggle_pcb_flag(PcbSysRecord::page_bell);
        break;
    case scan_f5:
        dos_shell();
        break;
    case scan_f7:
        toggle_pcb_flag(PcbSysRecord::caller_alarm);
        break;
    case scan_f8:
        disconnect_by_sysop();
        break;
    case scan_f9:
        toggle_pcb_flag(PcbSysRecord::display);
        break;
    case scan_f10:
        sysop_chat();
        cancel_listing();
        break;
    case scan_up:
        give_time();
        break;
    case scan_down:
        take_time();
        break;
    case scan_alt_b:
        show_memory_figures();
        break;
    case scan_alt_f:
        toggle_debug_file();
        break;
    case scan_alt_i:
        input_from_file();
        break;
    case scan_alt_m:
        node_status_list();
        cancel_listing();
        break;
    case scan_alt_n:
        toggle_sysop_flag('N');
        break;
    case scan_alt_p:
        toggle_print_all();
        break;
    case scan_alt_x:
        toggle_sysop_flag('X');
        break;
    default:
        if (scan_code >= scan_shift_f1 && scan_code <= scan_shift_f10) {
            type_macro(scan_code);
        }
        break;
    }
    int mode = 0;
    if (scan_code == scan_home) {
        mode = 1;
    } else if (scan_code == scan_page_up) {
        mode = 2;
    } else if (scan_code == scan_page_down) {
        mode = 3;
    }
    update_status_line(mode);
}

void lock_out_caller()
{
    if (local_login) {
        return;
    }
    caller_record.set_byte(UserRecord::security, 0);  // PCBoard's locked-out level
    log_message("Automatic Lock-Out completed!", true);
    disconnect_caller = true;
}

void dos_shell()
{
    full_window();
    local_clear_window();
    new_line();
    new_line();
    log_message("Sysop exited to DOS at @SYSTIME@", true);
    com_flush();
    local_text(concat("\r\nType EXIT to return to ", program_name, "\r\n"));
    // The caller stays on line; whether the shell started or not, the door
    // goes on from the directory it started in.
    (void)platform::run_command_processor(comspec, "");
    (void)platform::change_directory(start_directory);
    local_clear_window();
    line_count = 1;
    new_line();
    new_line();
    log_message("Sysop back from DOS at @SYSTIME@", true);
    new_line();
    cancel_listing();
}

void input_from_file()
{
    if (keys_from_file) {
        close_text(key_file);
        (void)take_io_result();
        keys_from_file = false;
        return;
    }
    new_line();
    more_prompt("Input from what file:", "(Enter)=none? ");
    BoundedString<255> name = stacked_commands;
    strip_leading(name);
    strip_trailing(name);
    if (name.empty()) {
        return;
    }
    if (dos_exists(name)) {
        assign_text_file(key_file, name);
        reset_text(key_file);
        keys_from_file = take_io_result() == 0;
    }
    stacked_commands.clear();  // the name is no command
}

void show_memory_figures()
{
    // There is no overlay manager, so its four figures (buffer, retry
    // size, traps, loads) are 0; nor does the host give the free stack
    // of a fixed stack segment, so that figure is 0 too.
    local_text(concat("[A", std::to_string(largest_free_block()), "/B0/R0/T0/L0]0/",
                      std::to_string(platform::heap_largest_free()), "\r\n"));
}

void toggle_pcb_flag(TextField field)
{
    pcbsys.set_text(field, flag_on(pcbsys.text(field)) ? " 0" : "-1");
}

void toggle_sysop_flag(char letter)
{
    const bool holds = pcbsys.character(PcbSysRecord::sysop_flag) == letter;
    pcbsys.set_byte(PcbSysRecord::sysop_flag, static_cast<std::uint8_t>(holds ? ' ' : letter));
}

void clear_stacked_commands() { stacked_commands.clear(); }

void init_sysop_keys()
{
    init_printing();
    extended_key_handler = read_sysop_key;
}

}  // namespace dorvex
