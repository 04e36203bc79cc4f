#include "tests/platform/platform_test.h"

#include <fstream>
#include <iterator>
#include <random>

#include "platform/host/environment.h"
#include "platform/platform.h"

namespace platform_test {

void PlatformTest::SetUp()
{
    platform::use_test_platform();
    std::random_device seed;
    root = std::filesystem::temp_directory_path() / ("platform-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(root);
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(root);
    platform::set_test_env("DOSDRIVE_C", root.string());
}

void PlatformTest::TearDown()
{
    platform::use_test_platform();  // closes every handle before the directory goes
    std::filesystem::current_path(previous_directory_);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void PlatformTest::write_file(std::string_view name, std::string_view bytes) const
{
    const auto path = root / std::string(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string PlatformTest::read_file(std::string_view name) const
{
    std::ifstream in(root / std::string(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string PlatformTest::host(std::string_view name) const { return (root / std::string(name)).string(); }

}  // namespace platform_test
