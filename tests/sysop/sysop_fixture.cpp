#include "tests/sysop/sysop_fixture.h"

#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/sysop/node_chat.h"
#include "kit/sysop/status_line.h"
#include "platform/screen/console.h"

namespace sysop_test {

using namespace dorvex;

void start_visit()
{
    // The units whose start values the kit's initialisation may not set yet.
    init_status_line();
    init_node_chat();
    pcbsys.set_int16(PcbSysRecord::logon_minute, 600);
    pcbsys.set_text(PcbSysRecord::logon_time, "10:00");
    pcbsys.set_int16(PcbSysRecord::time_allowed, 60);
    for (const WordField f : {PcbSysRecord::event_minutes, PcbSysRecord::credit_minutes, PcbSysRecord::minutes_adjust}) {
        pcbsys.set_int16(f, 0);
    }
    set_text(caller_log_file, "C:\\CALLER");
}

std::string extended_key(int scan_code) { return {'\0', static_cast<char>(scan_code)}; }

std::string row(int n) { return platform::console_row_text(n); }

void set_text(HeapText& setting, std::string_view text) { savestr(setting, text); }

void ConsoleTest::SetUp()
{
    KitTest::SetUp();
    start_visit();
}

void OnlineTest::SetUp()
{
    CallerTest::SetUp();
    start_visit();
}

}  // namespace sysop_test
