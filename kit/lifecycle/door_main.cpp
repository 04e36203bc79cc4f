#include "kit/lifecycle/door_main.h"

#include <string>
#include <vector>

#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/lifecycle/unit_init.h"
#include "platform/platform.h"

namespace dorvex {

int run_door(int argc, char** argv, void (*door_program)())
{
    platform::use_host_platform();
    set_command_line(std::vector<std::string>(argv + 1, argv + argc));
    init_units();
    return run_program(door_program);
}

}  // namespace dorvex
