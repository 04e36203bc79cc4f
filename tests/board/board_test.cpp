#include "tests/board/board_test.h"

#include "kit/board/command_line.h"
#include "kit/util/program_end.h"

namespace kit_test {

void BoardTest::SetUp()
{
    KitTest::SetUp();
    start_with({"KAYSTASH.CNF", "C:\\PCB"});
}

void BoardTest::start_with(std::vector<std::string> parameters)
{
    dorvex::set_command_line(std::move(parameters));
    restart_units();
}

void BoardTest::put_pcbsys(const PcbSysFields& fields) const { write_file("PCB/PCBOARD.SYS", pcbsys_bytes(fields)); }

void BoardTest::put_users(const std::vector<UserFields>& records) const
{
    std::string file;
    for (const UserFields& record : records) {
        file += user_bytes(record);
    }
    write_file("PCB/MAIN/USERS", file);
}

void BoardTest::put_pcboard_dat(const std::map<int, std::string>& lines) const
{
    write_file("PCB/PCBOARD.DAT", pcboard_dat_text(lines));
}

int BoardTest::exit_code_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const dorvex::ProgramEnd& end) {
        return end.code;
    }
    return -1;
}

}  // namespace kit_test
