/*
 * Tells kernel and system mounts from others, by file system type or by mount path.
 */
#include "platform/mounts.h"

#include <algorithm>
#include <iterator>

namespace pictavo {

bool isPseudoFileSystem(std::string_view type)
{
    static constexpr std::string_view Pseudo[] = {
        "proc",     "sysfs",    "devtmpfs",    "devpts",   "cgroup",   "cgroup2", "securityfs",
        "pstore",   "bpf",      "debugfs",     "tracefs",  "mqueue",   "hugetlbfs", "configfs",
        "fusectl",  "autofs",   "binfmt_misc", "efivarfs", "squashfs", "nsfs",    "rpc_pipefs"};
    return std::find(std::begin(Pseudo), std::end(Pseudo), type) != std::end(Pseudo);
}

bool isSystemMount(std::string_view root)
{
    // The character after the prefix must be a slash or the end: "/dev/shm" matches "/dev", while
    // "/devices" has an "i" there and does not.
    for (const std::string_view prefix : {"/proc", "/sys", "/dev", "/run/user", "/run/lock"})
        if (root.starts_with(prefix) && (root.size() == prefix.size() || root[prefix.size()] == '/'))
            return true;
    return false;
}

} // namespace pictavo
