// The file layer: reads and writes, plain files, whole-file replacement and its leftovers,
// line lists, renaming, and the texts of errno.

#include "platform/files.h"

#include "platform/Error.h"
#include "support/error_of.h"
#include "support/TempFolder.h"
#include "support/fsync_log.h"
#include "support/unusual_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// While set, the next close of a descriptor open only for writing fails with EIO (the file
// is closed all the same), as a file system that writes at close may report; cleared then.
std::atomic<bool> &failNextWritingClose()
{
    static std::atomic<bool> failing{false};
    return failing;
}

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

// A CR with an LF right after it is one break; any other CR or LF is a break by itself. So
// "a\r\r\nb" breaks after the first CR and again after the CR LF, giving "a", "" and "b". A break
// ends a line rather than parting two, which is why "a\r\n" is one line and "\r\n" one empty line.
// The explicit length 7 keeps the zero byte and the bytes behind it in the string; built from the
// bare literal it would stop at the zero and test nothing.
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
    // Because the last line gets its break too, a list of one empty line ("\r\n") differs from an
    // empty list (""), and splitLines turns each back into what it was.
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
                    ErrnoCase{"EDQUOT", EDQUOT, "Disk full"}, ErrnoCase{"EFBIG", EFBIG, "File too large"},
                    ErrnoCase{"EIO", EIO, "I/O error 5"},
                    ErrnoCase{"EISDIR", EISDIR, "I/O error 21"}),
    [](const auto &info) { return std::string(info.param.name); });

using FilesTest = test::TempFolder;

// The names in the current folder, hidden ones included.
std::vector<std::string> entries()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives the names in no fixed order. Sorting by byte puts a leading '.'
    // before capitals and capitals before small letters, and the expected lists must be written in
    // that order.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t permissionBits(const std::string &name)
{
    // stat follows links, so for a link these are the bits of the file it leads to. The mask drops
    // the file type; a failed stat is reported and gives 0.
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// The one read and the one write every file access goes through: a read at an offset leaves
// the position alone, a read at the position moves it, the end reads as 0, and failures give
// their errno.
TEST_F(FilesTest, ReadSomeAndWriteAllReachTheFileAndReportFailures)
{
    const int fd = ::open("bytes", O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writeAll(fd, "0123456789"), 0);
    char buffer[16] = {};
    EXPECT_EQ(readSome(fd, buffer, 4, 3), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(readSome(fd, buffer, sizeof buffer, 10), 0);
    // The write left the position at 10 and the reads at an offset did not move it. From 8 only
    // two of the ten bytes remain, so a request for 16 gives 2, and the next one gives 0.
    ASSERT_EQ(::lseek(fd, 8, SEEK_SET), 8);
    EXPECT_EQ(readSome(fd, buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(readSome(fd, buffer, sizeof buffer), 0);
    ::close(fd);

    // The descriptor is closed by now, so both calls must fail. readSome returns -1 and leaves the
    // code in errno, cleared here so that an older value cannot pass for it; writeAll returns the
    // code itself.
    errno = 0;
    EXPECT_EQ(readSome(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(writeAll(fd, "x"), EBADF);
    EXPECT_EQ(writeAll(fd, ""), 0); // nothing to write: no write made
    // This device can be opened but answers every write with ENOSPC, a full disk without filling
    // one. Where it cannot be opened the check is skipped.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        EXPECT_EQ(writeAll(full, "x"), ENOSPC);
        ::close(full);
    }
}

// A read at an offset made whole: every byte asked for up to the end, the position left
// where it was, and a failure's errno.
TEST_F(FilesTest, ReadFullyReadsToCountOrTheEnd)
{
    std::string bytes(3 * 65536 + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    writeFile("bytes", bytes);
    const int fd = ::open("bytes", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    std::string buffer(bytes.size() + 100, '\0');
    EXPECT_EQ(readFully(fd, buffer.data(), 2 * 65536, 3), 2 * 65536);
    EXPECT_EQ(buffer.substr(0, 2 * 65536), bytes.substr(3, 2 * 65536));
    EXPECT_EQ(readFully(fd, buffer.data(), buffer.size(), 65536 + 1), static_cast<ssize_t>(bytes.size() - 65536 - 1));
    EXPECT_EQ(buffer.substr(0, bytes.size() - 65536 - 1), bytes.substr(65536 + 1));
    EXPECT_EQ(readFully(fd, buffer.data(), 10, static_cast<off_t>(bytes.size())), 0);
    EXPECT_EQ(readFully(fd, buffer.data(), 0, 0), 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
    ::close(fd);

    errno = 0;
    EXPECT_EQ(readFully(fd, buffer.data(), 4, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FilesTest, IoErrorTextForTellsMissingFileFromMissingFolder)
{
    writeFile("plain.txt", "x");
    std::string bytes;
    // The errno is the same ENOENT for a missing file and for a missing folder above it, so the
    // path has to be looked at to choose the text. For another code, as EACCES below, the missing
    // folder changes nothing.
    const auto textFor = [&](const std::string &path) { return ioErrorTextFor(readWholeFile(path, bytes), path); };
    EXPECT_EQ(textFor("missing.txt"), "File not found");
    EXPECT_EQ(textFor(path("missing.txt")), "File not found");
    EXPECT_EQ(textFor("nofolder/missing.txt"), "Invalid filename");
    EXPECT_EQ(textFor("plain.txt/missing.txt"), "Invalid filename");
    EXPECT_EQ(ioErrorTextFor(EACCES, "nofolder/x"), "File access denied");
}

TEST_F(FilesTest, LineListsRoundTripByteForByte)
{
    // The bytes E9 FF are not valid UTF-8, so they come through only if nothing converts the text,
    // and the last line only if nothing trims blanks.
    const LineList lines = {"<Html>", "", "caf\xC3\xA9 \xE9\xFF", " \t trailing blanks \t"};
    writeLines("page.html", lines);
    EXPECT_EQ(readFile("page.html"), "<Html>\r\n\r\ncaf\xC3\xA9 \xE9\xFF\r\n \t trailing blanks \t\r\n");
    EXPECT_EQ(readLines("page.html"), lines);

    // No lines make a file of no bytes rather than no file, and the lines written before must be
    // gone.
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
    // The guard has to stand before the loop: opening a FIFO that has no writer can block, and an
    // endless device never comes to its end.
    const test::HangGuard guard;
    // Five different causes, one message: a missing file, a missing folder, a folder under the
    // name, a FIFO and a device. The name appears as the caller wrote it.
    for (const std::string name : {"missing.src", "nofolder/x.src", "Email.inc", "fifo.src", "zero.src"})
        EXPECT_EQ(test::errorOf([&] { readLines(name); }), "Cannot open file " + name);
}

TEST_F(FilesTest, WriteLinesReplacesTheFileThatDiffersOnlyInCase)
{
    writeFile("tn.inc", "old\r\n");
    writeLines("TN.INC", {"new"});
    // On a file system that tells case apart a second file TN.INC could stand beside tn.inc. The
    // new bytes must go to the name that is already there, which keeps its spelling.
    EXPECT_EQ(entries(), std::vector<std::string>{"tn.inc"});
    EXPECT_EQ(readFile("tn.inc"), "new\r\n");
}

TEST_F(FilesTest, WriteLinesCannotCreateWhereAFolderStands)
{
    fs::create_directory("TN.INC");
    EXPECT_EQ(test::errorOf([] { writeLines("TN.INC", {"x"}); }), "Cannot create file TN.INC");
    EXPECT_TRUE(fs::is_directory("TN.INC"));
    EXPECT_EQ(entries(), std::vector<std::string>{"TN.INC"});
    // The same refusal through replaceFile, which returns the errno where writeLines throws a
    // message.
    EXPECT_EQ(replaceFile("TN.INC", "x"), EISDIR);
}

TEST_F(FilesTest, WriteLinesIntoMissingFolderFails)
{
    EXPECT_THROW(writeLines("nofolder/x.inc", {"x"}), Error);
    // A target that is missing would simply be created, so ENOENT here speaks of the folder, and
    // ioErrorTextFor words it that way.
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
    // A single write bit for anybody makes the file writable: 0002 counts as not read-only
    // although its owner may not write. Only the mode is judged, not what the calling user may do,
    // so root gets the same answers.
    for (const ModeCase c : {ModeCase{0444, true}, ModeCase{0400, true}, ModeCase{0000, true},
                             ModeCase{0644, false}, ModeCase{0200, false}, ModeCase{0002, false}}) {
        ASSERT_EQ(::chmod("f", c.mode), 0);
        EXPECT_EQ(isReadOnlyFile("f"), c.readOnly) << std::oct << c.mode;
    }
    // A file that does not exist has no mode to judge and counts as not read-only.
    EXPECT_FALSE(isReadOnlyFile("missing"));
}

TEST_F(FilesTest, ReadOnlyFileIsRefusedAndKept)
{
    // Clear write bits refuse the write for root as well, who could otherwise write anyway.
    writeFile("@.VQD", "old");
    makeReadOnly("@.VQD");
    EXPECT_EQ(replaceFile("@.VQD", "new"), EACCES);
    // The name in another case must lead to the same locked file. Creating @.vqd beside it would
    // evade the refusal, and the listing below shows that this did not happen.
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
    // There is no b.inc, so this refusal can come from the folder's bits alone. For a.inc above,
    // too, only the folder was made read-only.
    EXPECT_EQ(replaceFile("pics/b.inc", "new"), EACCES);
    EXPECT_EQ(readFile("pics/a.inc"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator("pics"), fs::directory_iterator()), 1);
}

struct ReplacementWay {
    bool namedTemporary;   // the new file named from the start
    bool inFolder;         // the file named inside a folder's descriptor, not by its path
};

// Every replacement test runs four ways: with the new file nameless until it is complete,
// and with it named from the start, as where the file system cannot make nameless files;
// each with the file named by its path and by its name inside an open folder.
class ReplacementTest : public test::TempFolder, public testing::WithParamInterface<ReplacementWay> {
protected:
    // Sets the one option that the parameter decides; skipIfSame and sync pass through as the test
    // gave them.
    ReplaceOptions options(ReplaceOptions o = {}) const
    {
        o.namedTemporary = GetParam().namedTemporary;
        return o;
    }
    // Starts the replacement in the way under test, so that the tests can name files by path
    // throughout. The inFolder way splits the path into its folder, which is opened, and the last
    // name.
    int begin(FileReplacement &file, const std::string &path, ReplaceOptions o = {})
    {
        if (!GetParam().inFolder)
            return file.begin(path, options(o));
        // Without a slash the result is npos. The folder is then ".", and slash + 1 wraps round to
        // 0, so that substr below yields the whole path as the name.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        // The writes and the commit come after this function has returned, so the descriptor is
        // kept in the fixture and not in a local variable.
        folders.push_back(std::make_unique<FileDescriptor>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        return file.begin(folders.back()->get(), path.substr(slash + 1), options(o));
    }
    // A whole replacement in one call, returning the first errno met. An early return destroys the
    // uncommitted FileReplacement, which must leave the old file as it was.
    int replace(const std::string &path, std::string_view bytes, ReplaceOptions o = {})
    {
        FileReplacement file;
        if (const int err = begin(file, path, o); err != 0)
            return err;
        if (const int err = file.write(bytes); err != 0)
            return err;
        return file.commit();
    }

    // One descriptor for each begin() of the inFolder way, kept until the test ends; empty when
    // files are named by path.
    std::vector<std::unique_ptr<FileDescriptor>> folders;
};

TEST_P(ReplacementTest, FailedWriteLeavesOldFileWholeAndNoTemporaryFile)
{
    writeFile("Pics.INC", "old contents");
    // A file size limit makes the write fail part-way.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // A write beyond this limit raises SIGXFSZ, which by default ends the process; with the signal
    // ignored the write returns EFBIG instead. Only the soft limit is lowered, so that it can be
    // raised again afterwards.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Results are stored and checked only after the limit and the signal are restored. Both hold
    // for the whole process, and a failed ASSERT returns at once, which would leave them in force
    // for the tests that follow.
    const int err = replace("Pics.INC", std::string(100000, 'n'));
    // The new bytes differ from the old file at the very first one, 'n' against 'o', so with
    // skipIfSame the data must still be written and meet the limit.
    const int sameErr = replace("Pics.INC", std::string(100000, 'n'), {.skipIfSame = true});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(sameErr, EFBIG);
    EXPECT_EQ(readFile("Pics.INC"), "old contents");
    EXPECT_EQ(entries(), std::vector<std::string>{"Pics.INC"});
}

// A synced replacement syncs the new file's data before the file takes its name, and the
// folder once it has it, so that a power cut brings back neither the old file nor an empty
// one; a replacement without sync syncs nothing.
TEST_P(ReplacementTest, ASyncedReplacementSyncsTheFolderOnceTheNameIsIn)
{
    writeFile("cat", "old");
    {
        // The log notes what "cat" holds at each sync. Old bytes at the first call show that the
        // data was synced before the name changed; new bytes at the second show that the folder
        // was synced after it.
        const test::FsyncLog log("cat");
        ASSERT_EQ(replace("cat", "new"), 0);
        const std::vector<test::FsyncCall> calls = log.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_FALSE(calls[0].folder);
        EXPECT_EQ(calls[0].watched, "old");
        ASSERT_EQ(log.foldersSynced(".").size(), 1u);
        EXPECT_EQ(calls[1].watched, "new");
    }
    const test::FsyncLog log;
    ASSERT_EQ(replace("cat", "newer", {.sync = false}), 0);
    EXPECT_EQ(log.calls().size(), 0u);
    EXPECT_EQ(readFile("cat"), "newer");
}

// A failure the new file's close reports ends the replacement before the file takes its
// name: the old file stays, and no hidden name is left behind.
TEST_P(ReplacementTest, AFailingCloseLeavesTheOldFile)
{
    writeFile("cat", "old");
    failNextWritingClose().store(true);
    const int err = replace("cat", "new");
    const bool closeFailed = !failNextWritingClose().exchange(false);
    EXPECT_TRUE(closeFailed);
    EXPECT_EQ(err, EIO);
    EXPECT_EQ(readFile("cat"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"cat"});
}

// Without the folder's sync the data is still synced before the name, in complete() when
// the writer calls it before commit (a nameless file holds no hidden name meanwhile); the
// folder is then synced once, by syncFolder, after many files.
TEST_P(ReplacementTest, ManyFilesWithOneSyncOfTheirFolder)
{
    const test::FsyncLog log("a");
    for (const std::string name : {"a", "b"}) {
        FileReplacement file;
        ASSERT_EQ(begin(file, name, {.syncFolder = false}), 0);
        ASSERT_EQ(file.write("new " + name), 0);
        ASSERT_EQ(file.complete(), 0);
        EXPECT_EQ(file.nameless(), !GetParam().namedTemporary);
        EXPECT_EQ(log.calls().size(), name == "a" ? 1u : 2u);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(readFile(name), "new " + name);
    }
    EXPECT_TRUE(log.foldersSynced(".").empty());
    const FileDescriptor folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(syncFolder(folder.get()), 0);
    const std::vector<test::FsyncCall> calls = log.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[0].folder);
    EXPECT_EQ(calls[0].watched, "");
    EXPECT_FALSE(calls[1].folder);
    EXPECT_EQ(log.foldersSynced(".").size(), 1u);

    // Bytes after the data is synced would not be: they end the replacement.
    FileReplacement late;
    ASSERT_EQ(begin(late, "a"), 0);
    ASSERT_EQ(late.write("newer"), 0);
    ASSERT_EQ(late.complete(), 0);
    EXPECT_EQ(late.write(" still"), EINVAL);
    EXPECT_EQ(late.commit(), EINVAL);
    EXPECT_EQ(readFile("a"), "new a");
}

TEST_P(ReplacementTest, KeepsPermissionBits)
{
    writeFile("kept", "old");
    ASSERT_EQ(::chmod("kept", 0640), 0);
    ASSERT_EQ(replace("kept", "new"), 0);
    EXPECT_EQ(readFile("kept"), "new");
    EXPECT_EQ(permissionBits("kept"), 0640u);

    // A file that was not there has no bits to keep and takes 0666 less the umask: with 022 that
    // is 0644. The umask belongs to the process, so it is fixed for this one call and then put
    // back.
    const mode_t mask = ::umask(022);
    ASSERT_EQ(replace("created", "x"), 0);
    ::umask(mask);
    EXPECT_EQ(permissionBits("created"), 0644u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"created", "kept"}));
}

TEST_P(ReplacementTest, StreamedPiecesMakeTheFileAndAnUncommittedOneLeavesNothing)
{
    // Pieces around the size of the writer's buffer, so that some are buffered and some not.
    std::string whole;
    {
        FileReplacement file;
        ASSERT_EQ(begin(file, "page.html"), 0);
        for (const std::size_t size : {1u, 70000u, 0u, 65535u, 3u, 200000u, 65536u}) {
            // The letter follows from the offset at which the piece starts, so that lost, doubled
            // or swapped pieces show up in the comparison. The second piece starts at 1 and is
            // made of 'b'; the one starting at 70001 is made of 'j', as 70001 % 26 is 9.
            const std::string piece(size, static_cast<char>('a' + whole.size() % 26));
            ASSERT_EQ(file.write(piece), 0);
            whole += piece;
        }
        EXPECT_FALSE(exists("page.html")) << "in place before the commit";
        // A temporary file named from the start is visible in the folder by now, so an empty
        // listing can be asked of the nameless way only.
        if (!GetParam().namedTemporary) {
            EXPECT_EQ(entries(), std::vector<std::string>{}) << "a name before the file is complete";
        }
        ASSERT_EQ(file.commit(), 0);
    }
    EXPECT_EQ(readFile("page.html"), whole);

    {
        // There is no commit here: the end of the scope destroys the replacement with its 300000
        // bytes. The page must keep its earlier contents and no temporary file may remain.
        FileReplacement file;
        ASSERT_EQ(begin(file, "page.html"), 0);
        ASSERT_EQ(file.write(std::string(300000, 'x')), 0);
    }
    EXPECT_EQ(readFile("page.html"), whole);
    EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
}

TEST_P(ReplacementTest, ALinkIsReplacedAndItsTargetNeverTouched)
{
    // The link's own name gets a plain file; what it led to keeps its bytes, and a plain
    // file it led to lends its permission bits.
    fs::create_directory("elsewhere");
    writeFile("elsewhere/.bashrc", "mine");
    // With the umask of 022 set below, a new file would get 0644. Finding 0604 on DLM.INC
    // therefore proves that the bits came from the link's target.
    ASSERT_EQ(::chmod("elsewhere/.bashrc", 0604), 0);
    writeFile("real.ini", "old");
    // Four sorts of target: a plain file beside the link, one in another folder, a device, and
    // nothing at all.
    fs::create_symlink("real.ini", "PictavoDir.INI");
    fs::create_symlink(path("elsewhere/.bashrc"), "DLM.INC");
    fs::create_symlink("/dev/null", "TN.INC");
    fs::create_symlink("nowhere", "Pics.INC");
    const mode_t mask = ::umask(022);
    for (const std::string name : {"PictavoDir.INI", "DLM.INC", "TN.INC", "Pics.INC"}) {
        EXPECT_EQ(replace(name, "new " + name, {.skipIfSame = true}), 0) << name;
        EXPECT_FALSE(fs::is_symlink(name)) << name;
        EXPECT_EQ(readFile(name), "new " + name);
    }
    ::umask(mask);
    EXPECT_EQ(readFile("real.ini"), "old");
    EXPECT_EQ(readFile("elsewhere/.bashrc"), "mine");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(permissionBits("DLM.INC"), 0604u);
    // This link led nowhere, so there were no bits to take over and the umask decides: 0666 less
    // 022.
    EXPECT_EQ(permissionBits("Pics.INC"), 0644u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"DLM.INC", "Pics.INC", "PictavoDir.INI", "TN.INC", "elsewhere",
                                                   "real.ini"}));
}

TEST_P(ReplacementTest, RefusesAnythingButAPlainFile)
{
    ASSERT_EQ(::mkfifo("TN.INC", 0644), 0);
    fs::create_directory("Pics.INC");
    writeFile("locked.ini", "old");
    makeReadOnly("locked.ini");
    fs::create_symlink("locked.ini", "PictavoDir.INI");
    EXPECT_EQ(replace("TN.INC", "x"), EACCES);
    EXPECT_EQ(replace("Pics.INC", "x"), EISDIR);
    // Replacing the link would not touch locked.ini itself, yet the target's cleared write bits
    // count: a link to a read-only file is refused as the file would be.
    EXPECT_EQ(replace("PictavoDir.INI", "x"), EACCES);
    EXPECT_TRUE(fs::is_fifo("TN.INC"));
    EXPECT_TRUE(fs::is_directory("Pics.INC"));
    EXPECT_TRUE(fs::is_symlink("PictavoDir.INI"));
    EXPECT_EQ(readFile("locked.ini"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pics.INC", "PictavoDir.INI", "TN.INC", "locked.ini"}));
}

TEST_P(ReplacementTest, AnUnchangedFileIsLeftAsItIs)
{
    const std::string bytes = std::string(150000, 'p') + "end";
    writeFile("page.html", bytes);
    writeFile("empty.inc", "");
    // An old time, so that a rewrite could not keep it by chance.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "page.html", old, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat("page.html", &before), 0);

    FileReplacement file;
    ASSERT_EQ(begin(file, "page.html", {.skipIfSame = true}), 0);
    // The 150003 bytes go in as 21 pieces of 7001 and one of 2982, so the comparison with the old
    // file has to carry on from piece to piece at uneven offsets.
    for (std::size_t at = 0; at < bytes.size(); at += 7001)
        ASSERT_EQ(file.write(std::string_view(bytes).substr(at, 7001)), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(replace("empty.inc", "", {.skipIfSame = true}), 0);

    struct stat after {};
    ASSERT_EQ(::stat("page.html", &after), 0);
    // The same inode shows that no new file took the name, and the old time that the existing one
    // was not written again.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(readFile("page.html"), bytes);
    EXPECT_EQ(entries(), (std::vector<std::string>{"empty.inc", "page.html"}));

    // Without skipIfSame the same bytes make a new file.
    ASSERT_EQ(replace("page.html", bytes), 0);
    ASSERT_EQ(::stat("page.html", &after), 0);
    // The old file still exists while its successor is being written, so the two cannot share an
    // inode number. A changed number thus proves a new file, not a rewrite in place.
    EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_P(ReplacementTest, AChangedFileIsReplacedWhole)
{
    // Differences at the start, in the middle, past the first piece compared, and in the
    // length only.
    const std::string old = std::string(100000, 'o');
    std::string late = old;
    // Only the last of the 100000 bytes differs, so a comparison that stops early would take the
    // file for unchanged.
    late[99999] = 'x';
    std::string middle = old;
    middle[40000] = 'x';
    // The 70000 bytes are the beginning of the old file, and old + "more" begins with all of it:
    // neither has a differing byte in the part they share, so the lengths must be compared too.
    // The empty string is the extreme case, with nothing written to compare.
    for (const std::string &bytes : {std::string("x") + old.substr(1), middle, late, old.substr(0, 70000),
                                     old + "more", std::string()}) {
        // Every round starts from the old bytes again, since the round before replaced them.
        writeFile("TN.INC", old);
        struct stat before {};
        ASSERT_EQ(::stat("TN.INC", &before), 0);
        ASSERT_EQ(replace("TN.INC", bytes, {.skipIfSame = true}), 0);
        struct stat after {};
        ASSERT_EQ(::stat("TN.INC", &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        // Compared with == inside EXPECT_TRUE so that a failure prints the size of the case and
        // not up to 100000 letters.
        EXPECT_TRUE(readFile("TN.INC") == bytes) << bytes.size();
        EXPECT_EQ(entries(), std::vector<std::string>{"TN.INC"});
    }
}

TEST_P(ReplacementTest, LeftoversOfKilledRunsAreRemovedAndNothingElse)
{
    writeFile(".pictavo-temp-0", "left by a killed run");
    writeFile(".pictavo-temp-5", "left by a killed run");
    writeFile(".pictavo-temp-2", "being written");
    // Has a fitting name but is a folder, so it must stay.
    fs::create_directory(".pictavo-temp-3");
    writeFile(".pictavo-temp-x", "not one of ours");
    writeFile(".TN.INC.a1b2c3", "not one of ours");
    // A writer at work holds its file locked.
    const int held = ::open(".pictavo-temp-2", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock lock belongs to the open file description, not to the process. Held through this
    // separate open, it keeps the replacement out although both run in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(replace("TN.INC", "new"), 0);
    ::close(held);
    EXPECT_EQ(readFile("TN.INC"), "new");
    EXPECT_EQ(readFile(".pictavo-temp-2"), "being written");
    // Gone are numbers 0 and 5 alone, the files that have a numbered name, are plain and are not
    // locked. With a named temporary file, the replacement's own must be gone as well.
    EXPECT_EQ(entries(),
              (std::vector<std::string>{".TN.INC.a1b2c3", ".pictavo-temp-2", ".pictavo-temp-3", ".pictavo-temp-x", "TN.INC"}));
}

TEST_P(ReplacementTest, NamesUpToTheLongestAFileSystemTakes)
{
    // Common Linux file systems take names of up to 255 bytes. A temporary name made by adding to
    // the target's own would go beyond that for the longest of these, so the target's length must
    // not matter.
    for (const std::size_t length : {243u, 250u, 255u}) {
        const std::string name = std::string(length - 5, 'n') + ".html";
        EXPECT_EQ(replace(name, "page"), 0) << length;
        EXPECT_EQ(readFile(name), "page");
        EXPECT_EQ(replace(name, "page", {.skipIfSame = true}), 0) << length;
        fs::remove(name);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

// What a killed run left under the hidden names goes at the start of a run too, before any
// replacement: the unlocked plain files only.
TEST_F(FilesTest, LeftoversAreRemovedWithoutAReplacement)
{
    writeFile(".pictavo-temp-1", "left by a killed run");
    writeFile(".pictavo-temp-4", "being written");
    // The link leads nowhere, and it must stay all the same: it is the entry itself that has to be
    // a plain file.
    fs::create_symlink("elsewhere", ".pictavo-temp-6");
    const FileDescriptor held(::open(".pictavo-temp-4", O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    const FileDescriptor folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    removeTemporaryLeftovers(folder.get());
    // Only number 1 was both plain and unlocked.
    EXPECT_EQ(entries(), (std::vector<std::string>{".pictavo-temp-4", ".pictavo-temp-6"}));
}

// Below a folder's descriptor the folder's path is not looked up again: the file lands in
// the folder that was opened, also when its path names another folder by then.
TEST_F(FilesTest, InAFolderTheDescriptorDecides)
{
    fs::create_directory("web");
    fs::create_directory("outside");
    const FileDescriptor web(::open("web", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FileReplacement file;
    ASSERT_EQ(file.begin(web.get(), "copy.jpg"), 0);
    // The swap must come after begin() and before the first write: from here on "web" leads to
    // outside, and any later look-up of that path would put copy.jpg there.
    fs::rename("web", "moved");
    fs::create_directory_symlink("outside", "web");
    ASSERT_EQ(file.write("copy"), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(readFile("moved/copy.jpg"), "copy");
    EXPECT_TRUE(fs::is_empty("outside"));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ReplacementTest,
                         testing::Values(ReplacementWay{false, false}, ReplacementWay{true, false},
                                         ReplacementWay{false, true}, ReplacementWay{true, true}),
                         [](const auto &info) {
                             return std::string(info.param.namedTemporary ? "Named" : "Nameless") +
                                    (info.param.inFolder ? "InFolder" : "ByPath");
                         });

TEST_F(FilesTest, ReadWholeFileReadsPlainFilesOnlyAndReportsErrno)
{
    writeFile("data", std::string("a\0b", 3));
    fs::create_symlink("data", "link");
    fs::create_directory("folder");
    makeSpecialFile(test::SpecialFile::Fifo, "fifo");
    makeSpecialFile(test::SpecialFile::EndlessDevice, "zero");
    const test::HangGuard guard;
    // A link is followed here, unlike in PlainFile::openIn.
    for (const char *name : {"data", "link"}) {
        // The string starts with other bytes to show that a successful read replaces them and does
        // not append.
        std::string bytes = "stale";
        EXPECT_EQ(readWholeFile(name, bytes), 0) << name;
        EXPECT_EQ(bytes, std::string("a\0b", 3)) << name;
    }
    // A folder gives its usual errno, while the FIFO and the device give NotPlainFile. After each
    // failure the caller's string must still hold what it held before.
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
    // The limit itself is still allowed: three bytes fail with 2 and pass with 3, and an empty
    // file passes even with 0.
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
    // The object was still open from the first part, so opening again needs no close in between. A
    // size of -1 means unknown, not empty, and readAll must get all ten bytes without it.
    EXPECT_EQ(file.size(), -1);
    std::string bytes;
    EXPECT_EQ(file.readAll(bytes), 0);
    EXPECT_EQ(bytes, "0123456789");
    EXPECT_EQ(file.close(), 0);
    EXPECT_FALSE(file.isOpen());
}

// Inside a folder's descriptor a plain file is read, and a link under the name is not
// followed, wherever it leads.
TEST_F(FilesTest, PlainFileInAFolderNeverFollowsALink)
{
    fs::create_directory("web");
    writeFile("web/copies.lst", "list");
    writeFile("secret", "outside");
    fs::create_symlink(path("secret"), "web/link.lst");
    ASSERT_EQ(::mkfifo("web/fifo", 0644), 0);
    const FileDescriptor web(::open("web", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    PlainFile file;
    std::string bytes;
    ASSERT_EQ(file.openIn(web.get(), "copies.lst"), 0);
    EXPECT_EQ(file.readAll(bytes), 0);
    EXPECT_EQ(bytes, "list");
    // ELOOP is what an open with O_NOFOLLOW reports when the last name is a link.
    EXPECT_EQ(file.openIn(web.get(), "link.lst"), ELOOP);
    EXPECT_EQ(file.openIn(web.get(), "fifo"), NotPlainFile);
    EXPECT_EQ(file.openIn(web.get(), "missing"), ENOENT);
    // copies.lst was open before the three failed calls; a failed openIn must not leave the object
    // holding an earlier file.
    EXPECT_FALSE(file.isOpen());
}

// A look-up tells the kind, the size and the time of a file, through a link or of the link,
// by path or below a folder's descriptor; a failure leaves what it was given alone.
TEST_F(FilesTest, FileInfoTellsKindSizeAndTime)
{
    fs::create_directory("web");
    writeFile("web/copy.jpg", "12345");
    const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'600'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "web/copy.jpg", times, 0), 0);
    fs::create_symlink("copy.jpg", "web/link.jpg");
    FileDescriptor web;
    ASSERT_EQ(openFolderNoFollow("web", web), 0);

    FileInfo info;
    ASSERT_EQ(fileInfoAt(web.get(), "copy.jpg", info), 0);
    EXPECT_EQ(info.type, FileType::Plain);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.modifiedNs, 1'600'000'000'123'456'789);
    FileInfo linked;
    ASSERT_EQ(fileInfo("web/link.jpg", linked), 0);
    EXPECT_EQ(linked.type, FileType::Plain);
    EXPECT_EQ(linked.size, 5u);
    ASSERT_EQ(fileInfoAt(web.get(), "link.jpg", linked, false), 0);
    EXPECT_EQ(linked.type, FileType::Link);
    ASSERT_EQ(fileInfo("web", linked), 0);
    EXPECT_EQ(linked.type, FileType::Folder);

    EXPECT_EQ(fileInfoAt(web.get(), "missing.jpg", info), ENOENT);
    EXPECT_EQ(fileInfo("web/copy.jpg/x", info), ENOTDIR);
    EXPECT_EQ(info.size, 5u);
}

// A folder opened for the calls below it is never reached through a link; one opened for
// look-ups is, and needs no right to read the folder's names.
TEST_F(FilesTest, FoldersOpenForTheCallsBelowThem)
{
    fs::create_directory("web");
    writeFile("web/copy.jpg", "copy");
    writeFile("file", "");
    fs::create_directory_symlink("web", "link");
    const std::pair<const char *, int> refused[] = {{"link", ENOTDIR}, {"file", ENOTDIR}, {"missing", ENOENT}};
    for (const auto &[name, err] : refused) {
        FileDescriptor folder;
        const int got = openFolderNoFollow(name, folder);
        EXPECT_TRUE(got == err || (err == ENOTDIR && got == ELOOP)) << name << ": " << got;
        EXPECT_LT(folder.get(), 0) << name;
    }
    FileDescriptor lookups;
    ASSERT_EQ(openFolderForLookups("link", lookups), 0);
    FileInfo info;
    ASSERT_EQ(fileInfoAt(lookups.get(), "copy.jpg", info), 0);
    EXPECT_EQ(info.size, 4u);
    EXPECT_EQ(openFolderForLookups("file", lookups), ENOTDIR);

    fs::permissions("web", fs::perms::owner_exec);
    FileDescriptor searchOnly;
    FileDescriptor readable;
    const int opened = openFolderForLookups("web", searchOnly);
    const int listed = openFolderNoFollow("web", readable);
    fs::permissions("web", fs::perms::owner_all);
    EXPECT_EQ(opened, 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(listed, EACCES);
    }
}

TEST_F(FilesTest, FoldersAreMadeAndTheirNamesBounded)
{
    EXPECT_EQ(makeFolder("web"), 0);
    EXPECT_TRUE(fs::is_directory("web"));
    writeFile("file", "");
    EXPECT_EQ(makeFolder("web"), EEXIST);
    EXPECT_EQ(makeFolder("file"), EEXIST);
    EXPECT_EQ(makeFolder("missing/web"), ENOENT);

    FileDescriptor web;
    ASSERT_EQ(openFolderNoFollow("web", web), 0);
    EXPECT_GE(longestNameIn(web.get()), 14u);
    EXPECT_EQ(longestNameIn(web.get()), longestNameIn(std::string("web")));
    EXPECT_EQ(longestNameIn(-1), 0u);
    EXPECT_EQ(longestNameIn(std::string("missing")), 0u);
}

// A removal below a folder's descriptor takes a link and leaves its target, and never takes
// a folder.
TEST_F(FilesTest, RemovalInAFolderTakesFilesAndLinksOnly)
{
    fs::create_directory("web");
    writeFile("web/copy.jpg", "copy");
    writeFile("target.jpg", "kept");
    fs::create_symlink(path("target.jpg"), "web/link.jpg");
    fs::create_directory("web/inner.jpg");
    FileDescriptor web;
    ASSERT_EQ(openFolderNoFollow("web", web), 0);
    EXPECT_EQ(removeFileIn(web.get(), "copy.jpg"), 0);
    EXPECT_EQ(removeFileIn(web.get(), "link.jpg"), 0);
    EXPECT_EQ(removeFileIn(web.get(), "inner.jpg"), EISDIR);
    EXPECT_EQ(removeFileIn(web.get(), "missing.jpg"), ENOENT);
    EXPECT_EQ(readFile("target.jpg"), "kept");
    EXPECT_EQ(fs::directory_iterator("web")->path().filename(), "inner.jpg");
}

// An unnamed file holds what is written to it and leaves no name behind, in the folder
// given or, where that cannot be, elsewhere.
TEST_F(FilesTest, UnnamedFilesLeaveNoName)
{
    fs::create_directory("spool");
    for (const char *folder : {"spool", "missing"}) {
        FileDescriptor file;
        ASSERT_EQ(openUnnamedFile(folder, file), 0) << folder;
        EXPECT_EQ(writeAll(file.get(), "spooled"), 0);
        char buffer[8] = {};
        EXPECT_EQ(readSome(file.get(), buffer, sizeof buffer, 0), 7);
        EXPECT_EQ(std::string(buffer, 7), "spooled");
    }
    EXPECT_TRUE(fs::is_empty("spool"));
    EXPECT_EQ(entries(), std::vector<std::string>{"spool"});
}

// A file read in pieces: every byte once and in order, in pieces of at most 64 KiB, from
// the position or from an offset, up to a length; the reader may stop it, and a file that
// ends before the length is a failure.
TEST_F(FilesTest, ReadInPiecesGivesTheBytesInOrderAndStopsWhenTold)
{
    std::string text;
    for (int k = 0; text.size() < 200'000; ++k)
        text += std::to_string(k) + ",";
    writeFile("data", text);
    PlainFile file;
    ASSERT_EQ(file.open("data"), 0);
    std::string got;
    std::size_t largest = 0;
    const auto keep = [&](std::string_view piece) {
        got.append(piece);
        largest = std::max(largest, piece.size());
        return true;
    };
    ASSERT_EQ(::lseek(file.fd(), 10, SEEK_SET), 10);
    EXPECT_EQ(readInPieces(file.fd(), keep), 0);
    EXPECT_EQ(got, text.substr(10));
    EXPECT_LE(largest, std::size_t{1} << 16);

    got.clear();
    EXPECT_EQ(readInPieces(file.fd(), keep, 100'000, 70'000), 0);
    EXPECT_EQ(got, text.substr(100'000, 70'000));
    got.clear();
    EXPECT_EQ(readInPieces(file.fd(), keep, 190'000, text.size()), EIO);
    EXPECT_EQ(got, text.substr(190'000));

    int pieces = 0;
    EXPECT_EQ(readInPieces(file.fd(), [&](std::string_view) { return ++pieces < 2; }, 0), 0);
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(readInPieces(-1, keep), EBADF);
}

// A descriptor that is moved is closed once, by its last holder.
TEST_F(FilesTest, AMovedDescriptorIsClosedOnceByItsLastHolder)
{
    writeFile("a", "");
    FileDescriptor first(::open("a", O_RDONLY | O_CLOEXEC));
    const int fd = first.get();
    ASSERT_GE(fd, 0);
    FileDescriptor second(std::move(first));
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.get(), fd);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_GE(::fcntl(fd, F_GETFD), 0);
    // The new descriptor is opened while the old one is held: the assignment closes the old.
    third = FileDescriptor(::open("a", O_RDONLY | O_CLOEXEC));
    EXPECT_NE(third.get(), fd);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// The parameter is a name for the test and the function to call; the functions share one
// signature, so the same expectations run on each.
class RenameTest : public test::TempFolder,
                   public testing::WithParamInterface<std::pair<const char *, int (*)(const std::string &, const std::string &)>> {
protected:
    // Inside the tests this hides the C library's rename, which would replace an existing target.
    int rename(const std::string &from, const std::string &to) { return GetParam().second(from, to); }
};

TEST_P(RenameTest, NeverReplaces)
{
    writeFile("a.jpg", "A");
    writeFile("b.jpg", "B");
    EXPECT_EQ(rename("a.jpg", "b.jpg"), EEXIST);
    EXPECT_EQ(readFile("a.jpg"), "A");
    EXPECT_EQ(readFile("b.jpg"), "B");

    // Where the file system tells case apart, A.JPG is a different and free name, so changing only
    // the case must succeed.
    EXPECT_EQ(rename("a.jpg", "A.JPG"), 0);
    EXPECT_FALSE(exists("a.jpg"));
    EXPECT_EQ(readFile("A.JPG"), "A");

    EXPECT_EQ(rename("missing.jpg", "c.jpg"), ENOENT);
    EXPECT_EQ(rename("b.jpg", "nofolder/b.jpg"), ENOENT);
    // POSIX rename reports success for a file renamed to its own name. Here the target exists, so
    // it is EEXIST like any other taken name.
    EXPECT_EQ(rename("b.jpg", "b.jpg"), EEXIST);
    EXPECT_EQ(entries(), (std::vector<std::string>{"A.JPG", "b.jpg"}));
}

TEST_P(RenameTest, MovesFolders)
{
    fs::create_directory("old");
    fs::create_directory("taken");
    // The target is an empty folder, which a plain rename of a folder would silently replace.
    EXPECT_EQ(rename("old", "taken"), EEXIST);
    // Linux makes no hard links to folders, so a rename that works by link and unlink needs
    // another way here; the result must be the same.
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

// The program's close: libc's, but for the failure failNextWritingClose asks for.
extern "C" int close(int fd)
{
    using Close = int (*)(int);
    static const auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    if (pictavo::failNextWritingClose().load()) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && pictavo::failNextWritingClose().exchange(false)) {
            real(fd);
            errno = EIO;
            return -1;
        }
    }
    return real(fd);
}
