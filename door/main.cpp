// Kaystash, the bank door for PCBoard: KAYSTASH CONFIG_FILE SYSTEM_DIR [LOCAL].
#include <iostream>
#include <string>
#include <vector>

#include "door/kaystash.h"
#include "door/shell_options.h"
#include "kit/lifecycle/door_main.h"

int main(int argc, char** argv)
{
    if (kaystash::answered_shell_question(std::vector<std::string>(argv + 1, argv + argc), std::cout)) {
        return 0;
    }
    return dorvex::run_door(argc, argv, kaystash::main_routine);
}
