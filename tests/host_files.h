// Host files and the host's clock for tests and benchmarks that run a door
// as a program: a file's bytes read and written whole, and the minute of
// the day a door started now takes for its caller's logon.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace kit_test {

// The file's bytes; empty when it cannot be read. In blocks rather than
// through istreambuf_iterator, which GCC's optimiser warns of
// (-Wnull-dereference) in the benchmarks' Release build.
inline std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::array<char, 4096> block{};
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
        text.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

// The file holds these bytes, its folders made first.
inline void write_all(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The host's minute of the day, as the door will read it.
inline std::int16_t minute_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int16_t>(local.tm_hour * 60 + local.tm_min);
}

}  // namespace kit_test
