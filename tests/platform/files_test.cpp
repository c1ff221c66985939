#include "platform/files.h"

#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/special_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

struct SplitCase {
    const char *name;
    std::string text;
    LineList lines;
};

class SplitLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, SplitsAtEveryKindOfBreak)
{
    EXPECT_EQ(splitLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLinesTest,
    testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"NoBreak", "a", {"a"}},
                    SplitCase{"BreakAtEndAddsNoLine", "a\r\n", {"a"}},
                    SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}}, SplitCase{"Lf", "a\nb", {"a", "b"}},
                    SplitCase{"Cr", "a\rb", {"a", "b"}},
                    SplitCase{"EmptyLinesKept", "a\r\n\r\n\nb\n\n", {"a", "", "", "b", ""}},
                    SplitCase{"LfCrIsTwoBreaks", "\n\r", {"", ""}},
                    SplitCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}},
                    SplitCase{"OnlyBreak", "\r\n", {""}},
                    SplitCase{"ZeroByteEndsText", std::string("a\nb\0c\nd", 7), {"a", "b"}},
                    SplitCase{"BytesUnchanged", "\xEF\xBB\xBFx\xFF\t \x01\n", {"\xEF\xBB\xBFx\xFF\t \x01"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LineListTest, JoinPutsCrLfAfterEveryLine)
{
    EXPECT_EQ(joinLines({}), "");
    EXPECT_EQ(joinLines({""}), "\r\n");
    EXPECT_EQ(joinLines({"a", "", "b\xFF"}), "a\r\n\r\nb\xFF\r\n");
}

struct ErrnoCase {
    const char *name;
    int err;
    std::string text;
};

class IoErrorTextTest : public testing::TestWithParam<ErrnoCase> {};

TEST_P(IoErrorTextTest, MapsErrno)
{
    EXPECT_EQ(ioErrorText(GetParam().err), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Errnos, IoErrorTextTest,
    testing::Values(ErrnoCase{"ENOENT", ENOENT, "File not found"}, ErrnoCase{"ENOTDIR", ENOTDIR, "Invalid filename"},
                    ErrnoCase{"EMFILE", EMFILE, "Too many open files"}, ErrnoCase{"ENFILE", ENFILE, "Too many open files"},
                    ErrnoCase{"EACCES", EACCES, "File access denied"}, ErrnoCase{"EPERM", EPERM, "File access denied"},
                    ErrnoCase{"EROFS", EROFS, "File access denied"}, ErrnoCase{"ENOSPC", ENOSPC, "Disk full"},
                    ErrnoCase{"EDQUOT", EDQUOT, "Disk full"}, ErrnoCase{"EIO", EIO, "I/O error 5"},
                    ErrnoCase{"EISDIR", EISDIR, "I/O error 21"}),
    [](const auto &info) { return std::string(info.param.name); });

using FilesTest = test::TempFolder;

// The names in the current folder, hidden ones included.
std::vector<std::string> entries()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t permissionBits(const std::string &name)
{
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST_F(FilesTest, IoErrorTextForTellsMissingFileFromMissingFolder)
{
    writeFile("plain.txt", "x");
    std::string bytes;
    const auto textFor = [&](const std::string &path) { return ioErrorTextFor(readWholeFile(path, bytes), path); };
    EXPECT_EQ(textFor("missing.txt"), "File not found");
    EXPECT_EQ(textFor(path("missing.txt")), "File not found");
    EXPECT_EQ(textFor("nofolder/missing.txt"), "Invalid filename");
    EXPECT_EQ(textFor("plain.txt/missing.txt"), "Invalid filename");
    EXPECT_EQ(ioErrorTextFor(EACCES, "nofolder/x"), "File access denied");
}

TEST_F(FilesTest, LineListsRoundTripByteForByte)
{
    const LineList lines = {"<Html>", "", "caf\xC3\xA9 \xE9\xFF", " \t trailing blanks \t"};
    writeLines("page.html", lines);
    EXPECT_EQ(readFile("page.html"), "<Html>\r\n\r\ncaf\xC3\xA9 \xE9\xFF\r\n \t trailing blanks \t\r\n");
    EXPECT_EQ(readLines("page.html"), lines);

    writeLines("page.html", {});
    EXPECT_TRUE(exists("page.html"));
    EXPECT_EQ(readFile("page.html"), "");
    EXPECT_EQ(readLines("page.html"), LineList{});
}

TEST_F(FilesTest, ReadLinesFindsNameWithoutRegardToCase)
{
    writeFile("EMAIL.INC", "<a>\nmail\r");
    EXPECT_EQ(readLines("Email.inc"), (LineList{"<a>", "mail"}));
}

TEST_F(FilesTest, ReadLinesFailureNamesTheFileAsGiven)
{
    fs::create_directory("Email.inc");
    makeSpecialFile(test::SpecialFile::Fifo, "fifo.src");
    makeSpecialFile(test::SpecialFile::EndlessDevice, "zero.src");
    const test::HangGuard guard;
    for (const std::string name : {"missing.src", "nofolder/x.src", "Email.inc", "fifo.src", "zero.src"}) {
        try {
            readLines(name);
            ADD_FAILURE() << name << " was read";
        } catch (const Error &e) {
            EXPECT_STREQ(e.what(), ("Cannot open file " + name).c_str());
        }
    }
}

TEST_F(FilesTest, WriteLinesReplacesTheFileThatDiffersOnlyInCase)
{
    writeFile("tn.inc", "old\r\n");
    writeLines("TN.INC", {"new"});
    EXPECT_EQ(entries(), std::vector<std::string>{"tn.inc"});
    EXPECT_EQ(readFile("tn.inc"), "new\r\n");
}

TEST_F(FilesTest, WriteLinesCannotCreateWhereAFolderStands)
{
    fs::create_directory("TN.INC");
    try {
        writeLines("TN.INC", {"x"});
        ADD_FAILURE() << "written over a folder";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "Cannot create file TN.INC");
    }
    EXPECT_TRUE(fs::is_directory("TN.INC"));
    EXPECT_EQ(entries(), std::vector<std::string>{"TN.INC"});
    EXPECT_EQ(replaceFile("TN.INC", "x"), EISDIR);
}

TEST_F(FilesTest, WriteLinesIntoMissingFolderFails)
{
    EXPECT_THROW(writeLines("nofolder/x.inc", {"x"}), Error);
    EXPECT_EQ(replaceFile("nofolder/x.inc", "x"), ENOENT);
    EXPECT_EQ(ioErrorTextFor(ENOENT, "nofolder/x.inc"), "Invalid filename");
}

TEST_F(FilesTest, ReadOnlyIsNoWriteBitForEveryUser)
{
    struct ModeCase {
        mode_t mode;
        bool readOnly;
    };
    writeFile("f", "x");
    for (const ModeCase c : {ModeCase{0444, true}, ModeCase{0400, true}, ModeCase{0000, true},
                             ModeCase{0644, false}, ModeCase{0200, false}, ModeCase{0002, false}}) {
        ASSERT_EQ(::chmod("f", c.mode), 0);
        EXPECT_EQ(isReadOnlyFile("f"), c.readOnly) << std::oct << c.mode;
    }
    EXPECT_FALSE(isReadOnlyFile("missing"));
}

TEST_F(FilesTest, ReadOnlyFileIsRefusedAndKept)
{
    // Clear write bits refuse the write for root as well, who could otherwise write anyway.
    writeFile("@.VQD", "old");
    makeReadOnly("@.VQD");
    EXPECT_EQ(replaceFile("@.VQD", "new"), EACCES);
    EXPECT_THROW(writeLines("@.vqd", {"new"}), Error);
    EXPECT_EQ(readFile("@.VQD"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"@.VQD"});
}

TEST_F(FilesTest, ReadOnlyFolderIsRefusedBeforeAnythingIsWritten)
{
    fs::create_directory("pics");
    writeFile("pics/a.inc", "old");
    makeReadOnly("pics");
    EXPECT_EQ(replaceFile("pics/a.inc", "new"), EACCES);
    EXPECT_EQ(replaceFile("pics/b.inc", "new"), EACCES);
    EXPECT_EQ(readFile("pics/a.inc"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator("pics"), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, FailedWriteLeavesOldFileWholeAndNoTemporaryFile)
{
    writeFile("Pics.INC", "old contents");
    // A file size limit makes the write fail part-way.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int err = replaceFile("Pics.INC", std::string(1000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(readFile("Pics.INC"), "old contents");
    EXPECT_EQ(entries(), std::vector<std::string>{"Pics.INC"});
}

TEST_F(FilesTest, ReplacementKeepsPermissionBits)
{
    writeFile("kept", "old");
    ASSERT_EQ(::chmod("kept", 0640), 0);
    ASSERT_EQ(replaceFile("kept", "new"), 0);
    EXPECT_EQ(readFile("kept"), "new");
    EXPECT_EQ(permissionBits("kept"), 0640u);

    const mode_t mask = ::umask(022);
    ASSERT_EQ(replaceFile("created", "x"), 0);
    ::umask(mask);
    EXPECT_EQ(permissionBits("created"), 0644u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"created", "kept"}));
}

TEST_F(FilesTest, ReplacementThroughLinkReplacesTheLinkedFile)
{
    writeFile("real.ini", "old");
    fs::create_symlink("real.ini", "link.ini");
    ASSERT_EQ(replaceFile("link.ini", "new"), 0);
    EXPECT_TRUE(fs::is_symlink("link.ini"));
    EXPECT_EQ(readFile("real.ini"), "new");
}

TEST_F(FilesTest, ReadWholeFileReadsPlainFilesOnlyAndReportsErrno)
{
    writeFile("data", std::string("a\0b", 3));
    fs::create_symlink("data", "link");
    fs::create_directory("folder");
    makeSpecialFile(test::SpecialFile::Fifo, "fifo");
    makeSpecialFile(test::SpecialFile::EndlessDevice, "zero");
    const test::HangGuard guard;
    for (const char *name : {"data", "link"}) {
        std::string bytes = "stale";
        EXPECT_EQ(readWholeFile(name, bytes), 0) << name;
        EXPECT_EQ(bytes, std::string("a\0b", 3)) << name;
    }
    const std::pair<const char *, int> failures[] = {
        {"missing", ENOENT}, {"folder", EISDIR}, {"fifo", NotPlainFile}, {"zero", NotPlainFile}};
    for (const auto &[name, err] : failures) {
        std::string bytes = "stale";
        EXPECT_EQ(readWholeFile(name, bytes), err) << name;
        EXPECT_EQ(bytes, "stale") << name;
    }
}

TEST_F(FilesTest, ReadWholeFileRefusesMoreThanTheLimit)
{
    writeFile("data", "abc");
    std::string bytes;
    EXPECT_EQ(readWholeFile("data", bytes, 2), EFBIG);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(readWholeFile("data", bytes, 3), 0);
    EXPECT_EQ(bytes, "abc");
    writeFile("empty", "");
    EXPECT_EQ(readWholeFile("empty", bytes, 0), 0);
    EXPECT_EQ(bytes, "");
}

TEST_F(FilesTest, PlainFileReadsAtOffsetsAndTrustsAKnownKind)
{
    writeFile("data", "0123456789");
    PlainFile file;
    ASSERT_EQ(file.open("data"), 0);
    EXPECT_EQ(file.size(), 10);
    char buffer[8] = {};
    EXPECT_EQ(file.pread(buffer, 4, 3), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file.pread(buffer, 8, 7), 3); // fewer only at the end
    EXPECT_EQ(std::string(buffer, 3), "789");

    // Told the kind, the open does not look: the size stays unknown, the bytes are the same.
    ASSERT_EQ(file.open("data", true), 0);
    EXPECT_EQ(file.size(), -1);
    std::string bytes;
    EXPECT_EQ(file.readAll(bytes), 0);
    EXPECT_EQ(bytes, "0123456789");
    EXPECT_EQ(file.close(), 0);
    EXPECT_FALSE(file.isOpen());
}

class RenameTest : public test::TempFolder,
                   public testing::WithParamInterface<std::pair<const char *, int (*)(const std::string &, const std::string &)>> {
protected:
    int rename(const std::string &from, const std::string &to) { return GetParam().second(from, to); }
};

TEST_P(RenameTest, NeverReplaces)
{
    writeFile("a.jpg", "A");
    writeFile("b.jpg", "B");
    EXPECT_EQ(rename("a.jpg", "b.jpg"), EEXIST);
    EXPECT_EQ(readFile("a.jpg"), "A");
    EXPECT_EQ(readFile("b.jpg"), "B");

    EXPECT_EQ(rename("a.jpg", "A.JPG"), 0);
    EXPECT_FALSE(exists("a.jpg"));
    EXPECT_EQ(readFile("A.JPG"), "A");

    EXPECT_EQ(rename("missing.jpg", "c.jpg"), ENOENT);
    EXPECT_EQ(rename("b.jpg", "nofolder/b.jpg"), ENOENT);
    EXPECT_EQ(rename("b.jpg", "b.jpg"), EEXIST);
    EXPECT_EQ(entries(), (std::vector<std::string>{"A.JPG", "b.jpg"}));
}

TEST_P(RenameTest, MovesFolders)
{
    fs::create_directory("old");
    fs::create_directory("taken");
    EXPECT_EQ(rename("old", "taken"), EEXIST);
    EXPECT_EQ(rename("old", "new"), 0);
    EXPECT_TRUE(fs::is_directory("new"));
    EXPECT_FALSE(exists("old"));
}

INSTANTIATE_TEST_SUITE_P(Ways, RenameTest,
                         testing::Values(std::make_pair("RenameNoReplace", &renameNoReplace),
                                         std::make_pair("RenameByLink", &renameByLink)),
                         [](const auto &info) { return std::string(info.param.first); });

} // namespace
} // namespace pictavo
