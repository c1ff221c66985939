/*
 * Checks the folder layer: matching names against masks, the listing order, reading folders, path
 * helpers, and finding a file whose name differs only in letter case. The string functions are
 * tested on literals; the rest runs in the folder of test::TempFolder, which relative names and
 * path() both reach. Three ways of resolving a name, resolveNoCase on the disk, a NameIndex, and a
 * ListedSideFiles filled by listPictures, run over one set of cases so that they have to agree. A
 * ListedSideFiles is given its wanted names first, then passed to listPictures, and only then
 * asked.
 */
#include "imaging/kinds.h"
#include "platform/folder.h"

#include "platform/Error.h"
#include "support/error_of.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(PictureMaskTest, JoinsTheSixPatternsInOrder)
{
    // The whole string is compared, so the order counts too: the longer mask is the default one
    // with six more patterns appended.
    EXPECT_EQ(pictureMask(), "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf");
    EXPECT_EQ(pictureMask(true), "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.gif;*.webp;*.avif;*.heic;*.heif");
}

struct MaskCase {
    // Becomes the end of the test's name, so it must be unique within the list and made of
    // letters, digits or underscores.
    const char *name;
    std::string file;
    std::string mask;
    bool matches;
};

class MatchesMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MatchesMaskTest, MatchesExtensionWithoutRegardToCase)
{
    EXPECT_EQ(matchesMask(GetParam().file, GetParam().mask), GetParam().matches);
}

// A pattern is compared with the end of the name: "a.b.jpg" matches, "a.jpg.txt" and "x.jpgx" do
// not. In the non-ASCII case the two letters differ in their last byte, 89 against A9, and folding
// A to Z leaves both as they are. Blanks around a pattern are dropped, while an empty mask and a
// bare "*" match nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, MatchesMaskTest,
    testing::Values(MaskCase{"Jpg", "a.jpg", pictureMask(), true}, MaskCase{"UpperJpg", "a.JPG", pictureMask(), true},
                    MaskCase{"Jpeg", "b.JpEg", pictureMask(), true}, MaskCase{"Bmp", "c.bmp", pictureMask(), true},
                    MaskCase{"Ico", "d.ICO", pictureMask(), true}, MaskCase{"Emf", "e.emf", pictureMask(), true},
                    MaskCase{"Wmf", "f.Wmf", pictureMask(), true}, MaskCase{"Txt", "c.txt", pictureMask(), false},
                    MaskCase{"LongerExtension", "x.jpgx", pictureMask(), false},
                    MaskCase{"NoDot", "xjpg", pictureMask(), false}, MaskCase{"ExtensionInMiddle", "a.jpg.txt", pictureMask(), false},
                    MaskCase{"TwoDots", "a.b.jpg", pictureMask(), true},
                    MaskCase{"NonAsciiFoldNotDone", "a.JP\xC3\x89", "*.jp\xC3\xA9", false},
                    MaskCase{"BlanksAroundPatterns", "a.png", " *.gif ; *.png ", true},
                    MaskCase{"EmptyMask", "a.jpg", "", false}, MaskCase{"StarOnlyNotAPattern", "a.jpg", "*", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ListingLessTest, FoldsToUpperThenOrdersTiesByBytes)
{
    // '_' lies between 'Z' and 'a': folded to upper case, "_x" sorts after "b".
    Names names = {"b.jpg", "_x.jpg", "a.jpg", "A.jpg", "a.JPG", "ab.jpg", "a", "Z.jpg", "\xC3\xA9.jpg", "1.jpg"};
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) { return listingLess(a, b); });
    // "A.jpg", "a.JPG" and "a.jpg" all fold to "A.JPG", so their own bytes decide: 'A' (41 hex)
    // comes before 'a' (61), then 'J' (4A) before 'j' (6A). The accented name begins with byte C3
    // and comes last, which holds only if bytes are compared as unsigned.
    EXPECT_EQ(names, (Names{"1.jpg", "a", "A.jpg", "a.JPG", "a.jpg", "ab.jpg", "b.jpg", "Z.jpg", "_x.jpg", "\xC3\xA9.jpg"}));
    // std::sort needs a strict order: a name must not be less than itself, even after the tie
    // rule.
    EXPECT_FALSE(listingLess("a.jpg", "a.jpg"));
}

using FolderTest = test::TempFolder;

TEST_F(FolderTest, ListsMatchingPlainFilesInListingOrder)
{
    for (const char *name : {"a.JPG", "b.jpeg", "c.txt"})
        writeFile(name, "x");
    // Lack of write permission must not keep a file out of the listing.
    makeReadOnly("b.jpeg");
    EXPECT_EQ(listPictures("."), (Names{"a.JPG", "b.jpeg"}));
}

TEST_F(FolderTest, ListingLeavesOutHiddenFilesFoldersAndBrokenLinks)
{
    for (const char *name : {"z.wmf", "Y.EMF", "x.ico", "w.bmp", "v.jpeg", "u.jpg", ".hidden.jpg", ".jpg", "notes.txt"})
        writeFile(name, "x");
    // The extension alone is not enough: this folder matches the mask and still has to be left
    // out, also when it is reached through a link.
    fs::create_directory("folder.jpg");
    fs::create_symlink("u.jpg", "link-to-file.jpg");
    fs::create_symlink("folder.jpg", "link-to-folder.jpg");
    fs::create_symlink("missing.jpg", "dangling.jpg");
    // Links are followed here, so the one to a file stays under its own name. ".jpg" counts as
    // hidden because of its leading dot, although it ends like a picture.
    EXPECT_EQ(listPictures(path()), (Names{"link-to-file.jpg", "u.jpg", "v.jpeg", "w.bmp", "x.ico", "Y.EMF", "z.wmf"}));
    EXPECT_EQ(listFolder(".", "*.txt"), Names{"notes.txt"});
}

// Through a folder's descriptor no link is followed: only plain files themselves are listed.
TEST_F(FolderTest, ListingInAnOpenFolderLeavesOutEveryLink)
{
    for (const char *name : {"u.jpg", ".hidden.jpg", "notes.txt"})
        writeFile(name, "x");
    fs::create_directory("folder.jpg");
    fs::create_symlink("u.jpg", "link-to-file.jpg");
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(listFolderIn(folder, "*.jpg"), Names{"u.jpg"});
    // Reading a folder moves the position kept in its descriptor, so a second listing would come
    // back empty unless the reading starts over. The descriptor also stays open across both calls;
    // the caller closes it.
    EXPECT_EQ(listFolderIn(folder, "*.jpg"), Names{"u.jpg"}) << "read from its start again";
    ::close(folder);
}

TEST_F(FolderTest, ListsVideosBesideThePicturesOnlyWithTheOption)
{
    for (const char *name : {"IMG_0412.MOV", "IMG_0412.JPG", "b.mp4", "c.M4V", "d.webm", "e.mkv", "f.avi", "g.png"})
        writeFile(name, "x");
    EXPECT_EQ(listPictures("."), (Names{"IMG_0412.JPG"}));
    // The second argument adds the newer picture kinds (g.png below), the third the videos. The
    // .mkv and .avi files stay out under every combination tried here. "IMG_0412.JPG" precedes its
    // video because 'J' comes before 'M'.
    EXPECT_EQ(listPictures(".", false, true), (Names{"b.mp4", "c.M4V", "d.webm", "IMG_0412.JPG", "IMG_0412.MOV"}));
    EXPECT_EQ(listPictures(".", true, true),
              (Names{"b.mp4", "c.M4V", "d.webm", "g.png", "IMG_0412.JPG", "IMG_0412.MOV"}));
}

TEST_F(FolderTest, ListingSortsCaseTiesByBytes)
{
    for (const char *name : {"img_2.jpg", "IMG_1.JPG", "img_1.jpg", "Img_10.jpg", "_a.jpg", "B.jpg"})
        writeFile(name, "x");
    // Digits are compared as characters, not as numbers: "Img_10" comes before "img_2" because '1'
    // is less than '2', and after "img_1.jpg" because '.' is less than '0'.
    EXPECT_EQ(listPictures("."), (Names{"B.jpg", "IMG_1.JPG", "img_1.jpg", "Img_10.jpg", "img_2.jpg", "_a.jpg"}));
}

TEST_F(FolderTest, ListingAnUnreadableFolderThrowsTheFileLayerText)
{
    writeFile("plain.jpg", "x");
    const auto textOf = [](const auto &list) { return test::errorOf(list); };
    EXPECT_EQ(textOf([] { listPictures("missing"); }), "File not found");
    // The system reports ENOENT for a missing folder and for a missing parent alike, yet the two
    // texts differ: only a missing last part counts as not found.
    EXPECT_EQ(textOf([] { listPictures("missing/deeper"); }), "Invalid filename");
    EXPECT_EQ(textOf([] { listPictures("plain.jpg"); }), "Invalid filename");
    EXPECT_EQ(textOf([] { listSubfolders("missing"); }), "File not found");
}

TEST_F(FolderTest, SubfoldersAreVisibleFoldersAndLinksToThem)
{
    for (const char *name : {"b", "A", ".git", "c"})
        fs::create_directory(name);
    writeFile("file", "x");
    fs::create_symlink("b", "linked");
    // A link to a folder is listed under the link's name. The plain file and the dot folder are
    // left out, and 'A' and "b" show the same folded order as in file listings.
    EXPECT_EQ(listSubfolders("."), (Names{"A", "b", "c", "linked"}));
}

TEST(JoinPathTest, PutsOneSeparatorEvenAtTheRoot)
{
    EXPECT_EQ(joinPath("/home/pics", "@.VQD"), "/home/pics/@.VQD");
    // The separator is added although the root already ends in one; Linux takes the doubled slash
    // at the start as a single one.
    EXPECT_EQ(joinPath("/", "PictavoDir.INI"), "//PictavoDir.INI");
}

TEST(PathEntriesTest, ListsEveryFolderFromTheRootDown)
{
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Each entry pairs the name to show with the full path down to that folder; the root has "/"
    // for both.
    EXPECT_EQ(pathEntries("/"), (Entries{{"/", "/"}}));
    EXPECT_EQ(pathEntries("/home/pics"), (Entries{{"/", "/"}, {"home", "/home"}, {"pics", "/home/pics"}}));
    // Doubled and trailing slashes add no entry.
    EXPECT_EQ(pathEntries("//a//b c/"), (Entries{{"/", "/"}, {"a", "/a"}, {"b c", "/a/b c"}}));
}

TEST(FolderHoldsTest, HoldsItselfAndWhatLiesBelowOnly)
{
    // The root already ends in a slash, so looking for one more slash after it would wrongly
    // refuse everything below.
    EXPECT_TRUE(folderHolds("/", "/anything"));
    EXPECT_TRUE(folderHolds("/media/usb", "/media/usb"));
    EXPECT_TRUE(folderHolds("/media/usb", "/media/usb/pics"));
    // A common beginning is not enough: after "/media/usb" the longer path must go on with a
    // slash, and here it goes on with '2'.
    EXPECT_FALSE(folderHolds("/media/usb", "/media/usb2"));
    EXPECT_FALSE(folderHolds("/media/usb", "/media"));
    EXPECT_FALSE(folderHolds("/media/usb", "/home"));
}

TEST_F(FolderTest, CurrentDirectoryFollowsChangeDirectory)
{
    fs::create_directory("sub");
    changeDirectory("sub");
    // Compared in canonical form, since the temporary folder may itself be reached through a link
    // while the current directory is reported as its real path.
    EXPECT_EQ(currentDirectory(), fs::canonical(path("sub")).string());
    changeDirectory("/");
    EXPECT_EQ(currentDirectory(), "/");
    // Goes back to the temporary folder, because the relative names below are looked up from the
    // current directory.
    changeDirectory(path());
    EXPECT_EQ(currentDirectory(), fs::canonical(path()).string());

    writeFile("plain", "x");
    EXPECT_THROW(changeDirectory("missing"), Error);
    EXPECT_EQ(test::errorOf([] { changeDirectory("plain"); }), "Invalid filename");
}

TEST_F(FolderTest, IsFolderAndExistsAsNonFolder)
{
    fs::create_directory("sub");
    writeFile("file", "x");
    fs::create_symlink("file", "link");
    fs::create_symlink("missing", "dangling");
    // Opening a fifo for reading can block until a writer comes, so the check below has to go by
    // the entry's type and not by opening it.
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    EXPECT_TRUE(isFolder("sub"));
    EXPECT_FALSE(isFolder("file"));
    EXPECT_FALSE(isFolder(""));
    for (const char *name : {"file", "link", "fifo", "/dev/null"})
        EXPECT_TRUE(existsAsNonFolder(name)) << name;
    // A link that leads nowhere counts as absent, whereas the link to a file above counts as the
    // file.
    for (const char *name : {"sub", "missing", "dangling"})
        EXPECT_FALSE(existsAsNonFolder(name)) << name;
}

struct ResolveCase {
    const char *name;
    std::string query;
    // Equals the query when nothing matches, since an unresolved name comes back unchanged.
    std::string found;
};

// A folder holding three names that equal "img.jpg" once folded, a folder and a file that
// equal "pics" once folded, and one more file.
class ResolveTest : public test::TempFolder, public testing::WithParamInterface<ResolveCase> {
protected:
    void SetUp() override
    {
        // Must come first: it prepares the temporary folder in which the files below are made.
        test::TempFolder::SetUp();
        for (const char *name : {"img.jpg", "Img.Jpg", "IMG.JPG", "pics.txt", "Email.inc", "Pics.txt"})
            writeFile(name, "x");
        fs::create_directory("PICS");
        // Differs from the files "pics.txt" and "Pics.txt" only in case, so these tests need a
        // file system that tells case apart.
        fs::create_directory("pics.TXT");
        fs::create_directory("Sub");
        writeFile("Sub/Photo.JPG", "x");
    }
};

TEST_P(ResolveTest, ResolveNoCaseFindsExactThenFirstFoldedName)
{
    EXPECT_EQ(resolveNoCase(GetParam().query), GetParam().found);
}

TEST_P(ResolveTest, NameIndexAgreesWithResolveNoCase)
{
    const std::string &query = GetParam().query;
    const std::size_t slash = query.find('/');
    // The index knows plain names only, so the folder part is split off and put back afterwards:
    // "Sub/photo.jpg" gives "Sub/" and "photo.jpg", and a query without a slash gives an empty
    // prefix and the folder ".".
    const std::string prefix = slash == std::string::npos ? "" : query.substr(0, slash + 1);
    const std::string folder = prefix.empty() ? "." : prefix;
    const NameIndex index(folder);
    EXPECT_EQ(prefix + index.resolve(query.substr(prefix.size())), GetParam().found);
    // An index of the folder's listing resolves the same way.
    if (isFolder(folder)) {
        // Only done for a folder that is there, as listing a missing one throws, while an index
        // built from a missing path is just empty.
        const NameIndex listed(listFolder(folder, "*.jpg;*.txt;*.inc"));
        EXPECT_EQ(prefix + listed.resolve(query.substr(prefix.size())), GetParam().found);
    }
}

// The reading that lists the pictures finds a wanted name as resolveNoCase would then.
TEST_P(ResolveTest, ListedSideFilesAgreeWithResolveNoCase)
{
    const std::string &query = GetParam().query;
    const std::size_t slash = query.find('/');
    const std::string folder = slash == std::string::npos ? path() : path(query.substr(0, slash));
    if (!isFolder(folder))
        return; // no folder to read: nothing is listed
    const std::string name = query.substr(slash == std::string::npos ? 0 : slash + 1);
    // Only names given here are looked for during the reading, so they must be known before
    // listPictures runs.
    ListedSideFiles side(folder, {name});
    listPictures(folder, side);
    EXPECT_EQ(side.resolve(joinPath(folder, name)), resolveNoCase(joinPath(folder, name)));
    // Checked against the fixed answer as well, so that two equally wrong results cannot pass.
    EXPECT_EQ(side.resolve(joinPath(folder, name)), path(GetParam().found));
}

// "iMG.jpg" has no exact match, and of the three candidates "IMG.JPG" is first in byte order
// because 'M' comes before 'm'. "pics.TXT" names a folder exactly, so the files are tried instead,
// and "Pics.txt" wins over "pics.txt".
INSTANTIATE_TEST_SUITE_P(
    Names, ResolveTest,
    testing::Values(ResolveCase{"ExactPreferred", "img.jpg", "img.jpg"},
                    ResolveCase{"ExactPreferredMixed", "Img.Jpg", "Img.Jpg"},
                    ResolveCase{"FirstInByteOrder", "iMG.jpg", "IMG.JPG"},
                    ResolveCase{"SingleCandidate", "EMAIL.INC", "Email.inc"},
                    ResolveCase{"FoldersNotMatched", "pics", "pics"},
                    ResolveCase{"ExactFolderPassedOverForFile", "pics.TXT", "Pics.txt"},
                    ResolveCase{"Missing", "none.jpg", "none.jpg"},
                    ResolveCase{"NonAsciiNotFolded", "\xC3\x89mail.inc", "\xC3\x89mail.inc"},
                    ResolveCase{"InSubfolder", "Sub/photo.jpg", "Sub/Photo.JPG"},
                    ResolveCase{"MissingSubfolder", "sub/photo.jpg", "sub/photo.jpg"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderTest, ResolveNoCaseMatchesFoldersWhenAsked)
{
    fs::create_directory("Album");
    writeFile("ALBUM", "x");
    EXPECT_EQ(resolveNoCase("album"), "ALBUM");
    // Folder and file are both candidates now; "ALBUM" still wins, since 'L' comes before 'l'.
    EXPECT_EQ(resolveNoCase("album", true), "ALBUM");
    // With folders allowed, the exact name is taken at once, although the file comes first in byte
    // order.
    EXPECT_EQ(resolveNoCase("Album", true), "Album");
    EXPECT_EQ(resolveNoCase(path("aLBUM"), true), path("ALBUM"));
}

// Entries that are there but are no plain files count for the exact name only; a link that
// leads nowhere does not count at all. Names not wanted are left to the caller.
TEST_F(FolderTest, ListedSideFilesSeeWhatResolveNoCaseSees)
{
    // Asked for as "Cat.vqd" the fifo is the exact name; asked for as "cat.vqd" it is no candidate
    // and the plain "CAT.VQD" is found.
    ASSERT_EQ(::mkfifo("Cat.vqd", 0644), 0);
    writeFile("CAT.VQD", "x");
    fs::create_symlink("missing", "Mail.inc");
    writeFile("MAIL.INC", "x");
    fs::create_symlink("MAIL.INC", "mail.INC");
    fs::create_directory("Dir.inc");
    // "dir.inc" is wanted but asked for below as "Dir.inc" and "DIR.INC": wanted names are
    // compared folded, so one spelling covers them all.
    ListedSideFiles side(path(), {"Cat.vqd", "Mail.inc", "dir.inc"});
    listPictures(path(), side);
    for (const char *name : {"Cat.vqd", "cat.vqd", "Mail.inc", "mail.inc", "Dir.inc", "DIR.INC"})
        EXPECT_EQ(side.resolve(path(name)), resolveNoCase(path(name))) << name;
    // An empty result means that the listing cannot tell, which differs from the unchanged name
    // returned for a wanted file that is absent. The next check gets the same answer for a wanted
    // name in another folder.
    EXPECT_EQ(side.resolve(path("Other.inc")), std::nullopt);
    EXPECT_EQ(side.resolve(path("Sub") + "/Cat.vqd"), std::nullopt);
}

TEST_F(FolderTest, NameIndexOfMissingFolderLeavesNamesUnchanged)
{
    // Building the index does not throw here, unlike listPictures on the same path.
    const NameIndex index("missing");
    EXPECT_EQ(index.resolve("a.jpg"), "a.jpg");
}

} // namespace
} // namespace pictavo
