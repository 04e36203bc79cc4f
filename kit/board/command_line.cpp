#include "kit/board/command_line.h"

#include "kit/board/caller_records.h"
#include "kit/board/door_files.h"
#include "kit/board/drop_files.h"
#include "kit/board/pcboard_dat.h"
#include "kit/board/time_limits.h"
#include "kit/util/paths.h"
#include "platform/host/environment.h"

namespace dorvex {

BoundedString<50> config_file_name;
bool config_file_read = false;
BoundedString<50> system_dir;
char door_mode = '-';
bool nonstop_mode = false;
bool local_mode = false;
BoundedString<20> program_name = "Tavrane";
BoundedString<50> start_directory;
BoundedString<50> door_directory;
BoundedString<37> kit_version;
BoundedString<50> pcbsys_path;
BoundedString<50> door_bat_path;
BoundedString<50> comspec;

namespace {

std::vector<std::string> parameters;

}  // namespace

void set_command_line(std::vector<std::string> parameters_given) { parameters = std::move(parameters_given); }

int parameter_count() { return static_cast<int>(parameters.size()); }

std::string_view parameter(int n)
{
    if (n < 1 || n > parameter_count()) {
        return {};
    }
    return parameters[static_cast<std::size_t>(n - 1)];
}

bool door_mode_checked() { return door_mode == '-' || door_mode == 'N'; }

void init_door_files()
{
    kit_version = "3.44 of 03-31-92";
    program_name = "Tavrane";
    local_mode = false;
    start_directory.clear();
    door_directory.clear();
    init_caller_records();
    init_pcboard_dat();
    init_door_file_names();
    init_time_limits();

    config_file_name = parameter(1);
    config_file_read = false;
    system_dir = parameter(2);
    if (system_dir.size() == 3) {
        system_dir.resize(2);  // a drive root such as C:\ becomes C:
    }
    door_mode = '-';
    nonstop_mode = false;
    if (parameter_count() >= 3) {
        const std::string_view third = parameter(3);
        if (!third.empty()) {
            door_mode = third[0];
        }
        nonstop_mode = third.size() == 2 && third[1] == 'G';
    }
    door_bat_path = path_join(system_dir, "$DOOR.BAT");
    pcbsys_path = path_join(system_dir, "PCBOARD.SYS");
    pcboard_dat_path = path_join(system_dir, "PCBOARD.DAT");
    init_drop_files();
    comspec = platform::env_value("COMSPEC").value_or("");
}

}  // namespace dorvex
