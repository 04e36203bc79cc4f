// Find-or-create of the last caller in a bank of 1,000,000 records, against
// reading the same file once with cat.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/bank_file.h"
#include "kit/lifecycle/unit_init.h"
#include "platform/environment.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string record_for(std::size_t n)
{
    std::string record(64, '\0');
    std::string name = "CALLER " + std::to_string(n);
    name.resize(25, ' ');
    record.replace(0, 25, name);
    return record;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t records = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kaystash-bench-bank";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "KAYSTASH.DAT";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < records; ++i) {
            const std::string record = record_for(i);
            out.write(record.data(), 64);
        }
    }
    std::filesystem::current_path(dir);
    const std::string cat = "cat '" + file.string() + "' > /dev/null";
    (void)std::system(cat.c_str());  // warm the page cache for both

    auto start = Clock::now();
    (void)std::system(cat.c_str());
    const double cat_seconds = seconds_since(start);

    platform::use_test_platform();  // real files; the terminal stays the benchmark's
    dorvex::init_units();
    start = Clock::now();
    kaystash::open_bank_file();
    const bool found = kaystash::find_or_create(record_for(records - 1).substr(0, 25));
    kaystash::close_bank_file();
    const double find_seconds = seconds_since(start);

    std::printf("bank of %zu records (%.1f MB)\n", records, static_cast<double>(records) * 64 / 1e6);
    std::printf("  cat to /dev/null        %8.1f ms\n", cat_seconds * 1000);
    std::printf("  find the last caller    %8.1f ms  (%s, %.2f x cat)\n", find_seconds * 1000,
                found ? "found" : "NOT FOUND", find_seconds / cat_seconds);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return found ? 0 : 1;
}
