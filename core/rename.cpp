// The description editor's rename of a picture file.

#include "core/Common.h"

#include "platform/files.h"
#include "platform/folder.h"

#include <cerrno>

namespace pictavo {

int renamePicture(const std::string &oldPath, const std::string &newPath)
{
    const std::size_t slash = newPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0              ? std::string("/")
                                                         : newPath.substr(0, slash);
    const std::string newName = newPath.substr(slash + 1);
    const std::string oldName = oldPath.substr(oldPath.find_last_of('/') + 1);
    // A taken name is told before the folder's write bits, as the system's own rename does.
    for (const std::string &name : namesEqualNoCase(folder, newName))
        if (name != oldName)
            return EEXIST;
    if (isReadOnlyFile(folder)) // a folder, by the same rule as a file
        return EACCES;
    return renameNoReplace(oldPath, newPath);
}

} // namespace pictavo
