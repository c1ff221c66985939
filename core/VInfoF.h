#pragma once

// The program's version record and the thirteen values read from it.

#include "core/State.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pictavo {

// What stands in place of a program file's version resource: a fixed part with the packed
// file version, and string tables by language and code page key.
struct VersionRecord {
    struct Fixed {
        std::uint32_t fileVersionMS = 0; // major << 16 | minor
        std::uint32_t fileVersionLS = 0; // release << 16 | build
        std::uint32_t productVersionMS = 0;
        std::uint32_t productVersionLS = 0;
    };
    std::optional<Fixed> fixed;
    std::map<std::string, std::map<std::string, std::string>> stringTables;
};

// The record built into this program; none when the build carries no version.
std::optional<VersionRecord> builtInVersionRecord();

// Fills the thirteen values from record with the lookups in their order; no record leaves
// them empty.
void readVersionInfo(VInfoFState &v, const std::optional<VersionRecord> &record);
// readVersionInfo with the built-in record.
void GetVersionInfo(State &s);

} // namespace pictavo
