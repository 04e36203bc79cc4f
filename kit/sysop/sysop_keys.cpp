#include "kit/sysop/sysop_keys.h"

#include "kit/input/command_words.h"
#include "kit/lifecycle/fatal_error.h"
#include "kit/support/local_screen.h"
#include "kit/sysop/status_line.h"

namespace dorvex {

bool print_all = false;

namespace {

constexpr std::uint8_t scan_home = 0x47;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_page_down = 0x51;

}  // namespace

void read_sysop_key() { dispatch_sysop_key(local_read_key()); }

// The keys' own actions come with the sysop console; every key already
// restarts the count of input errors and redraws the status line.
void dispatch_sysop_key(std::uint8_t scan_code)
{
    count_input_error(0);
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

void clear_stacked_commands() { stacked_commands.clear(); }

void init_sysop_keys() { print_all = false; }

}  // namespace dorvex
