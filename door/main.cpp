// Kaystash, the bank door for PCBoard: KAYSTASH CONFIG_FILE SYSTEM_DIR [LOCAL].
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "door/kaystash.h"
#include "kit/lifecycle/command_line.h"
#include "kit/lifecycle/door_main.h"

namespace {

// For people at a shell: --help or --version alone answers and ends with 0.
// Every other command line is the door's.
bool answered_shell_question(const std::vector<std::string>& parameters)
{
    if (parameters.size() != 1) {
        return false;
    }
    if (parameters[0] == "--help") {
        std::puts("Usage:   kaystash CONFIG_FILE SYSTEM_DIR [LOCAL]");
        std::puts("Example: kaystash KAYSTASH.CNF C:\\PCB LOCAL");
        std::puts("");
        std::puts("Kaystash moves K bytes of download credit between a caller's PCBoard");
        std::puts("USERS record and a balance in KAYSTASH.DAT. PCBoard starts it as a door;");
        std::puts("LOCAL as the last parameter runs it at the sysop's console.");
        return true;
    }
    if (parameters[0] == "--version") {
        std::printf("Kaystash %.*s, on the Dorvex kit %.*s\n", static_cast<int>(kaystash::door_version.size()),
                    kaystash::door_version.data(), static_cast<int>(dorvex::kit_short_version.size()),
                    dorvex::kit_short_version.data());
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (answered_shell_question(std::vector<std::string>(argv + 1, argv + argc))) {
        return 0;
    }
    return dorvex::run_door(argc, argv, kaystash::main_routine);
}
