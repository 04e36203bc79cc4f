#include "tests/files/files_fixture.h"

#include <filesystem>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/debug_file.h"
#include "kit/board/door_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/heap_text.h"
#include "platform/screen/console.h"

namespace files_test {

using namespace dorvex;

void FilesTest::SetUp()
{
    KitTest::SetUp();
    // No command line: the board directory is the system directory (a
    // test before this one may have set one).
    set_command_line({});
    restart_units();
    pcbsys.set_int16(PcbSysRecord::logon_minute, 600);
    pcbsys.set_int16(PcbSysRecord::time_allowed, 60);
    for (const WordField f : {PcbSysRecord::event_minutes, PcbSysRecord::credit_minutes, PcbSysRecord::minutes_adjust}) {
        pcbsys.set_int16(f, 0);
    }
    caller_record.set_byte(UserRecord::expert, 'N');
    keyboard_timeout = 3;  // a test that waits in vain ends
    write_file("CALLER", "");
    savestr(caller_log_file, "CALLER");
    debug_file_name = "SENT.OUT";
    open_debug_file();
}

void FilesTest::TearDown()
{
    close_debug_file();
    KitTest::TearDown();
}

std::string FilesTest::sent()
{
    close_debug_file();
    std::string text = read_file("SENT.OUT");
    std::filesystem::remove(path_of("SENT.OUT"));
    open_debug_file();
    return text;
}

void FilesTest::caller_types(std::string_view keys) { platform::test_push_keys(keys); }

int count_of(std::string_view text, std::string_view piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

}  // namespace files_test
