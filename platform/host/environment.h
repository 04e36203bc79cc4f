// The environment (the DOS environment block). The host's process
// environment, or in tests a table the test fills.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::optional<std::string> env_value(std::string_view name);

void use_host_environment();
void use_test_environment();   // an empty table
void set_test_env(std::string_view name, std::string_view value);
void unset_test_env(std::string_view name);

}  // namespace platform
