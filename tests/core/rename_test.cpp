/*
 * Renames a picture in a prepared folder and checks both the returned error number and what is on
 * disk afterwards. Each case sets up files, subfolders and write permission, then renames the
 * first file; a refusal must leave the files as they were.
 */
#include "core/Common.h"
#include "platform/folder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace pictavo {
namespace {

struct RenameCase {
    const char *name;
    std::vector<std::string> files; // the first is renamed
    std::vector<std::string> folders;
    bool readOnlyFolder;
    std::string newName;
    // The value renamePicture returns: 0 for success, otherwise an errno code.
    int err;
};

class RenamePictureTest : public test::TempFolder, public testing::WithParamInterface<RenameCase> {};

TEST_P(RenamePictureTest, RefusesNamesTakenOnceFoldedAndReadOnlyFolders)
{
    const RenameCase &c = GetParam();
    std::filesystem::create_directory("pics");
    const std::string folder = path("pics");
    // Each file holds its own name as content, so reading it back tells which file it was.
    for (const std::string &file : c.files)
        writeFile(joinPath(folder, file), file);
    for (const std::string &sub : c.folders)
        std::filesystem::create_directory(joinPath(folder, sub));
    // Comes last, since the files and subfolders could not be created in a read-only folder.
    if (c.readOnlyFolder)
        makeReadOnly(folder);

    const std::string &old = c.files.front();
    EXPECT_EQ(renamePicture(joinPath(folder, old), joinPath(folder, c.newName)), c.err);
    if (c.err == 0) {
        EXPECT_EQ(readFile(joinPath(folder, c.newName)), old);
        EXPECT_FALSE(exists(joinPath(folder, old)));
    } else {
        // Includes the file that holds the wanted name: a plain POSIX rename would silently
        // replace it.
        for (const std::string &file : c.files)
            EXPECT_EQ(readFile(joinPath(folder, file)), file) << file;
    }
}

// A taken name is reported before missing write permission, so the last case gives EEXIST and not
// EACCES.
INSTANTIATE_TEST_SUITE_P(
    , RenamePictureTest,
    testing::Values(
        RenameCase{"FreeName", {"beach.jpg", "x.jpg"}, {}, false, "Sunset.JPG", 0},
        RenameCase{"ExistingName", {"beach.jpg", "Sunset.JPG"}, {}, false, "Sunset.JPG", EEXIST},
        RenameCase{"ExistingNameInOtherCase", {"beach.jpg", "Sunset.JPG"}, {}, false, "sunset.jpg", EEXIST},
        RenameCase{"FolderNamedSoInOtherCase", {"beach.jpg"}, {"SUNSET.JPG"}, false, "sunset.jpg", EEXIST},
        RenameCase{"OnlyAToZAreFolded", {"beach.jpg", "\xC3\x89t\xC3\xA9.jpg"}, {}, false, "\xC3\xA9t\xC3\xA9.jpg", 0},
        // Read-only means no write bit for every user, root included.
        RenameCase{"ReadOnlyFolder", {"beach.jpg"}, {}, true, "Sunset.JPG", EACCES},
        RenameCase{"ReadOnlyFolderAndExistingName", {"beach.jpg", "Sunset.JPG"}, {}, true, "SUNSET.jpg", EEXIST}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pictavo
