// The host's mount table (/proc/self/mountinfo): which file system holds a
// folder, so that the sysop's tools can say whether it is a network file
// system and how it is mounted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct MountEntry {
    std::string mount_point;  // where it is mounted
    std::string fs_type;      // "ext4", "nfs4", "fuse.glusterfs" ...
    std::string source;       // "/dev/sda1", "server:/export", "server:/volume" ...
};

// One line of the mount table; nullopt when the line is not one. Blanks
// and other characters the kernel escapes (\040) are taken back.
std::optional<MountEntry> parse_mount_line(std::string_view line);
// The mount that holds a host path (a folder or file that exists, its
// symbolic links resolved): of the mounts at it or above it, the last one
// mounted. nullopt when the path cannot be resolved or the table read.
std::optional<MountEntry> mount_holding(const std::string& host_path);
// Tests: this text stands for the host's mount table; empty, the host's
// own is read again.
void set_test_mount_table(std::string text);

}  // namespace platform
