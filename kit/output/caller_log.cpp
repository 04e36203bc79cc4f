#include "kit/output/caller_log.h"

#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/output/printing.h"
#include "kit/support/line_reader.h"
#include "kit/support/text_drivers.h"
#include "kit/util/heap_text.h"
#include "kit/util/text.h"

namespace dorvex {

TextFile caller_log;

void log_line(std::string_view text)
{
    BoundedString<255> line = text;
    expand_macros(line);
    log_text(line);
}

void log_text(std::string_view text)
{
    const BoundedString<255> line = text;
    if (flag_on(pcbsys.text(PcbSysRecord::printer))) {
        print_text(concat(line, "\r\n"));
    }
    const std::string_view name = heap_text_view(caller_log_file);
    if (name.empty()) {
        return;
    }
    assign_text_file(caller_log, name);
    append_text(caller_log);
    if (take_io_result() != 0) {
        return;
    }
    writeln_text(caller_log, pad_to_width(line, static_cast<std::int16_t>(log_line_width)));
    close_text(caller_log);
    check_io();
}

void log_message(std::string_view text, bool show)
{
    const BoundedString<128> message = text;
    if (show) {
        show_line(concat("$WHITE$", message));
    }
    log_line(concat("      ", message));
}

void init_caller_log()
{
    line_reader_log_hook = [](std::string_view message) { log_message(message, true); };
    caller_log.mode = TextMode::closed;
    caller_log.handle = -1;
}

}  // namespace dorvex
