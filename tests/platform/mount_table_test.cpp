#include "platform/host/mount_table.h"

#include <gtest/gtest.h>

namespace {

TEST(MountTable, LinesAsTheKernelWritesThem)
{
    const auto entry = platform::parse_mount_line(
        "54 32 0:44 / /srv/my\\040board rw,relatime shared:7 master:2 - fuse.glusterfs server:/board rw,allow_other");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->mount_point, "/srv/my board");
    EXPECT_EQ(entry->fs_type, "fuse.glusterfs");
    EXPECT_EQ(entry->source, "server:/board");
    const auto plain = platform::parse_mount_line("22 1 8:1 / / rw - ext4 /dev/sda1 rw");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->fs_type, "ext4");
    EXPECT_FALSE(platform::parse_mount_line("").has_value());
    EXPECT_FALSE(platform::parse_mount_line("22 1 8:1 / / rw ext4 /dev/sda1").has_value());  // no "-"
}

}  // namespace
