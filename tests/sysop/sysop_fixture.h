// The fixtures of the sysop console's tests. ConsoleTest: the visit at the
// node's own console (no serial port), the local screen read back cell by
// cell, PCBoard's settings set by name. OnlineTest: a caller on COM1, with
// everything the door sent read back from the debug file.
#pragma once

#include <string>
#include <string_view>

#include "kit/util/heap_text.h"
#include "tests/input/caller_fixture.h"
#include "tests/kit_test.h"

namespace sysop_test {

// An hour's visit from a log-on at 10:00, which is the test clock's now.
void start_visit();
// The sysop's extended keys as the keyboard delivers them: 0, scan code.
std::string extended_key(int scan_code);
// A row of the local screen, all 80 columns.
std::string row(int n);
void set_text(dorvex::HeapText& setting, std::string_view text);

class ConsoleTest : public kit_test::KitTest {
protected:
    void SetUp() override;
    // The caller log, written to CALLER in the board directory.
    [[nodiscard]] std::string caller_log() const { return read_file("CALLER"); }
};

class OnlineTest : public input_test::CallerTest {
protected:
    void SetUp() override;
    [[nodiscard]] std::string caller_log() const { return read_file("CALLER"); }
};

}  // namespace sysop_test
