#include "kit/lifecycle/door_main.h"

#include <string>
#include <utility>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/startup.h"
#include "kit/lifecycle/unit_init.h"
#include "kit/util/bounded_string.h"
#include "platform/platform.h"

namespace dorvex {

namespace {

// run_program takes a plain function: the door's routine waits here.
std::function<void()> running_door;
BoundedString<20> running_name;
StartOptions running_options;
bool named_door = false;

void run_running_door()
{
    try {
        if (named_door) {
            // Set here, after init_units, which starts it false.
            if (running_options.users_record_required) {
                users_record_required = true;
            }
            kit_start_as(running_name);
        }
        running_door();
    } catch (const CallerGone&) {
        kit_close();
    }
    if (named_door) {
        kit_close();
    }
}

void start_host(int argc, char** argv)
{
    platform::use_host_platform();
    set_command_line(std::vector<std::string>(argv + 1, argv + argc));
    init_units();
}

}  // namespace

int run_door(int argc, char** argv, void (*door_program)())
{
    start_host(argc, argv);
    running_door = door_program;
    named_door = false;
    return run_program(run_running_door);
}

int run_door(int argc, char** argv, std::string_view name, std::function<void()> door, const StartOptions& options)
{
    start_host(argc, argv);
    return run_visit(name, std::move(door), options);
}

int run_visit(std::string_view name, std::function<void()> door, const StartOptions& options)
{
    running_door = std::move(door);
    running_name = name;
    running_options = options;
    named_door = true;
    const int code = run_program(run_running_door);
    running_door = nullptr;
    return code;
}

}  // namespace dorvex
