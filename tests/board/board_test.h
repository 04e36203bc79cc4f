// A board directory for the tests of PCBoard's files and of the door's
// life: C:\PCB holds PCBOARD.SYS and PCBOARD.DAT, C:\PCB\MAIN the USERS
// file and the caller log, all built from tests/board_images.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/board_images.h"
#include "tests/kit_test.h"

namespace kit_test {

class BoardTest : public KitTest {
protected:
    void SetUp() override;

    // The door's command line, then the units started afresh with it.
    static void start_with(std::vector<std::string> parameters);
    void put_pcbsys(const PcbSysFields& fields) const;
    void put_users(const std::vector<UserFields>& records) const;
    void put_pcboard_dat(const std::map<int, std::string>& lines = {}) const;
    // Runs what must end the program and gives its exit code (-1 when it
    // returned instead).
    static int exit_code_of(const std::function<void()>& action);
    [[nodiscard]] std::string caller_log() const { return read_file("PCB/MAIN/CALLER"); }
};

}  // namespace kit_test
