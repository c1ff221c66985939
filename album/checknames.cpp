// The check's findings about names: names that travel badly (control characters, bytes
// that are not UTF-8, blanks at the ends, too long) and names that clash without case; and
// a name as it can be printed.

#include "album/checkparts.h"

#include "platform/foldedmap.h"
#include "platform/text.h"

#include <algorithm>

namespace pictavo {

namespace {

// Counted in bytes, not characters, so a letter that UTF-8 codes in two bytes counts twice. A name
// of exactly 200 bytes still passes.
constexpr std::size_t LongNameBytes = 200;

// Takes an unsigned char because a plain char may be signed: a UTF-8 byte such as 0xC3 would then
// be negative and pass for a control character.
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::string hexByte(unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // The high four bits pick the first digit and the low four the second: 0x1F gives 1 and 15, so
    // \x1F.
    return {'\\', 'x', hex[c >> 4], hex[c & 0x0F]};
}

bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        // Zero means that no valid character starts here; going on would also leave i where it is
        // and loop forever.
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string printableName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8CharLength(name, i);
        const auto c = static_cast<unsigned char>(name[i]);
        // A stray byte is escaped alone and reading resumes at the next one, so a valid character
        // after it is kept whole. "a", a line feed and "b" become a\x0Ab.
        if (length == 0 || (length == 1 && isControl(c))) {
            out += hexByte(c);
            ++i;
        } else {
            out.append(name.substr(i, length));
            i += length;
        }
    }
    return out;
}

// The tests are independent, so one name can collect several problems, joined by commas; an empty
// result means none.
std::string nameProblems(std::string_view name)
{
    std::vector<std::string> problems;
    if (std::any_of(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); }))
        problems.emplace_back("a control character");
    if (!isUtf8(name))
        problems.emplace_back("bytes that are not UTF-8");
    // front() and back() must not be called on an empty name, hence the first test.
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        problems.emplace_back("a blank at its start or end");
    if (name.size() > LongNameBytes)
        problems.push_back(decimal(static_cast<long long>(name.size())) + " bytes (more than " +
                           decimal(static_cast<long long>(LongNameBytes)) + ")");
    std::string joined;
    for (const std::string &p : problems)
        joined += (joined.empty() ? "" : ", ") + p;
    return joined;
}

void checkName(const PictureFindings &add, const std::string &fileName)
{
    if (const std::string problems = nameProblems(fileName); !problems.empty())
        add(FindingKind::BadName, "the name has " + problems + ": links to it break on other systems",
            "rename it");
}

// The first picture of each name once A-Z are folded; the later ones clash with it.
void checkCaseClashes(std::vector<Finding> &out, const std::vector<TPicRec> &pictures)
{
    FoldedMap<std::size_t> firstOfFolded(pictures.size());
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const TPicRec &pic = pictures[k];
        const auto [first, isNew] = firstOfFolded.emplace(pic.FileName, k);
        // Exact repeats are no clash. With A.jpg, a.jpg and A.JPG, the findings are for pictures 2
        // and 3, both naming A.jpg.
        if (!isNew && pictures[*first].FileName != pic.FileName)
            out.push_back({FindingKind::CaseClash, k + 1, pic.FileName,
                           "the name differs from " + printableName(pictures[*first].FileName) +
                               " only in letter case: the two collide on a disk that ignores case",
                           "rename one of them"});
    }
}

} // namespace pictavo
