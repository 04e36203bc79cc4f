// kaystash --help and --version: answers for a sysop at a shell, before
// anything of the door starts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kaystash {

// True when the command line is --help or --version alone, after writing
// the answer to out; every other command line is the door's.
bool answered_shell_question(const std::vector<std::string>& parameters, std::ostream& out);

}  // namespace kaystash
