// kaystash-bank [--file PATH] COMMAND: the sysop's tool for KAYSTASH.DAT.
#include <iostream>
#include <string>
#include <vector>

#include "door/bank_tool.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"

int main(int argc, char** argv)
{
    // Only the clock (the log's date) and the environment (DOS drives) of
    // the host: the tool has no console of its own, no caller and no port.
    platform::use_host_clock();
    platform::use_host_environment();
    return kaystash::run_bank_tool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
