#include "kit/sysop/node_status.h"

#include <algorithm>

#include "kit/board/pcboard_dat.h"
#include "kit/input/prompts.h"
#include "kit/output/colours.h"
#include "kit/output/macros.h"
#include "kit/output/output_core.h"
#include "kit/support/buffered_file.h"
#include "kit/util/heap_text.h"
#include "kit/util/text.h"

namespace dorvex {

namespace {

constexpr std::int16_t status_width = 21;

BoundedString<30> trimmed(std::string_view field)
{
    BoundedString<30> text = field;
    strip_trailing(text);
    return text;
}

void list_node(const NodeStatusRecord& record)
{
    macro_param2 = record.text(NodeStatusRecord::node);
    show_text("$RED$ $2$    ");
    show_text(concat("$GREEN$", pad_to_width(node_status_text(record.character(NodeStatusRecord::status)),
                                             status_width)));
    macro_param3 = trimmed(record.text(NodeStatusRecord::caller_name));
    show_text("   $CYAN$$3$");
    const std::string_view city = record.text(NodeStatusRecord::caller_city);
    if (city[0] != ' ') {
        put_text(concat(" - ", trimmed(city)));
    }
    clear_eol();
    new_line();
}

}  // namespace

std::string_view node_status_text(char code)
{
    const auto found = std::find_if(node_status_table.begin(), node_status_table.end(),
                                     [code](const NodeStatusText& entry) { return entry.code == code; });
    return found == node_status_table.end() ? std::string_view("Chatting with node") : found->text;
}

bool node_record_in_use(const NodeStatusRecord& record) { return record.text(NodeStatusRecord::node)[0] != ' '; }

void node_status_list()
{
    BufferedFile file;
    bfile_open(file, heap_text_view(node_status_file), node_records_buffered, node_record_size);
    if (bfile_error) {
        return;
    }
    new_line();
    show_line("Node          Status                     Caller");
    put_line("----   ---------------------   -------------------------");
    NodeStatusRecord record;
    for (;;) {
        bfile_read(file, record.bytes.data());
        if (bfile_error) {
            break;
        }
        // Once "More:" was answered No, page_check says stop for every
        // record that is left.
        if (!node_record_in_use(record) || page_check()) {
            continue;
        }
        list_node(record);
    }
    bfile_close(file);
}

}  // namespace dorvex
