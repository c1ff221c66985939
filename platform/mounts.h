#pragma once

// Mounted file systems: which of them are offered as places that may hold the user's pictures.

#include <string>
#include <string_view>

namespace pictavo {

// File systems of the kernel and of packed system images ("proc", "sysfs", "squashfs", ...),
// which hold no pictures of the user's.
bool isPseudoFileSystem(std::string_view type);

// Whether root is one of the system's own folders ("/proc", "/sys", "/dev", "/run/user",
// "/run/lock") or lies inside one.
bool isSystemMount(std::string_view root);

} // namespace pictavo
