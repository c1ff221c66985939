/*
 * Reads folders through the POSIX directory calls and finds names in them without regard to the
 * case of A to Z. A listing splits its mask once and hands sortedNames a test that is run on each
 * entry; the names kept are then sorted by folded keys. Case-free lookup comes in three forms that
 * follow the same rules: resolveNoCase reads the folder at each call that finds no exact entry,
 * ListedSideFiles answers from entries noted during a listing, and NameIndex from a hash table
 * over one set of names. Listings throw Error when the folder cannot be read, while resolveNoCase
 * and NameIndex give back the name they were asked for.
 */
#include "platform/folder.h"

#include "platform/Error.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

namespace {

// An open folder, closed on every path out of a scope.
class FolderReader {
public:
    explicit FolderReader(const std::string &folder) : dir(::opendir(folder.c_str())) {}
    // The folder open as folder, read from its start through a descriptor of its own.
    explicit FolderReader(int folder) : dir(nullptr)
    {
        // Opening "." makes a separate open folder with a read position of its own; a duplicated
        // descriptor would share the caller's position and move it.
        const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // fdopendir takes over own only when it succeeds, and closedir then closes it. On failure
        // own is still ours to close.
        if (own >= 0 && !(dir = ::fdopendir(own)))
            ::close(own);
    }
    // A copy would close the same DIR twice.
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;
    ~FolderReader()
    {
        if (dir)
            ::closedir(dir);
    }
    bool isOpen() const { return dir != nullptr; }
    // The folder must be open. A null result means the end or an error, told apart only by errno,
    // and the entry returned holds only until the next call.
    const dirent *next() { return ::readdir(dir); }
    int fd() const { return ::dirfd(dir); }

private:
    DIR *dir;
};

enum class EntryKind { File, Folder, Other, Missing };

// What an entry is, links followed; the type that the folder reading gives answers without
// a stat where it can.
EntryKind kindOf(const FolderReader &reader, const dirent *entry)
{
    // Links are followed by asking about the target, and file systems that give no type need the
    // same stat. The lookup is relative to the reader's descriptor, so it stays in the folder
    // being read even if its path has changed meanwhile.
    switch (entry->d_type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(reader.fd(), entry->d_name, &st, 0) != 0)
            return EntryKind::Missing; // a link that leads nowhere
        if (S_ISREG(st.st_mode))
            return EntryKind::File;
        return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
    }
    default:
        return EntryKind::Other;
    }
}

bool isDotOrDotDot(const char *name)
{
    // Each byte is looked at only once the one before is known not to be the terminator, so a
    // one-character name is not read past its end.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One "*.ext" pattern; anything else matches nothing.
bool matchesPattern(std::string_view name, std::string_view pattern)
{
    // The shortest pattern has one character after the dot, as in "*.c". "*.*" passes this test
    // and is turned down by the search for wildcards below.
    if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.')
        return false;
    const std::string_view suffix = pattern.substr(1);
    if (suffix.find_first_of("*?") != std::string_view::npos || name.size() < suffix.size())
        return false;
    // For "*.jpg" the suffix is ".jpg", so "A.JPG" is compared from its byte 1 on and matches.
    return equalsNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// The patterns are views into mask, which must outlive them. Blanks around a pattern are cut and
// empty ones dropped: " *.png; ;*.jpg" gives "*.png" and "*.jpg". An empty mask gives no patterns
// and so matches no name.
std::vector<std::string_view> splitMask(std::string_view mask)
{
    std::vector<std::string_view> patterns;
    while (true) {
        const std::size_t semicolon = mask.find(';');
        std::string_view pattern = mask.substr(0, semicolon);
        while (!pattern.empty() && pattern.front() == ' ')
            pattern.remove_prefix(1);
        while (!pattern.empty() && pattern.back() == ' ')
            pattern.remove_suffix(1);
        if (!pattern.empty())
            patterns.push_back(pattern);
        // The last pattern must leave here: npos + 1 wraps to 0, so the line below would remove
        // nothing and the loop would not end.
        if (semicolon == std::string_view::npos)
            return patterns;
        mask.remove_prefix(semicolon + 1);
    }
}

bool matchesAny(std::string_view name, const std::vector<std::string_view> &patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view pattern) { return matchesPattern(name, pattern); });
}

// Sorts names into the listing order. The folded keys are made once, into one buffer, and
// their first eight bytes are also held as one number, which settles most comparisons.
void sortForListing(std::vector<std::string> &names)
{
    // The key holds an offset into folded, not a pointer. The 32-bit fields require all the names
    // together to stay below 4 GiB.
    struct Key {
        std::uint64_t head;
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t index;
    };
    std::size_t total = 0;
    for (const std::string &name : names)
        total += name.size();
    std::string folded;
    folded.reserve(total);
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        // The first byte goes to the top of the number, so comparing numbers compares bytes in
        // order: "ab" gives 0x4142000000000000. The cast to unsigned char keeps bytes from 0x80 up
        // from being sign-extended over the others.
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < name.size() ? static_cast<unsigned char>(upperAscii(name[b])) : 0u);
        keys.push_back({head, static_cast<std::uint32_t>(folded.size()), static_cast<std::uint32_t>(name.size()),
                        static_cast<std::uint32_t>(i)});
        for (char c : name)
            folded.push_back(upperAscii(c));
    }
    // Names hold no zero byte, so a shorter name's zero padding orders it first, as it should.
    const auto view = [&](const Key &key) { return std::string_view(folded).substr(key.offset, key.length); };
    std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (a.head != b.head)
            return a.head < b.head;
        // Equal heads mean that the first eight folded bytes agree, so the whole folded names
        // decide.
        if (const int order = view(a).compare(view(b)); order != 0)
            return order < 0;
        // Names that differ only in case fall back on their own bytes, "A.png" before "a.png", so
        // the result does not depend on the order in which the folder was read.
        return names[a.index] < names[b.index];
    });
    // Names are moved out only after the sort, since the comparison still reads them through
    // index.
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Key &key : keys)
        sorted.push_back(std::move(names[key.index]));
    names = std::move(sorted);
}

} // namespace

bool matchesMask(std::string_view name, std::string_view mask)
{
    return matchesAny(name, splitMask(mask));
}

bool listingLess(std::string_view a, std::string_view b)
{
    // This gives the order of sortForListing for a single pair, without building keys; a change to
    // one must be made in the other.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(upperAscii(a[i]));
        const auto y = static_cast<unsigned char>(upperAscii(b[i]));
        if (x != y)
            return x < y;
    }
    // The shorter name comes first when it is the folded beginning of the other: "a" before "A1".
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

namespace {

// The names of the entries of the folder read that keep(reader, entry) accepts, in the
// listing order.
template <typename Keep>
std::vector<std::string> sortedNames(FolderReader &reader, Keep keep)
{
    std::vector<std::string> names;
    errno = 0;
    while (const dirent *entry = reader.next()) {
        if (keep(reader, entry))
            names.emplace_back(entry->d_name);
        // keep may itself set errno, for instance in a stat of a broken link. Left standing, it
        // would make the normal end of the folder look like a read error.
        errno = 0;
    }
    if (errno != 0)
        throw Error(ioErrorText(errno));
    sortForListing(names);
    return names;
}

} // namespace

namespace {

// Opens the folder by path and passes the reader to the overload above; here the path is known, so
// a failure to open can name it.
template <typename Keep>
std::vector<std::string> sortedNames(const std::string &folder, Keep keep)
{
    FolderReader reader(folder);
    if (!reader.isOpen())
        throw Error(ioErrorTextFor(errno, folder));
    return sortedNames(reader, keep);
}

} // namespace

std::vector<std::string> listFolderIn(int folder, std::string_view mask)
{
    FolderReader reader(folder);
    if (!reader.isOpen())
        throw Error(ioErrorText(errno));
    const std::vector<std::string_view> patterns = splitMask(mask);
    return sortedNames(reader, [&patterns](const FolderReader &in, const dirent *entry) {
        const std::string_view name(entry->d_name);
        if (name.front() == '.' || !matchesAny(name, patterns))
            return false;
        // A link has the type DT_LNK and is turned down here, where kindOf would have followed it.
        if (entry->d_type != DT_UNKNOWN)
            return entry->d_type == DT_REG;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW keeps this answer the same as the one d_type gives. An entry that
        // has vanished meanwhile is left out.
        return ::fstatat(in.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    });
}

std::vector<std::string> listFolder(const std::string &folder, std::string_view mask)
{
    const std::vector<std::string_view> patterns = splitMask(mask);
    return sortedNames(folder, [&patterns](const FolderReader &reader, const dirent *entry) {
        const std::string_view name(entry->d_name);
        // The name tests come first, so that a stat is spent only on names that match.
        return name.front() != '.' && matchesAny(name, patterns) && kindOf(reader, entry) == EntryKind::File;
    });
}

std::vector<std::string> listFolder(const std::string &folder, std::string_view mask, ListedSideFiles &side)
{
    const std::vector<std::string_view> patterns = splitMask(mask);
    return sortedNames(folder, [&](const FolderReader &reader, const dirent *entry) {
        const std::string_view name(entry->d_name);
        if (isDotOrDotDot(entry->d_name))
            return false;
        // This comes before the test for hidden names, so a wanted name starting with a dot is
        // noted although it is not listed.
        if (side.wants(name)) {
            // What resolveNoCase would see of it: a folder or a link that leads nowhere is
            // not there; anything else is, and only a plain file is a case-free match.
            const EntryKind kind = kindOf(reader, entry);
            if (kind != EntryKind::Folder && kind != EntryKind::Missing)
                side.add(std::string(name), kind == EntryKind::File);
        }
        return name.front() != '.' && matchesAny(name, patterns) && kindOf(reader, entry) == EntryKind::File;
    });
}

ListedSideFiles::ListedSideFiles(std::string folder, std::vector<std::string> wanted)
    : folder(std::move(folder)), wanted(std::move(wanted))
{
}

bool ListedSideFiles::wants(std::string_view name) const
{
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string &w) { return equalsNoCase(w, name); });
}

void ListedSideFiles::add(std::string name, bool plainFile)
{
    entries.push_back({std::move(name), plainFile});
}

std::optional<std::string> ListedSideFiles::resolve(const std::string &path) const
{
    // The path must be the folder, a slash and at least one more character. With folder "/p",
    // "/p/a.txt" passes, while "/pq/a" fails at the slash.
    if (path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/')
        return std::nullopt;
    const std::string name = path.substr(folder.size() + 1);
    // A further slash means a place in a subfolder, and a name not wanted was not noted in the
    // reading; neither can be answered from entries.
    if (name.find('/') != std::string::npos || !wants(name))
        return std::nullopt;
    const Entry *first = nullptr;
    for (const Entry &e : entries) {
        // The exact name wins at once, whatever its kind. Otherwise the least plain file in byte
        // order is taken, however the folder happened to be read.
        if (e.name == name)
            return joinPath(folder, name);
        if (e.plainFile && equalsNoCase(e.name, name) && (!first || e.name < first->name))
            first = &e;
    }
    return joinPath(folder, first ? first->name : name);
}

std::vector<std::string> listSubfolders(const std::string &folder)
{
    // kindOf follows links, so a link to a folder is listed as one.
    return sortedNames(folder, [](const FolderReader &reader, const dirent *entry) {
        return entry->d_name[0] != '.' && kindOf(reader, entry) == EntryKind::Folder;
    });
}

std::vector<std::pair<std::string, std::string>> pathEntries(const std::string &folder)
{
    std::vector<std::pair<std::string, std::string>> entries{{"/", "/"}};
    std::string path;
    // Starts behind the leading slash, so folder must be absolute; the first name of a relative
    // path would be lost. For "/a//b" the search at 3 finds the slash at 3, an empty name that is
    // skipped, and goes on at 4.
    std::size_t start = 1;
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start) {
            const std::string name = folder.substr(start, end - start);
            path += "/" + name;
            entries.emplace_back(name, path);
        }
        start = end + 1;
    }
    return entries;
}

bool folderHolds(const std::string &folder, const std::string &path)
{
    // A comparison of text alone: links and ".." are not resolved. The check for the slash keeps
    // "/a" from holding "/ab", and folder must not end in a slash unless it is the root.
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += '/';
    path += name;
    return path;
}

std::string currentDirectory()
{
    // With no buffer given, getcwd allocates one as long as the path needs, to be released with
    // free.
    char *cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        throw Error(ioErrorText(errno));
    std::string path(cwd);
    std::free(cwd);
    return path;
}

void changeDirectory(const std::string &path)
{
    // The current directory belongs to the whole process, so relative names used elsewhere change
    // their meaning too.
    if (::chdir(path.c_str()) != 0)
        throw Error(ioErrorTextFor(errno, path));
}

bool isFolder(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool existsAsNonFolder(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string resolveNoCase(const std::string &name, bool matchFolders)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && (matchFolders || !S_ISDIR(st.st_mode)))
        return name;
    const std::size_t slash = name.find_last_of('/');
    // The prefix keeps its slash, so that a match can simply be appended: "a/B.png" splits into
    // "a/" and "B.png".
    const std::string prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string_view base = std::string_view(name).substr(prefix.size());
    if (base.empty())
        return name;
    FolderReader reader(prefix.empty() ? std::string(".") : prefix);
    if (!reader.isOpen())
        return name;
    std::string best;
    bool found = false;
    while (const dirent *entry = reader.next()) {
        const std::string_view candidate(entry->d_name);
        if (!equalsNoCase(candidate, base) || isDotOrDotDot(entry->d_name))
            continue;
        const EntryKind kind = kindOf(reader, entry);
        // A case-free match must be a plain file, or a folder when matchFolders is set. This is
        // stricter than the exact match above, which also takes a FIFO or a device.
        if (kind == EntryKind::Folder ? !matchFolders : kind != EntryKind::File)
            continue;
        if (!found || candidate < best) {
            // candidate points into the entry, which the next read may overwrite, so the name is
            // copied.
            best = candidate;
            found = true;
        }
    }
    return found ? prefix + best : name;
}

std::vector<std::string> namesEqualNoCase(const std::string &folder, std::string_view name)
{
    std::vector<std::string> names;
    FolderReader reader(folder);
    if (!reader.isOpen())
        return names;
    while (const dirent *entry = reader.next())
        if (!isDotOrDotDot(entry->d_name) && equalsNoCase(entry->d_name, name))
            names.emplace_back(entry->d_name);
    return names;
}

NameIndex::NameIndex(const std::string &folder)
{
    FolderReader reader(folder);
    if (!reader.isOpen())
        return;
    while (const dirent *entry = reader.next())
        if (!isDotOrDotDot(entry->d_name) && kindOf(reader, entry) == EntryKind::File)
            owned.emplace_back(entry->d_name);
    // The views are taken only once owned is complete; growing it would move the strings and leave
    // earlier views dangling.
    names.assign(owned.begin(), owned.end());
    index();
}

// owned is declared before names and so is filled first; the views point into the member, not into
// the emptied parameter.
NameIndex::NameIndex(std::vector<std::string> listed) : owned(std::move(listed)), names(owned.begin(), owned.end())
{
    index();
}

NameIndex::NameIndex(std::vector<std::string_view> listed) : names(std::move(listed))
{
    index();
}

void NameIndex::index()
{
    byFolded = FoldedMap<Alike>(names.size());
    for (std::uint32_t k = 0; k < names.size(); ++k) {
        // The pointer into the table is used up before the next emplace, which could move the
        // values.
        const auto [alike, isNew] = byFolded.emplace(names[k], Alike{k, k});
        if (isNew)
            continue;
        // The key's first name joins sharing when its second one turns up, and only then. For
        // "a.png", "A.png", "A.PNG" the least goes from 0 to 1 to 2, and all three names end in
        // sharing.
        if (!alike->several)
            sharing.push_back(names[alike->first]);
        alike->several = true;
        if (names[k] < names[alike->least])
            alike->least = k;
        sharing.push_back(names[k]);
    }
    // resolve searches sharing by halves and needs it sorted.
    std::sort(sharing.begin(), sharing.end());
}

std::string NameIndex::resolve(const std::string &name) const
{
    const Alike *alike = byFolded.find(name);
    if (!alike || names[alike->least] == name)
        return name;
    // A name that is itself in the folder stands for itself even if it is not the least of its
    // key. When the key has one name, the search is not needed: the test above has already ruled
    // out equality.
    if (alike->several && std::binary_search(sharing.begin(), sharing.end(), std::string_view(name)))
        return name;
    return std::string(names[alike->least]);
}

} // namespace pictavo
