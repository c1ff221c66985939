#pragma once

// A settings file in the INI form. Making one neither reads nor creates the file; every
// read reads the file afresh, every write rewrites it at once, keeping all other lines.

#include <cstddef>
#include <string>
#include <utility>

namespace pictavo {

inline constexpr std::size_t IniValueMax = 2047;

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path) : filePath(std::move(path)) {}

    const std::string &path() const { return filePath; }

    // The value of key in section (both matched without regard to case), at most 2047
    // characters, blanks around it removed, one pair of enclosing quotes removed; def when
    // the file, the section or the key is missing. A key with an empty value reads empty.
    std::string readString(const std::string &section, const std::string &key,
                           const std::string &def) const;

    // Writes key=value into section, creating file and section as needed, replacing the
    // key's value, keeping every other line. Throws Error("Unable to write to " + path()).
    void writeString(const std::string &section, const std::string &key,
                     const std::string &value) const;

private:
    std::string filePath;
};

// The pure parts, over the file's text.
std::string iniRead(const std::string &text, const std::string &section, const std::string &key,
                    const std::string &def, bool &found);
std::string iniWrite(const std::string &text, const std::string &section, const std::string &key,
                     const std::string &value);

} // namespace pictavo
