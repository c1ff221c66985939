/*
 * Checks two separate lookups that single out the system's own mounts, one by file system type and
 * one by mount path, each with names that must match and near misses that must not.
 */
#include "platform/mounts.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

TEST(MountsTest, PseudoFileSystemsAreKnownByTheirExactType)
{
    for (const char *type : {"proc", "sysfs", "cgroup2", "squashfs", "rpc_pipefs", "binfmt_misc"})
        EXPECT_TRUE(isPseudoFileSystem(type)) << type;
    for (const char *type : {"ext4", "vfat", "tmpfs", "nfs", "fuse.sshfs", "", "PROC", "proc2"})
        EXPECT_FALSE(isPseudoFileSystem(type)) << type;
}

TEST(MountsTest, SystemMountsAreTheSystemFoldersAndWhatLiesInThem)
{
    for (const char *root : {"/proc", "/sys", "/sys/fs/cgroup", "/dev", "/dev/shm", "/run/user", "/run/user/1000",
                             "/run/lock"})
        EXPECT_TRUE(isSystemMount(root)) << root;
    // /devices, /system and /run/users begin with the text of a system folder but are not inside
    // it, so a bare prefix comparison would fail here.
    for (const char *root : {"/", "/home", "/media/usb", "/devices", "/system", "/run", "/run/media/disk",
                             "/run/users", "/mnt/proc"})
        EXPECT_FALSE(isSystemMount(root)) << root;
}

} // namespace
} // namespace pictavo
