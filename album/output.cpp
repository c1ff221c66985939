// The picture folder of a request and the writer of the album's files.

#include "album/output.h"

#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"

#include <utility>

namespace pictavo {

AlbumFolder::AlbumFolder(std::string path, const ListedSideFiles *listed) : folder(std::move(path)), listed(listed) {}

std::string AlbumFolder::pathOf(const std::string &name) const
{
    std::string path = joinPath(folder, name);
    if (listed)
        if (std::optional<std::string> found = listed->resolve(path))
            return std::move(*found);
    return resolveNoCase(path);
}

std::string AlbumFolder::existingFile(const std::string &name) const
{
    std::string found = pathOf(name);
    if (!existsAsNonFolder(found))
        found.clear();
    return found;
}

AlbumFile::AlbumFile(const AlbumFolder &folder, std::string name) : name(std::move(name))
{
    // The album's files are made anew by every request, so they are replaced without the
    // wait for the disk; one that already holds these bytes is left as it is.
    if (replacement.begin(folder.pathOf(this->name), {.sync = false, .skipIfSame = true}) != 0)
        fail();
}

void AlbumFile::write(std::string_view bytes)
{
    if (replacement.write(bytes) != 0)
        fail();
}

void AlbumFile::commit()
{
    if (replacement.commit() != 0)
        fail();
}

void AlbumFile::fail() const
{
    throw Error("Cannot create file " + name);
}

void writeAlbumFile(const AlbumFolder &folder, const std::string &name, std::string_view bytes)
{
    AlbumFile file(folder, name);
    file.write(bytes);
    file.commit();
}

} // namespace pictavo
