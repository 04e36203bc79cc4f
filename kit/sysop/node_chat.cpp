#include "kit/sysop/node_chat.h"

#include "kit/board/pcboard_dat.h"
#include "kit/files/display_files.h"
#include "kit/input/key_input.h"
#include "kit/input/line_editor.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/support/buffered_file.h"
#include "kit/sysop/node_status.h"
#include "kit/util/dates.h"
#include "kit/util/heap_text.h"
#include "kit/util/numbers.h"
#include "kit/util/text.h"

namespace dorvex {

bool node_chat_checks = true;
std::int32_t last_chat_check = 0;

namespace {

constexpr std::int32_t seconds_per_day = 86400;

void announce_request(const NodeStatusRecord& record, std::uint16_t node)
{
    erase_line(0);
    BoundedString<128> name = record.text(NodeStatusRecord::caller_name);
    strip_trailing(name);
    macro_param3 = name;
    macro_param5 = node;
    show_text("$RED$($3$) on node ($5W$) wants to CHAT with you!");
    beep();
    new_line();
    show_file("VEXREQ");
    node_chat_checks = false;
    cancel_listing();  // the line input starts again after the message
}

}  // namespace

void check_chat_requests()
{
    if (!networked || !node_chat_checks) {
        return;
    }
    std::int32_t now = seconds_of_day();
    if (now < last_chat_check) {
        now += seconds_per_day;
    }
    if (last_chat_check + chat_check_seconds > now) {
        return;
    }
    last_chat_check = now;
    BufferedFile file;
    bfile_open(file, heap_text_view(node_status_file), node_records_buffered, node_record_size);
    if (bfile_error) {
        return;
    }
    const std::int16_t mine = digits_int16(heap_text_view(node_text));
    NodeStatusRecord record;
    for (;;) {
        bfile_read(file, record.bytes.data());
        if (bfile_error) {
            break;
        }
        if (!node_record_in_use(record) || digits_int16(record.text(NodeStatusRecord::node)) != mine) {
            continue;
        }
        announce_request(record, bfile_position(file));
    }
    bfile_close(file);
}

void init_node_chat()
{
    line_input_hook = check_chat_requests;
    node_chat_checks = true;
    last_chat_check = 0;
}

}  // namespace dorvex
