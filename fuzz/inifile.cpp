// The settings-file reader over any text, and a write that reads back: after writing a key,
// reading it gives the written value, and another key reads as it did before.

#include "fuzz/fuzz_input.h"
#include "platform/inifile.h"
#include "platform/text.h"

#include <string>

namespace {

// A section or key name as the program writes them: no line break, no "]" or "=", no blanks
// at its ends, not empty.
bool plainName(std::string_view name)
{
    if (name.empty() || static_cast<unsigned char>(name.front()) <= ' ' ||
        static_cast<unsigned char>(name.back()) <= ' ' || name.front() == '[' || name.front() == ';' ||
        name.front() == '#')
        return false;
    return name.find_first_of("\r\n]=") == std::string_view::npos;
}

// A value that reads back as written: no line break, no blanks at its ends, not wholly
// enclosed in quotes, not longer than a read returns.
bool plainValue(std::string_view value)
{
    if (value.size() > pictavo::IniValueMax || value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (!value.empty() && (static_cast<unsigned char>(value.front()) <= ' ' ||
                           static_cast<unsigned char>(value.back()) <= ' '))
        return false;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    fuzz::Input input(data, size);
    const std::string section(input.piece());
    const std::string key(input.piece());
    const std::string value(input.piece());
    const std::string text(input.remaining());

    bool found = false;
    const std::string read = iniRead(text, section, key, "default", found);
    PICTAVO_FUZZ_CHECK(read.size() <= IniValueMax);
    PICTAVO_FUZZ_CHECK(found || read == "default");

    if (!plainName(section) || !plainName(key) || !plainValue(value))
        return 0;
    bool otherFound = false;
    const std::string otherBefore = iniRead(text, "Other", "Probe", "none", otherFound);
    const std::string written = iniWrite(text, section, key, value);
    bool foundAfter = false;
    PICTAVO_FUZZ_CHECK(iniRead(written, section, key, "default", foundAfter) == value && foundAfter);
    if (!(pictavo::equalsNoCase(section, "Other") && pictavo::equalsNoCase(key, "Probe")))
        PICTAVO_FUZZ_CHECK(iniRead(written, "Other", "Probe", "none", otherFound) == otherBefore);
    return 0;
}
