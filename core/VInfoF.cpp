/*
 * Builds a version record from the build's version macros and unpacks it into the program's
 * version state. GetVersionInfo hands the built-in record to readVersionInfo, which clears the
 * state, splits the packed file version into four decimal strings and then looks up the named
 * strings by path. The query functions return pointers into the record, so it must outlive their
 * use; the results are copied into the state.
 */
#include "core/VInfoF.h"

#include "platform/text.h"

#include <string_view>
#include <utility>

namespace pictavo {

namespace {

constexpr std::string_view RootPath = "\\";
constexpr std::string_view StringFileInfoPath = "\\StringFileInfo\\";
constexpr std::string_view LanguageKey = "040904E4";

// The record's queries, by path as in a version resource: "\" is the fixed part,
// "\StringFileInfo\<language and code page>\<entry>" a string. None when the record lacks it.
const VersionRecord::Fixed *queryFixed(const VersionRecord &record, std::string_view path)
{
    if (path != RootPath || !record.fixed)
        return nullptr;
    return &*record.fixed;
}

// Splits the path after its prefix at the first backslash: "040904E4\Comments" gives table
// "040904E4" and entry "Comments". Both lookups are exact, case included, and a miss at either
// level gives null.
const std::string *queryString(const VersionRecord &record, std::string_view path)
{
    if (!path.starts_with(StringFileInfoPath))
        return nullptr;
    path.remove_prefix(StringFileInfoPath.size());
    const std::size_t separator = path.find('\\');
    if (separator == std::string_view::npos)
        return nullptr;
    const auto table = record.stringTables.find(std::string(path.substr(0, separator)));
    if (table == record.stringTables.end())
        return nullptr;
    const auto entry = table->second.find(std::string(path.substr(separator + 1)));
    return entry == table->second.end() ? nullptr : &entry->second;
}

std::string highHalf(std::uint32_t word)
{
    return decimal(static_cast<long long>(word >> 16));
}

std::string lowHalf(std::uint32_t word)
{
    return decimal(static_cast<long long>(word & 0xFFFFu));
}

} // namespace

std::optional<VersionRecord> builtInVersionRecord()
{
#if defined(PICTAVO_VERSION_MAJOR) && defined(PICTAVO_VERSION_TEXT)
    // Minor and tweak must stay within 0 to 65535, since a larger value would spill into the upper
    // half. Version 2.5 packs to 0x00020005, which highHalf and lowHalf turn back into "2" and
    // "5".
    constexpr std::uint32_t versionMS = (std::uint32_t{PICTAVO_VERSION_MAJOR} << 16) | PICTAVO_VERSION_MINOR;
    constexpr std::uint32_t versionLS = (std::uint32_t{PICTAVO_VERSION_PATCH} << 16) | PICTAVO_VERSION_TWEAK;
    VersionRecord record;
    record.fixed = VersionRecord::Fixed{versionMS, versionLS, versionMS, versionLS};
    record.stringTables[std::string(LanguageKey)] = {
        {"CompanyName", "Tolvane"},
        {"FileDescription", "Pictavo Creator"},
        {"FileVersion", PICTAVO_VERSION_TEXT},
        {"InternalName", "Pictavo"},
        {"LegalCopyright", ""},
        {"LegalTrademarks", ""},
        {"OriginalFilename", ""},
        {"ProductName", "Pictavo"},
        {"ProductVersion", "1.0.0.0"},
        {"Comments", "Makes a one-page picture album for the web from a folder of pictures."},
    };
    return record;
#else
    return std::nullopt;
#endif
}

void readVersionInfo(VInfoFState &v, const std::optional<VersionRecord> &record)
{
    // Clearing first keeps values of an earlier call from surviving when the record, its fixed
    // part or an entry is absent.
    v = VInfoFState{};
    if (!record)
        return;
    if (const VersionRecord::Fixed *fixed = queryFixed(*record, RootPath)) {
        v.MajorVersion = highHalf(fixed->fileVersionMS);
        v.MinorVersion = lowHalf(fixed->fileVersionMS);
        v.ReleaseNumber = highHalf(fixed->fileVersionLS);
        v.BuildNumber = lowHalf(fixed->fileVersionLS);
    }
    // Each entry name is paired with the member it fills, so a new string needs a row here and a
    // member in VInfoFState.
    const std::pair<const char *, std::string VInfoFState::*> lookups[] = {
        {"FileDescription", &VInfoFState::FileDescription},
        {"FileVersion", &VInfoFState::FileVersion},
        {"InternalName", &VInfoFState::InternalName},
        {"LegalCopyright", &VInfoFState::LegalCopyright},
        {"ProductDescription", &VInfoFState::ProductDescription},
        {"ProductVersion", &VInfoFState::ProductVersion},
        {"ProductName", &VInfoFState::ProductName},
        {"Comments", &VInfoFState::Comments},
        {"CompanyName", &VInfoFState::CompanyName},
    };
    const std::string prefix = std::string(StringFileInfoPath) + std::string(LanguageKey) + "\\";
    for (const auto &[name, value] : lookups) {
        // Without a zero byte find gives npos, and substr then keeps the whole text.
        if (const std::string *text = queryString(*record, prefix + name))
            v.*value = text->substr(0, text->find('\0')); // up to its terminating zero
    }
}

void GetVersionInfo(State &s)
{
    readVersionInfo(s.vinfo, builtInVersionRecord());
}

} // namespace pictavo
