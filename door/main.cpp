// Kaystash, the bank door for PCBoard: KAYSTASH CONFIG_FILE SYSTEM_DIR [LOCAL].
//
// No <iostream> here: its static set-up of the eight standard streams and
// their locales would run on every visit, for the sake of --help and
// --version alone. Their answer is written through stdio instead.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "door/kaystash.h"
#include "door/shell_options.h"
#include "kit/lifecycle/door_main.h"

int main(int argc, char** argv)
{
    std::ostringstream answer;
    if (kaystash::answered_shell_question(std::vector<std::string>(argv + 1, argv + argc), answer)) {
        const std::string text = answer.str();
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        return std::fflush(stdout) == 0 && written ? 0 : 1;
    }
    return dorvex::run_door(argc, argv, kaystash::main_routine);
}
