#include "platform/host/mount_table.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

std::string test_table;

// The kernel writes a blank, tab, line end or backslash in a path as a
// backslash and three octal digits.
std::string unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                text += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// A mount point at or above the path, component by component.
bool holds(const fs::path& mount_point, const fs::path& path)
{
    auto inner = path.begin();
    for (const auto& part : mount_point) {
        if (part.empty()) {
            continue;  // the empty last part of "/mnt/"
        }
        if (inner == path.end() || *inner != part) {
            return false;
        }
        ++inner;
    }
    return true;
}

}  // namespace

std::optional<MountEntry> parse_mount_line(std::string_view line)
{
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) {
            fields.push_back(line.substr(at, end - at));
        }
        at = end + 1;
    }
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") {
        ++dash;
    }
    if (fields.size() < 6 || dash + 2 >= fields.size() || fields[4].empty() || fields[4][0] != '/') {
        return std::nullopt;
    }
    return MountEntry{unescaped(fields[4]), unescaped(fields[dash + 1]), unescaped(fields[dash + 2])};
}

std::optional<MountEntry> mount_holding(const std::string& host_path)
{
    std::error_code error;
    const fs::path path = fs::canonical(host_path, error);
    if (error) {
        return std::nullopt;
    }
    std::string table = test_table;
    if (table.empty()) {
        std::ifstream file("/proc/self/mountinfo");
        if (!file) {
            return std::nullopt;
        }
        // A file of /proc tells no size: read until its end.
        std::array<char, 4096> block{};
        while (file.read(block.data(), block.size()) || file.gcount() > 0) {
            table.append(block.data(), static_cast<std::size_t>(file.gcount()));
        }
    }
    std::optional<MountEntry> holder;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::optional<MountEntry> entry = parse_mount_line(line);
        if (entry && holds(entry->mount_point, path)) {
            holder = std::move(entry);
        }
    }
    return holder;
}

void set_test_mount_table(std::string text) { test_table = std::move(text); }

}  // namespace platform
