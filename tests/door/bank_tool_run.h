// kaystash-bank run in the test's process, with what it wrote to each
// stream kept for the test to read.
#pragma once

#include <string>
#include <vector>

namespace kit_test {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun run_bank_tool(const std::vector<std::string>& arguments);

}  // namespace kit_test
