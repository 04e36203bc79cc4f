// PCBoard's node status file as any bytes, for the sysop's node list and
// the chat-request check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_board.h"
#include "kit/board/pcboard_dat.h"
#include "kit/sysop/node_chat.h"
#include "kit/sysop/node_status.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::start_board(fuzz::SysopKey::kept);
    fuzz::put_file("NODES", std::string_view(reinterpret_cast<const char*>(data), size));
    dorvex::networked = true;
    dorvex::savestr(dorvex::node_text, "2");
    dorvex::savestr(dorvex::node_status_file, "C:\\NODES");
    try {
        dorvex::node_status_list();
        dorvex::check_chat_requests();
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
