#include "kit/output/printing.h"

#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/bounded_string.h"
#include "platform/dos/printer.h"

namespace dorvex {

bool print_all = false;

void print_text(std::string_view text)
{
    if (printer_port == 0) {
        return;
    }
    const BoundedString<128> cut = text;
    const auto printer = static_cast<std::uint8_t>(printer_port - 1);
    for (const char c : cut.view()) {
        if ((platform::printer_print(printer, static_cast<std::uint8_t>(c)) & platform::printer_timeout) != 0) {
            pcbsys.set_text(PcbSysRecord::printer, " 0");
            print_all = false;
            return;
        }
    }
}

void init_printing() { print_all = false; }

}  // namespace dorvex
