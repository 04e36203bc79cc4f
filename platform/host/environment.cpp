#include "platform/host/environment.h"

#include <cstdlib>
#include <map>

namespace platform {

namespace {

bool test_environment = false;
std::map<std::string, std::string, std::less<>> test_table;

}  // namespace

std::optional<std::string> env_value(std::string_view name)
{
    if (test_environment) {
        const auto found = test_table.find(name);
        if (found == test_table.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    const std::string key(name);
    const char* value = std::getenv(key.c_str());  // NOLINT(concurrency-mt-unsafe): read on the door's one thread
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void use_host_environment() { test_environment = false; }

void use_test_environment()
{
    test_environment = true;
    test_table.clear();
}

void set_test_env(std::string_view name, std::string_view value) { test_table[std::string(name)] = std::string(value); }

void unset_test_env(std::string_view name)
{
    const auto found = test_table.find(name);
    if (found != test_table.end()) {
        test_table.erase(found);
    }
}

}  // namespace platform
