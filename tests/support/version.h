#pragma once

// The project's version, for the checks of what the programs show of it.

#include <string>

namespace pictavo::test {

inline const std::string Version = PICTAVO_TEST_VERSION; // "major.minor.patch.tweak"
inline const std::string VersionMajor = std::to_string(PICTAVO_TEST_VERSION_MAJOR);
inline const std::string VersionMinor = std::to_string(PICTAVO_TEST_VERSION_MINOR);
inline const std::string VersionPatch = std::to_string(PICTAVO_TEST_VERSION_PATCH);
inline const std::string VersionTweak = std::to_string(PICTAVO_TEST_VERSION_TWEAK);

} // namespace pictavo::test
