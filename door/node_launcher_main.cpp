// kaystash-node [--visit FILE] [--door PROGRAM] CONFIG_FILE NODE_DIR...:
// one caller's connection on the first free node of a board with no host.
#include <string>
#include <vector>

#include "door/node_launcher.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"

int main(int argc, char** argv)
{
    // The clock (the visit's logon time) and the environment (DOS drives,
    // the caller's line) of the host; the door brings the rest.
    platform::use_host_clock();
    platform::use_host_environment();
    return kaystash::run_node_launcher(std::vector<std::string>(argv + 1, argv + argc));
}
