#pragma once

// A settings file in the INI form. Making one neither reads nor creates the file; every
// read reads the file afresh, every write rewrites it at once, keeping all other lines.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pictavo {

inline constexpr std::size_t IniValueMax = 2047;

// One key's value to write.
struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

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
    // Writes every entry, in order, in one replacement of the file: the bytes are those that
    // writing them one by one gives, but a failure leaves the file all old, never part new.
    // Throws Error("Unable to write to " + path()).
    void writeStrings(const std::vector<IniEntry> &entries) const;

private:
    std::string filePath;
};

// The pure parts, over the file's text.
std::string iniRead(const std::string &text, const std::string &section, const std::string &key,
                    const std::string &def, bool &found);
std::string iniWrite(const std::string &text, const std::string &section, const std::string &key,
                     const std::string &value);

} // namespace pictavo
