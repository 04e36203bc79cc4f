#include "tests/door/bank_tool_run.h"

#include <sstream>

#include "door/bank_tool.h"

namespace kit_test {

ToolRun run_bank_tool(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    ToolRun result;
    result.status = kaystash::run_bank_tool(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

}  // namespace kit_test
