#include "platform/inifile.h"

#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <cerrno>
#include <string_view>
#include <vector>

namespace pictavo {

namespace {

// One line of the file: its text without the line break, and where the next line starts.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

std::vector<Line> scanLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            lines.push_back({start, text.size(), text.size()});
            break;
        }
        std::size_t next = brk + 1;
        if (text[brk] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        lines.push_back({start, brk, next});
        start = next;
    }
    return lines;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

enum class LineKind { Section, Key, Other };

// What a line says: a section header "[name]" (name set), a key line "key=value" (name and
// value set), or anything else (comments, blank and unknown lines).
struct Parsed {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::string_view value;
};

Parsed parseLine(std::string_view line)
{
    const std::string_view trimmed = trimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
        return {};
    if (trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        if (close == std::string_view::npos)
            return {};
        return {LineKind::Section, trimBlanks(trimmed.substr(1, close - 1)), {}};
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return {};
    const std::string_view key = trimBlanks(trimmed.substr(0, equals));
    if (key.empty())
        return {};
    return {LineKind::Key, key, trimBlanks(trimmed.substr(equals + 1))};
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// The stored form of a value: quoted when reading would otherwise change it (blanks at an
// end, or enclosing quotes of its own), and with line breaks made blanks, since a break
// would end the line and start another, possibly a section header.
std::string storedValue(std::string_view value)
{
    std::string stored(value);
    for (char &c : stored)
        if (c == '\r' || c == '\n')
            c = ' ';
    const bool blankEnds = !stored.empty() && trimBlanks(stored).size() != stored.size();
    const bool quoted = stored.size() >= 2 && isQuote(stored.front()) && stored.back() == stored.front();
    if (blankEnds || quoted)
        return '"' + stored + '"';
    return stored;
}

struct KeyPlace {
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t line = 0;       // the key's line, when found
    std::size_t lastInSection = 0; // the section's last line that is not blank
    std::string_view value;
};

KeyPlace findKey(std::string_view text, const std::vector<Line> &lines, std::string_view section,
                 std::string_view key)
{
    KeyPlace place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        const Parsed parsed = parseLine(line);
        if (parsed.kind == LineKind::Section) {
            if (place.sectionFound)
                break;
            if (equalsNoCase(parsed.name, section)) {
                place.sectionFound = true;
                place.lastInSection = i;
            }
            continue;
        }
        if (!place.sectionFound)
            continue;
        if (!trimBlanks(line).empty())
            place.lastInSection = i;
        if (parsed.kind == LineKind::Key && equalsNoCase(parsed.name, key)) {
            place.keyFound = true;
            place.line = i;
            place.value = parsed.value;
            break;
        }
    }
    return place;
}

} // namespace

std::string iniRead(const std::string &text, const std::string &section, const std::string &key,
                    const std::string &def, bool &found)
{
    const KeyPlace place = findKey(text, scanLines(text), section, key);
    found = place.keyFound;
    if (!found)
        return def;
    std::string_view value = place.value;
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(cutUtf8View(value, IniValueMax));
}

std::string iniWrite(const std::string &text, const std::string &section, const std::string &key,
                     const std::string &value)
{
    const std::vector<Line> lines = scanLines(text);
    const KeyPlace place = findKey(text, lines, section, key);
    const std::string keyLine = key + "=" + storedValue(value);
    if (place.keyFound) {
        const Line &line = lines[place.line];
        return text.substr(0, line.begin) + keyLine + text.substr(line.end);
    }
    if (place.sectionFound) {
        const Line &after = lines[place.lastInSection];
        std::string out = text.substr(0, after.next);
        if (after.next == after.end)
            out += "\r\n";
        out += keyLine + "\r\n";
        out += text.substr(after.next);
        return out;
    }
    std::string out = text;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r')
        out += "\r\n";
    out += "[" + section + "]\r\n" + keyLine + "\r\n";
    return out;
}

std::string IniFile::readString(const std::string &section, const std::string &key,
                                const std::string &def) const
{
    std::string text;
    if (readWholeFile(resolveNoCase(filePath), text) != 0)
        return def;
    bool found = false;
    return iniRead(text, section, key, def, found);
}

void IniFile::writeString(const std::string &section, const std::string &key,
                          const std::string &value) const
{
    writeStrings({{section, key, value}});
}

void IniFile::writeStrings(const std::vector<IniEntry> &entries) const
{
    const std::string target = resolveNoCase(filePath);
    std::string text;
    // A file that is not there, or is no plain file (a FIFO, a device), holds no settings:
    // the new file is made from nothing, and the replacement decides what may be replaced.
    // Settings are saved on every album and every start, nearly always as they were: a file
    // that already holds the new bytes is left as it is, and none waits for the disk.
    const int readErr = readWholeFile(target, text);
    if (readErr != 0 && readErr != ENOENT && readErr != NotPlainFile)
        throw Error("Unable to write to " + path());
    for (const IniEntry &entry : entries)
        text = iniWrite(text, entry.section, entry.key, entry.value);
    if (replaceFile(target, text, {.sync = false, .skipIfSame = true}) != 0)
        throw Error("Unable to write to " + path());
}

} // namespace pictavo
