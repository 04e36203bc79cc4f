// kaystash-bank, the sysop's view of KAYSTASH.DAT: list, show, check,
// repair, adjust and export, under the same scan lock the door takes, so
// that it never reads a bank a node is appending to or writes under one.
// adjust is refused for a record a door holds for a visit.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kaystash {

inline constexpr int bank_tool_ok = 0;
// check found something wrong, a name is not in the bank, or a command
// refused to change anything (repair without --yes, adjust below zero or of
// a caller in the door).
inline constexpr int bank_tool_problem = 1;
// A wrong command line, or a file that cannot be read or written.
inline constexpr int bank_tool_error = 2;

// Runs one command line (without the program's name). Reports go to out,
// errors and notices (one line each) to err; the result is the exit status.
int run_bank_tool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kaystash
