// Find-or-create of the last caller in a bank of 1,000,000 records, against
// reading the same file once in this process (64 KB reads into one buffer)
// and with cat started directly (no shell). Medians of five runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/scratch_folder.h"
#include "door/bank_file.h"
#include "kit/lifecycle/unit_init.h"
#include "platform/host/environment.h"
#include "platform/platform.h"
#include "platform/testing/door_process.h"

namespace {

using bench::Clock;
using bench::median;

std::string record_for(std::size_t n)
{
    std::string record(64, '\0');
    std::string name = "CALLER " + std::to_string(n);
    name.resize(25, ' ');
    record.replace(0, 25, name);
    return record;
}

constexpr int runs = 5;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the whole file, as plainly as a program can; the byte sum keeps the
// reads from being optimised away.
unsigned plain_read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(65536);
    unsigned sum = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        sum += static_cast<unsigned char>(buffer[static_cast<std::size_t>(in.gcount()) - 1]);
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t records = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const bench::ScratchFolder scratch("kaystash-bench-bank-");
    const std::filesystem::path& dir = scratch.path();
    if (dir.empty()) {
        return 1;
    }
    const std::filesystem::path file = dir / "KAYSTASH.DAT";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < records; ++i) {
            const std::string record = record_for(i);
            out.write(record.data(), 64);
        }
    }
    std::filesystem::current_path(dir);
    const std::vector<std::string> cat = {"cat", file.string()};
    (void)platform::testing::run_to_null(cat);  // warm the page cache for all three

    platform::use_test_platform();  // real files; the terminal stays the benchmark's
    std::vector<double> cat_times;
    std::vector<double> read_times;
    std::vector<double> find_times;
    bool found = true;
    unsigned sum = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        (void)platform::testing::run_to_null(cat);
        cat_times.push_back(seconds_since(start));
        start = Clock::now();
        sum += plain_read(file);
        read_times.push_back(seconds_since(start));
        dorvex::init_units();
        start = Clock::now();
        kaystash::open_bank_file();
        found = kaystash::find_or_create(record_for(records - 1).substr(0, 25)) == kaystash::BankVisit::found && found;
        kaystash::close_bank_file();
        kaystash::release_bank_record();
        find_times.push_back(seconds_since(start));
    }
    const double cat_ms = median(cat_times) * 1000;
    const double read_ms = median(read_times) * 1000;
    const double find_ms = median(find_times) * 1000;
    std::printf("bank of %zu records (%.1f MB), medians of %d (byte sum %u)\n", records,
                static_cast<double>(records) * 64 / 1e6, runs, sum);
    std::printf("  plain read in this process  %8.2f ms\n", read_ms);
    std::printf("  cat to /dev/null            %8.2f ms\n", cat_ms);
    std::printf("  find the last caller        %8.2f ms  (%s, %.2f x the plain read, %.2f x cat)\n", find_ms,
                found ? "found" : "NOT FOUND", find_ms / read_ms, find_ms / cat_ms);
    std::filesystem::current_path("/");
    return found ? 0 : 1;
}
