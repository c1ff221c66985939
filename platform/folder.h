#pragma once

// Folders: the picture listing, finding names without regard to case, paths.

#include "platform/foldedmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pictavo {

// Whether name matches one of the semicolon-separated "*.ext" patterns of mask, without
// regard to the case of A to Z.
bool matchesMask(std::string_view name, std::string_view mask);

// The listing order: names compared with A-Z folded to upper case, byte by byte; names equal
// that way are ordered by their bytes.
bool listingLess(std::string_view a, std::string_view b);

// The plain, non-hidden files of folder that match mask, sorted in the listing order.
// Throws Error with the file layer's text when the folder cannot be read.
std::vector<std::string> listFolder(const std::string &folder, std::string_view mask);
// The same for the folder open as folder (a descriptor), where a link is never followed:
// only entries that are plain files themselves are listed.
std::vector<std::string> listFolderIn(int folder, std::string_view mask);

// What one reading of a folder saw of the entries whose names equal one of a few wanted names
// once A to Z are folded: enough to find those names as resolveNoCase does at the time of the
// reading, without reading the folder again.
class ListedSideFiles {
public:
    ListedSideFiles(std::string folder, std::vector<std::string> wanted);
    // As resolveNoCase(path) at the time of the reading, for a path that is the folder's
    // joined with a wanted name; none for any other path.
    std::optional<std::string> resolve(const std::string &path) const;

    // For the reading: whether an entry of this name is looked at, and what it is.
    bool wants(std::string_view name) const;
    void add(std::string name, bool plainFile);

private:
    struct Entry {
        std::string name;
        bool plainFile;
    };
    std::string folder;
    std::vector<std::string> wanted;
    std::vector<Entry> entries;
};

// listFolder, and in the same reading the entries side wants.
std::vector<std::string> listFolder(const std::string &folder, std::string_view mask, ListedSideFiles &side);

// The subfolders of folder that are not hidden, in the listing order.
std::vector<std::string> listSubfolders(const std::string &folder);

// The folders from "/" down to folder, each as (its own name, its path): "/a/b" gives
// ("/", "/"), ("a", "/a"), ("b", "/a/b"); empty names (doubled slashes) are passed over.
std::vector<std::pair<std::string, std::string>> pathEntries(const std::string &folder);

// Whether path is folder or lies inside it; the root "/" holds every path.
bool folderHolds(const std::string &folder, const std::string &path);

// folder + "/" + name; the root "/" gives "//name", which names the same file.
std::string joinPath(std::string_view folder, std::string_view name);

std::string currentDirectory();
// Makes path the current directory. Throws Error with the file layer's text.
void changeDirectory(const std::string &path);
bool isFolder(const std::string &path);
// Whether path names something other than a folder once links are followed: a plain file,
// but also a FIFO or a device, which are there yet cannot be read as files.
bool existsAsNonFolder(const std::string &path);

// The name under which name (relative to the current directory, or a path) is found: name
// itself when such an entry exists, else the first entry in byte order of its folder that
// equals it once A to Z are folded, else name unchanged. matchFolders says whether a folder
// may be the match (by default only non-folders are).
std::string resolveNoCase(const std::string &name, bool matchFolders = false);

// The names in folder, of entries of any kind, that equal name once A to Z are folded (name
// itself among them when it is there); none when the folder cannot be read.
std::vector<std::string> namesEqualNoCase(const std::string &folder, std::string_view name);

// One reading of a folder's names, for resolving many names without regard to case.
class NameIndex {
public:
    // The folder's files (not its folders), read once.
    explicit NameIndex(const std::string &folder);
    // Names already read: a fresh listing of a folder holds every file that a name of it
    // can resolve to, since the folded twin of a listed name matches the same mask.
    explicit NameIndex(std::vector<std::string> listed);
    // The same over names the caller keeps, unchanged, for as long as the index is used.
    explicit NameIndex(std::vector<std::string_view> listed);
    NameIndex(const NameIndex &) = delete;
    NameIndex &operator=(const NameIndex &) = delete;
    // As resolveNoCase for a bare name in that folder, from the one reading.
    std::string resolve(const std::string &name) const;

private:
    // The names of one key, by their place in names: the first put in, the first in byte
    // order, and whether there are others.
    struct Alike {
        std::uint32_t first;
        std::uint32_t least;
        bool several = false;
    };
    void index();

    std::vector<std::string> owned;
    std::vector<std::string_view> names;
    FoldedMap<Alike> byFolded;
    // Every name whose key has several, sorted.
    std::vector<std::string_view> sharing;
};

} // namespace pictavo
