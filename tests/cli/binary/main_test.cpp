// Runs the built pictavo-album on picture folders made in a temporary folder and checks its
// exit status, standard output, standard error and the files it leaves.

#include "support/TempFolder.h"
#include "support/caption_fixture.h"
#include "support/catalog_record.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"
#include "support/version.h"
#include "support/video_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. childEnvironment walks the array up to its null
// pointer.
extern char **environ;

namespace pictavo::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

// What one run gave back. A status of -1 means that the program was not started; waitFor does not
// return it, so it cannot be taken for an exit status.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class CliRun : public TempFolder {
protected:
    void SetUp() override
    {
        // The base class comes first: path() is used right after it to make the folders.
        TempFolder::SetUp();
        fs::create_directory(path("home"));
        fs::create_directory(path("pics"));
        fs::create_directory(path("run"));
    }

    // Without a name this is the folder itself, with no slash at the end.
    std::string pics(std::string_view name = {}) const
    {
        return name.empty() ? path("pics") : path("pics/" + std::string(name));
    }

    // The environment of the child: this one, with HOME moved into the temporary folder,
    // and extraEnvironment's settings.
    std::vector<std::string> childEnvironment() const
    {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 5) != "HOME=")
                env.emplace_back(*e);
        env.push_back("HOME=" + path("home"));
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        return env;
    }
    std::vector<std::string> extraEnvironment;

    // Builds the null-terminated array that posix_spawn expects. The pointers lead into texts, so
    // the caller must keep the strings alive and unchanged until the spawn has returned.
    static std::vector<char *> pointers(std::vector<std::string> &texts)
    {
        std::vector<char *> out;
        for (std::string &t : texts)
            out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    }

    static int waitFor(pid_t pid)
    {
        int status = 0;
        // A signal can interrupt the wait before the child has ended; errors other than EINTR
        // leave the loop.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Follows the shell's way of reporting a death by signal: SIGKILL, number 9, becomes 137,
        // which does not collide with the statuses 0, 1 and 2 tested here.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Starts the program in the current directory: standard input from /dev/null, standard
    // output to run/out, standard error opened on errPath. Returns its pid, or -1.
    pid_t start(std::vector<std::string> args, const std::string &errPath, int errFlags) const
    {
        const std::string outPath = path("run/out");
        // The first argument is by convention the program's own name; args is a copy, so the
        // caller's list stays as it was.
        args.insert(args.begin(), PICTAVO_ALBUM_BINARY);
        std::vector<std::string> env = childEnvironment();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // O_TRUNC matters when a test runs the program more than once: without it the end of a
        // longer earlier output would remain in the file.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The flags come from the caller because a file has to be created and emptied, while a
        // terminal is just opened.
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), errFlags, 0644);
        pid_t pid = 0;
        // The arrays from pointers are temporaries that last until the end of this statement,
        // which is long enough for the call. posix_spawn returns the error number itself rather
        // than setting errno, hence rc in the message.
        const int rc = ::posix_spawn(&pid, PICTAVO_ALBUM_BINARY, &actions, nullptr, pointers(args).data(),
                                     pointers(env).data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << PICTAVO_ALBUM_BINARY << ": errno " << rc;
            return -1;
        }
        return pid;
    }

    // Runs the program with standard output and standard error going to files.
    RunResult run(std::vector<std::string> args) const
    {
        const std::string errPath = path("run/err");
        RunResult result;
        const pid_t pid = start(std::move(args), errPath, O_WRONLY | O_CREAT | O_TRUNC);
        if (pid < 0)
            return result;
        // The child must have ended before the files are read, or the output could be incomplete.
        result.status = waitFor(pid);
        result.out = readFile(path("run/out"));
        result.err = readFile(errPath);
        return result;
    }

    // Runs the program with standard error on a pseudo-terminal; err is what it drew there.
    RunResult runOnTerminal(std::vector<std::string> args) const
    {
        RunResult result;
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process. The other side can be opened only after grantpt and unlockpt have succeeded.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return result;
        }
        // Only the child opens this side of the terminal. If the test held it open as well, the
        // read below would not fail with EIO when the child ends.
        const pid_t pid = start(std::move(args), ::ptsname(master), O_RDWR | O_NOCTTY);
        if (pid < 0) {
            ::close(master);
            return result;
        }
        // Read until the child has closed the terminal (EIO on the master side).
        char buffer[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // The 30 seconds count from the last output, not from the start of the run. A timeout
            // and a poll error both leave the loop, and what was read so far is kept.
            if (::poll(&p, 1, 30000) <= 0)
                break;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            result.err.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(master);
        // Waiting comes after the reading: a child that had filled the terminal's buffer would
        // block in its write, and waiting first would then never finish.
        result.status = waitFor(pid);
        result.out = readFile(path("run/out"));
        return result;
    }

    // Every entry under folder, as paths relative to it, with the bytes of the files.
    static std::map<std::string, std::string> snapshot(const std::string &folder)
    {
        // Folders are stored as "/", which tells an empty folder from an empty file. Comparing two
        // such maps therefore finds added, removed, renamed and changed entries in one step.
        std::map<std::string, std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(folder))
            out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readFile(e.path().string()) : "/";
        return out;
    }

    // Replaces the whole settings file of the picture folder; headings is the text of the flag,
    // "0" or "1".
    void writeStoredSettings(const std::string &title, const std::string &file, const std::string &headings) const
    {
        writeFile(pics("PictavoDir.INI"), "[Options]\r\nWebPageTitle=" + title + "\r\nFileName=" + file +
                                              "\r\nPicHeadings=" + headings + "\r\n");
    }

    // A landscape JPEG, a portrait JPEG and a small bitmap.
    void writePictures() const
    {
        // The names mix upper and lower case on purpose of the tests below: sorted without regard
        // to case they are Beach.JPG, chart.bmp, tall.jpeg. The text file must not be counted, so
        // the program sees three pictures.
        writeJpeg(pics("Beach.JPG"), JpegFixture{.width = 1200, .height = 800});
        writeJpeg(pics("tall.jpeg"), JpegFixture{.width = 300, .height = 600});
        writeFile(pics("chart.bmp"), bmpFile(4, 3));
        writeFile(pics("notes.txt"), "not a picture\n");
    }

    // Looks in the temporary folder itself, given as the empty name, and in its three subfolders.
    void expectNoProgramSettingsFile() const
    {
        for (const char *folder : {"", "pics", "home", "run"})
            EXPECT_FALSE(exists(path(folder) + "/Pictavo.INI")) << folder;
    }
};

TEST_F(CliRun, VersionAndHelpGoToStandardOutput)
{
    // Standard output and standard error are compared separately, so text sent to the wrong one of
    // them fails the test.
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Pictavo Creator " + test::Version + "\n");
    EXPECT_EQ(version.err, "");

    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, testing::StartsWith("Usage: pictavo-album [--title TEXT]"));
    EXPECT_EQ(help.err, "");
}

// One wrong command line. name becomes part of the test's name, so it may hold only letters,
// digits and underscores and must be unique in its suite; firstLine leaves out the "pictavo-album:
// " prefix, which the test adds.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    std::string firstLine;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name instead
// of its raw bytes.
void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}


// Joins the helpers of CliRun with GetParam, which supplies one case per test.
class CliUsage : public CliRun, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitsWithTwoNamingTheFaultAndWritesNothing)
{
    // Two cases need these files to exist: FileAsFolder names notes.txt, and PictureAsFolder names
    // pics/Beach.JPG.
    writeFile("notes.txt", "x");
    writePictures();
    const auto before = snapshot(path());
    const RunResult r = run(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pictavo-album: " + GetParam().firstLine + "\nTry 'pictavo-album --help'.\n");
    auto after = snapshot(path());
    // These two files come from the capturing in run, not from the program's own work, and were
    // not there when the first snapshot was taken.
    after.erase("run/out");
    after.erase("run/err");
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CliUsage,
    testing::Values(UsageCase{"UnknownOption", {"--x", "pics"}, "unknown option --x"},
                    UsageCase{"MissingArgument", {"pics", "--title"}, "option --title requires an argument"},
                    UsageCase{"TwoFolders", {"pics", "home"}, "more than one FOLDER given: pics and home"},
                    UsageCase{"MissingFolder", {"--title", "T", "no-such"}, "folder not found: no-such"},
                    UsageCase{"FileAsFolder", {"notes.txt"}, "not a folder: notes.txt"},
                    UsageCase{"PictureAsFolder", {"pics/Beach.JPG"}, "not a folder: pics/Beach.JPG"}),
    [](const auto &info) { return std::string(info.param.name); });

// One request with a title or index name missing. storedTitle goes into the folder's settings,
// args stand before the folder on the command line, and err is the complete standard error.
struct RefusedCase {
    const char *name;
    std::string storedTitle;
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}


class CliRefused : public CliRun, public testing::WithParamInterface<RefusedCase> {};

TEST_P(CliRefused, PrintsTheInformationAndWritesNothing)
{
    writePictures();
    writeStoredSettings(GetParam().storedTitle, "album.html", "1");
    // Only pics is compared here, since run gains the captured output in any case.
    const auto before = snapshot(pics());
    std::vector<std::string> args = GetParam().args;
    args.push_back("pics");
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(snapshot(pics()), before);
    expectNoProgramSettingsFile();
}

// An option given as empty replaces the stored title instead of falling back to it, and a title of
// blanks and tabs counts as missing too. In the backslash case no file name follows the last
// separator. The last case gives the index option first, yet the title's message must still come
// first.
INSTANTIATE_TEST_SUITE_P(
    Input, CliRefused,
    testing::Values(RefusedCase{"StoredEmptyTitle", "", {}, "The web page title is missing!\n"},
                    RefusedCase{"EmptyTitleOption", "Stored", {"--title", ""}, "The web page title is missing!\n"},
                    RefusedCase{"BlankTitleOption", "Stored", {"--title=  \t "}, "The web page title is missing!\n"},
                    RefusedCase{"IndexEndsInBackslash", "Stored", {"--index", "pages\\"},
                                "The index file name is missing!\n"},
                    RefusedCase{"BothMissingTitleFirst", "Stored", {"--index=", "--title="},
                                "The web page title is missing!\nThe index file name is missing!\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliRun, CreatesTheAlbumAndSavesTheOptionsIntoTheFolder)
{
    writePictures();
    const RunResult r = run({"--title", "Trip", "--index", "Trip.html", "--no-headings", "pics"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Pictavo created!\n");
    EXPECT_EQ(r.err, "");

    // The page's name is put into lower case, while the template keeps the case of the --index
    // value.
    for (const char *name : {"trip.html", "Trip.SRC", "TN.INC", "Pics.INC", "DLM.INC"})
        EXPECT_TRUE(exists(pics(name))) << name;
    const std::string page = readFile(pics("trip.html"));
    EXPECT_THAT(page, HasSubstr("<Title>Trip</Title>"));
    // The large pictures are scaled to a height of 400: 1200 x 800 is halved to 600 x 400, and 300
    // x 600 becomes 200 x 400. The bitmap is smaller than that and keeps its 4 x 3.
    EXPECT_THAT(page, HasSubstr("src=Beach.JPG Width=600 Height=400"));
    EXPECT_THAT(page, HasSubstr("src=tall.jpeg Width=200 Height=400"));
    EXPECT_THAT(page, HasSubstr("src=chart.bmp Width=4 Height=3"));
    EXPECT_THAT(page, Not(HasSubstr("notes.txt")));
    EXPECT_THAT(page, Not(HasSubstr("<H3>")));

    const std::string ini = readFile(pics("PictavoDir.INI"));
    EXPECT_THAT(ini, HasSubstr("WebPageTitle=Trip\r\n"));
    EXPECT_THAT(ini, HasSubstr("FileName=Trip\r\n")); // cut at its dot, as the window saves it
    EXPECT_THAT(ini, HasSubstr("PicHeadings=0\r\n"));
    expectNoProgramSettingsFile();
    // Nothing lands in the directory the program was started from.
    EXPECT_EQ(snapshot(path("home")).size(), 0u);
    EXPECT_FALSE(exists(path("TN.INC")));
}

// The other kinds are left out, the album's files as in a folder without them, until
// --all-kinds takes them in, measured upright; the setting then stays until --no-all-kinds.
TEST_F(CliRun, OtherKindsOnlyWithTheOption)
{
    fs::create_directory(path("plain"));
    // The same bytes go into both folders, so a difference between their albums can come only from
    // the files of the other kinds.
    const std::vector<std::uint8_t> beach = makeJpeg(JpegFixture{.width = 1200, .height = 800});
    writeBytes(pics("Beach.JPG"), beach);
    writeBytes(path("plain/Beach.JPG"), beach);
    writeBytes(pics("shot.PNG"), makePng({.width = 200, .height = 100}));
    writeBytes(pics("phone.heic"), makeHeif({.width = 64, .height = 32, .orientation = 6}));
    writeBytes(pics("c.webp"), makeWebp({.width = 30, .height = 20}));
    writeBytes(pics("d.gif"), makeGif({}));

    ASSERT_EQ(run({"--title", "T", "pics"}).status, 0);
    ASSERT_EQ(run({"--title", "T", path("plain")}).status, 0);
    // album.html is not in this list because its footer carries the time of making, which differs
    // between the two runs.
    for (const char *name : {"TN.INC", "Pics.INC", "album.SRC", "PictavoDir.INI"})
        EXPECT_EQ(readFile(pics(name)), readFile(path("plain/") + name)) << name;
    EXPECT_THAT(readFile(pics("album.html")), Not(HasSubstr("shot")));

    RunResult r = run({"--all-kinds", "pics"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = readFile(pics("album.html"));
    EXPECT_THAT(page, HasSubstr("src=Beach.JPG Width=600 Height=400"));
    EXPECT_THAT(page, HasSubstr("src=c.webp Width=30 Height=20"));
    EXPECT_THAT(page, HasSubstr("src=d.gif Width=16 Height=8"));
    // Stored as 64 x 32 with orientation 6, a quarter turn, so the upright size has its sides
    // exchanged.
    EXPECT_THAT(page, HasSubstr("src=phone.heic Width=32 Height=64"));
    EXPECT_THAT(page, HasSubstr("src=shot.PNG Width=200 Height=100"));
    EXPECT_THAT(readFile(pics("PictavoDir.INI")), HasSubstr("AllKinds=1\r\n"));

    // No option is given here: the pictures stay in because the run before saved AllKinds=1.
    ASSERT_EQ(run({"pics"}).status, 0);
    EXPECT_THAT(readFile(pics("album.html")), HasSubstr("src=shot.PNG"));
    // Of two contradicting options the later one counts.
    ASSERT_EQ(run({"--all-kinds", "--no-all-kinds", "pics"}).status, 0);
    EXPECT_THAT(readFile(pics("album.html")), Not(HasSubstr("src=shot.PNG")));
    EXPECT_THAT(readFile(pics("PictavoDir.INI")), HasSubstr("AllKinds=0\r\n"));

    // A damaged picture of these kinds stops the album as any other, named first.
    writeBytes(pics("bad.avif"), {0, 0, 0, 8, 'f', 't', 'y', 'p'});
    // The option has to be given again, since the last run saved AllKinds=0. Without regard to
    // case "bad" sorts before "Beach", so the damaged file is the first one reached.
    r = run({"--all-kinds", "pics"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bad.avif: AVIF image is not valid.\n");
}

// --order taken puts the pictures in the order they were taken and is saved; the folder then
// keeps it until --order name, which writes the album as before.
TEST_F(CliRun, OrderTakenOnlyWithTheOption)
{
    JpegFixture later{.width = 40, .height = 30};
    later.original = "2024:05:01 12:00:00";
    JpegFixture earlier{.width = 30, .height = 40};
    earlier.original = "2024:05:01 08:00:00";
    writeBytes(pics("a.jpg"), makeJpeg(later));
    writeBytes(pics("b.jpg"), makeJpeg(earlier));
    const auto firstShown = [&] {
        const std::string page = readFile(pics("TN.INC"));
        return page.find("src=a.jpg") < page.find("src=b.jpg") ? "a.jpg" : "b.jpg";
    };

    ASSERT_EQ(run({"pics"}).status, 0);
    const std::string byName = readFile(pics("TN.INC")) + readFile(pics("Pics.INC"));
    EXPECT_STREQ(firstShown(), "a.jpg");
    EXPECT_THAT(readFile(pics("PictavoDir.INI")), Not(HasSubstr("Order")));

    RunResult r = run({"--order", "name", "--order", "taken", "pics"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_STREQ(firstShown(), "b.jpg");
    EXPECT_THAT(readFile(pics("PictavoDir.INI")), HasSubstr("Order=Taken\r\n"));
    ASSERT_EQ(run({"pics"}).status, 0);
    EXPECT_STREQ(firstShown(), "b.jpg");

    ASSERT_EQ(run({"--order=name", "pics"}).status, 0);
    EXPECT_EQ(readFile(pics("TN.INC")) + readFile(pics("Pics.INC")), byName);
    EXPECT_THAT(readFile(pics("PictavoDir.INI")), HasSubstr("Order=Name\r\n"));
}

// --captions: pictures without a description take their files' captions for the page, the
// catalogue's bytes unchanged; without it (or after --no-captions) the album is as before,
// and the check counts the captions left unused.
TEST_F(CliRun, CaptionsOnlyWithTheOption)
{
    writeBytes(pics("a.jpg"), captionedJpeg("Sunset at the lake"));
    writeBytes(pics("b.jpg"), jpegWith({iptcSegment(photoshopResources({iptcDataset(2, 120, "Caf\xE9")}))}));
    writeBytes(pics("c.jpg"), captionedJpeg("Not this one"));
    writeBytes(pics("d.jpg"), makeJpeg(JpegFixture{}));
    const std::string catalog = catalogRecord("c.jpg", "Mine");
    writeFile(pics("@.VQD"), catalog);

    ASSERT_EQ(run({"pics"}).status, 0);
    const std::string asToday = readFile(pics("TN.INC")) + readFile(pics("Pics.INC"));
    EXPECT_THAT(asToday, Not(HasSubstr("Sunset")));

    RunResult r = run({"--no-captions", "--captions", "pics"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string section = readFile(pics("Pics.INC"));
    EXPECT_THAT(section, HasSubstr("<Center>Sunset at the lake</Center>"));
    EXPECT_THAT(section, HasSubstr("<Center>Caf\xC3\xA9</Center>"));
    EXPECT_THAT(section, HasSubstr("<Center>Mine</Center>"));
    EXPECT_THAT(section, Not(HasSubstr("Not this one")));
    EXPECT_EQ(readFile(pics("@.VQD")), catalog);
    EXPECT_THAT(readFile(pics("PictavoDir.INI")), Not(HasSubstr("aption")));

    ASSERT_EQ(run({"--captions", "--no-captions", "pics"}).status, 0);
    EXPECT_EQ(readFile(pics("TN.INC")) + readFile(pics("Pics.INC")), asToday);

    r = run({"--check", "pics"});
    EXPECT_THAT(r.out, HasSubstr("album.html: 2 pictures have captions in their files; use From picture in the "
                                 "editor or --captions\n"));
    EXPECT_THAT(r.out, HasSubstr("a.jpg: no description"));
    // With the option the check reads the descriptions the album would write.
    r = run({"--check", "--captions", "pics"});
    EXPECT_THAT(r.out, Not(HasSubstr("captions in their files")));
    EXPECT_THAT(r.out, Not(HasSubstr("a.jpg: no description")));
    EXPECT_THAT(r.out, HasSubstr("d.jpg: no description"));
    EXPECT_EQ(readFile(pics("@.VQD")), catalog);
}

// With web copies, a HEIC photo gets its copies, upright; a picture with alpha gets PNG
// copies, a still GIF JPEG ones, and an animated GIF keeps its original, noted in the list.
TEST_F(CliRun, WebCopiesOfTheOtherKinds)
{
    writeBytes(pics("phone.heic"), makeHeif({.width = 1000, .height = 600, .orientation = 6}));
    writeBytes(pics("logo.png"), makePng({.width = 900, .height = 500, .alpha = true}));
    writeBytes(pics("wave.gif"), makeGif({.width = 900, .height = 500}));
    writeBytes(pics("spin.gif"), makeGif({.width = 900, .height = 500, .frames = 2}));
    writeBytes(pics("shot.webp"), makeWebp({.width = 1000, .height = 500}));
    writeBytes(pics("tiny.heic"), makeHeif({.width = 120, .height = 90}));

    const RunResult r = run({"--all-kinds", "--web-copies", "pics"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(pics("web/phone.heic.1x.jpg")));
    EXPECT_TRUE(exists(pics("web/shot.webp.1x.jpg")));
    // A HEIC picture however small: only Safari would show the original. Its 2x copy would
    // be its 1x one, and is not made.
    for (const char *copy : {"web/tiny.heic.thumb.jpg", "web/tiny.heic.1x.jpg"})
        EXPECT_TRUE(exists(pics(copy))) << copy;
    EXPECT_FALSE(exists(pics("web/tiny.heic.2x.jpg")));
    EXPECT_TRUE(exists(pics("web/logo.png.1x.png")));
    EXPECT_FALSE(exists(pics("web/logo.png.1x.jpg")));
    EXPECT_TRUE(exists(pics("web/wave.gif.thumb.jpg")));
    EXPECT_FALSE(exists(pics("web/spin.gif.thumb.jpg")));
    const std::string page = readFile(pics("album.html"));
    // Turned upright: 600 x 1000 fitted into 768 x 400.
    EXPECT_THAT(page, HasSubstr("<img src=\"web/phone.heic.1x.jpg\""));
    EXPECT_THAT(page, HasSubstr("width=\"240\" height=\"400\" alt=\"phone.heic\""));
    EXPECT_THAT(page, HasSubstr("<img src=\"web/logo.png.1x.png\""));
    // An original kept is shown at the size its 1x copy would have (wave.gif's).
    EXPECT_THAT(page, HasSubstr("<img src=\"spin.gif\" width=\"720\" height=\"400\""));
    EXPECT_THAT(readFile(pics("web/copies.lst")), HasSubstr("spin.gif.kept"));

    // The check no longer names the HEIC photo: the page shows its copies.
    const RunResult check = run({"--check", "pics"});
    EXPECT_THAT(check.out, Not(HasSubstr("Safari")));
}

// Without libheif a HEIF picture keeps its original, and says why: once on standard error,
// in the list, and in the check. Once libheif is there, the next run makes its copies.
TEST_F(CliRun, WithoutLibheifAHeifPictureKeepsItsOriginalAndSaysWhy)
{
    writeBytes(pics("phone.heic"), makeHeif({.width = 1000, .height = 600}));
    writeBytes(pics("still.avif"), makeHeif({.width = 1000, .height = 600}, true));
    writeBytes(pics("shot.webp"), makeWebp({.width = 1000, .height = 500}));
    extraEnvironment = {"PICTAVO_HEIF_LIBRARY=libheif-not-installed.so.1"};

    const RunResult r = run({"--all-kinds", "--web-copies", "pics"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string said = "The HEIF library is not installed: the HEIC and AVIF pictures keep their originals";
    ASSERT_THAT(r.err, HasSubstr(said));
    EXPECT_EQ(r.err.find(said), r.err.rfind(said));
    EXPECT_TRUE(exists(pics("web/shot.webp.1x.jpg")));
    EXPECT_FALSE(exists(pics("web/phone.heic.1x.jpg")));
    const std::string list = readFile(pics("web/copies.lst"));
    // The settings text percent-encoded, as the list holds it.
    for (const char *kept : {"phone.heic", "still.avif"})
        EXPECT_THAT(list, MatchesRegex("(.|\n)*\n" + std::string(kept) + ".kept\t" + kept +
                                       "\t[0-9]+\t[0-9]+\toriginal%20kept%3A%20the%20HEIF%20library%20is%20not%20"
                                       "installed\n(.|\n)*"));

    const RunResult check = run({"--check", "pics"});
    EXPECT_THAT(check.out, HasSubstr("phone.heic: the HEIF library is not installed: the page shows the original; "
                                     "apt install libheif1"));
    EXPECT_THAT(check.out, HasSubstr("still.avif: the HEIF library is not installed"));

    extraEnvironment.clear();
    const RunResult again = run({"--all-kinds", "--web-copies", "pics"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.err, Not(HasSubstr(said)));
    EXPECT_TRUE(exists(pics("web/phone.heic.1x.jpg")));
    EXPECT_TRUE(exists(pics("web/still.avif.1x.jpg")));
    EXPECT_THAT(run({"--check", "pics"}).out, Not(HasSubstr("HEIF library")));
}

TEST_F(CliRun, UsesTheStoredSettingsAndReplacesOnlyWhatIsGiven)
{
    writePictures();
    // The title holds UTF-8 text beyond ASCII, and the [Mine] section is not the program's own;
    // both must come through the saving unchanged.
    writeFile(pics("PictavoDir.INI"), "[Options]\r\nWebPageTitle=Stored \xc3\xa9t\xc3\xa9\r\nFileName=book.html\r\n"
                                      "PicHeadings=0\r\n[Mine]\r\nkept=yes\r\n");
    // A program settings file in the picture folder is neither read nor written.
    const std::string progIni = "[Main]\r\nPicDirPath=/no/such/folder\r\n";
    writeFile(pics("Pictavo.INI"), progIni);

    // With no folder on the command line the program works in the current directory, which the
    // child inherits from the test. The capture files are still found because path() does not
    // depend on that directory.
    std::filesystem::current_path(pics());
    const RunResult r = run({"--headings"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Pictavo created!\n");

    const std::string page = readFile(pics("book.html"));
    EXPECT_THAT(page, HasSubstr("<Title>Stored \xc3\xa9t\xc3\xa9</Title>"));
    // The heading shows the name in lower case, while the image link keeps the case of the file,
    // Beach.JPG.
    EXPECT_THAT(page, HasSubstr("<H3>beach.jpg</H3>"));
    const std::string ini = readFile(pics("PictavoDir.INI"));
    EXPECT_THAT(ini, HasSubstr("WebPageTitle=Stored \xc3\xa9t\xc3\xa9\r\n"));
    EXPECT_THAT(ini, HasSubstr("FileName=book\r\n"));
    EXPECT_THAT(ini, HasSubstr("PicHeadings=1\r\n"));
    EXPECT_THAT(ini, HasSubstr("kept=yes"));
    EXPECT_EQ(readFile(pics("Pictavo.INI")), progIni);
}

// One damaged picture. bytes is a C string, so it ends at its first zero byte; errPattern has to
// match the whole of standard error, not just a part.
struct BrokenCase {
    const char *name;
    const char *file;
    const char *bytes;
    std::string errPattern;
};

void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.name;
}


class CliBrokenPicture : public CliRun, public testing::WithParamInterface<BrokenCase> {};

TEST_P(CliBrokenPicture, EndsWithTheErrorBoxTextAndSavesNothing)
{
    writePictures();
    // Each case's name begins with a form of "zebra" and so sorts after the pictures of
    // writePictures: the sound ones are measured first, and the run still has to end without a
    // page.
    writeFile(pics(GetParam().file), GetParam().bytes);
    const RunResult r = run({"pics"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, MatchesRegex(GetParam().errPattern));
    // The template and the thumbnails are written before the pictures are measured; the
    // picture section, the page and the settings are not.
    EXPECT_TRUE(exists(pics("TN.INC")));
    for (const char *name : {"Pics.INC", "DLM.INC", "album.html", "PictavoDir.INI"})
        EXPECT_FALSE(exists(pics(name))) << name;
}

// The JPEG case leaves the error number open and fixes only the wording around it. The icon case
// has two bytes, fewer than the header of an icon file.
INSTANTIATE_TEST_SUITE_P(
    Pictures, CliBrokenPicture,
    testing::Values(BrokenCase{"NotABitmap", "Zebra.BMP", "plain text, longer than any bitmap header would be.", "Zebra\\.BMP: Bitmap image is not valid\\.\n"},
                    BrokenCase{"NotAJpeg", "Zebra.jpg", "plain text", "Zebra\\.jpg: JPEG error #[0-9]+\\.\n"},
                    BrokenCase{"ShortIcon", "zebra.ICO", "\1\2", "zebra\\.ICO: Stream read error\\.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The success line comes only once everything is written, the page settings included.
TEST_F(CliRun, FailingSettingsSaveEndsWithoutTheSuccessLine)
{
    writePictures();
    const std::string settings = "[Options]\r\nWebPageTitle=Kept\r\n";
    // These settings name no index file, so the page gets the default name album.html, which is
    // checked below.
    writeFile(pics("PictavoDir.INI"), settings);
    makeReadOnly(pics("PictavoDir.INI"));
    const RunResult r = run({"pics"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The folder was given as "pics", but the message names the file by its full path.
    EXPECT_EQ(r.err, "Unable to write to " + pics("PictavoDir.INI") + ".\n");
    // The page is already written when the saving of the settings fails, and it is left in place.
    EXPECT_TRUE(exists(pics("album.html")));
    EXPECT_EQ(readFile(pics("PictavoDir.INI")), settings);
}

TEST_F(CliRun, ShowsTheMeasuringOnATerminalAndClearsIt)
{
    writePictures();
    const RunResult r = runOnTerminal({"pics"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Pictavo created!\n");
    // The total is 3 because notes.txt is not a picture.
    EXPECT_THAT(r.err, HasSubstr("\rMeasuring pictures: 0 of 3"));
    // The line is blanked and the cursor put back at its start.
    const std::size_t blank = r.err.rfind("\r" + std::string(26, ' ') + "\r");
    ASSERT_NE(blank, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Measuring", blank), std::string::npos);
}

// The catalogue and the e-mail fragment are found without regard to case from the reading
// that lists the pictures.
TEST_F(CliRun, CatalogueAndEmailFragmentFoundUnderOtherCases)
{
    writePictures();
    // Both the catalogue's file name and the picture name inside its record differ in case from
    // what they refer to: "@.vqd" for "@.VQD", "beach.jpg" for Beach.JPG.
    writeFile(pics("@.vqd"), catalogRecord("beach.jpg", "Sunset"));
    writeFile(pics("EMAIL.INC"), "<A HRef=mailto:me@example.org>Write</A>\n");

    const RunResult r = run({"pics"});

    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = readFile(pics("album.html"));
    EXPECT_THAT(page, HasSubstr("<Center>Sunset</Center>\r\n"));
    EXPECT_THAT(page, HasSubstr("\r\n<A HRef=mailto:me@example.org>Write</A>\r\n"));
}

// ---- --check ----

TEST_F(CliRun, CheckPrintsTheFindingsByKindThenTheSummaryAndWritesNothing)
{
    writePictures();
    // Beach.JPG has a sound description and gives no finding, chart.bmp has no record, and the one
    // for tall.jpeg leaves its <b> open.
    writeFile(pics("@.VQD"), catalogRecord("beach.jpg", "Sunset") + catalogRecord("tall.jpeg", "<b>Tall"));
    writeStoredSettings("Stored", "album.html", "1");
    const auto before = snapshot(path());

    // A page option changes what is checked, and is not saved.
    const RunResult r = run({"--check", "--title", "Summer <", "pics"});

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // The missing description comes before the unbalanced tags although chart.bmp and tall.jpeg
    // are not the only order possible: findings are grouped by kind. The title checked is the one
    // from the option, not "Stored".
    EXPECT_EQ(r.out, "chart.bmp: no description: a screen reader reads out the file name instead; write one in "
                     "the description editor\n"
                     "tall.jpeg: the description's tags do not balance: <b> is never closed; correct them, or "
                     "write &lt; for a plain \"<\": the description is copied into the page as HTML\n"
                     "album.html: the title's tags do not balance: a \"<\" that opens no tag; correct them, or "
                     "write &lt; for a plain \"<\": the title is copied into the page as HTML\n"
                     "3 pictures, 3 findings, page 0.0 MB\n");
    auto after = snapshot(path());
    after.erase("run/out");
    after.erase("run/err");
    EXPECT_EQ(after, before);
    expectNoProgramSettingsFile();
}

// Without the option each file of the other kinds is a finding of its own; with it, a HEIC
// picture that the page would show as it is.
TEST_F(CliRun, CheckTellsWhatTheAlbumLeavesOutAndWhatOnlySafariShows)
{
    writeJpeg(pics("Beach.JPG"), JpegFixture{.width = 1200, .height = 800});
    // All three pictures are described, so no finding about missing descriptions mixes with the
    // ones tested here.
    writeFile(pics("@.VQD"), catalogRecord("Beach.JPG", "Sunset") + catalogRecord("phone.HEIC", "Phone") +
                                 catalogRecord("shot.png", "Shot"));
    writeBytes(pics("shot.png"), makePng({}));
    writeBytes(pics("phone.HEIC"), makeHeif({.width = 64, .height = 32}));

    RunResult r = run({"--check", "pics"});
    EXPECT_EQ(r.status, 1);
    // The summary counts one picture, because the two files left out are not part of the album.
    EXPECT_EQ(r.out, "phone.HEIC: left out of the album: HEIC pictures are included only with Include PNG, GIF, "
                     "WebP, AVIF and HEIC pictures (--all-kinds); turn that option on to show it\n"
                     "shot.png: left out of the album: PNG pictures are included only with Include PNG, GIF, WebP, "
                     "AVIF and HEIC pictures (--all-kinds); turn that option on to show it\n"
                     "1 picture, 2 findings, page 0.0 MB\n");

    r = run({"--check", "--all-kinds", "pics"});
    EXPECT_EQ(r.status, 1);
    // Now all three files count as pictures. The PNG is no longer a finding, and the HEIC picture
    // has one for a different reason.
    EXPECT_EQ(r.out, "phone.HEIC: browsers other than Safari cannot show HEIC pictures; turn on web-sized copies\n"
                     "3 pictures, 1 finding, page 0.0 MB\n");
}

// Without the option each video is left out and named; with it, it is listed and no longer
// left out.
TEST_F(CliRun, CheckNamesTheVideosLeftOut)
{
    writeJpeg(pics("IMG_0412.JPG"), JpegFixture{.width = 1200, .height = 800});
    writeFile(pics("@.VQD"), catalogRecord("IMG_0412.JPG", "Beach"));
    writeFile(pics("IMG_0413.MOV"), "");
    writeFile(pics("VID_20240501_120007.mp4"), "");
    writeFile(pics("clip.webm"), "");
    writeFile(pics("clip.mkv"), "");

    const RunResult r = run({"--check", "pics"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "clip.webm: left out of the album: WebM videos are included only with Include videos "
                     "(--videos); turn that option on to show it\n"
                     "IMG_0413.MOV: left out of the album: QuickTime movies are included only with Include "
                     "videos (--videos); turn that option on to show it\n"
                     "VID_20240501_120007.mp4: left out of the album: MP4 videos are included only with Include "
                     "videos (--videos); turn that option on to show it\n"
                     "1 picture, 3 findings, page 0.0 MB\n");
    EXPECT_EQ(run({"--check", "--videos", "--no-videos", "pics"}).out, r.out) << "the later flag wins";
}

// With the option a phone's HEVC movie is named for the browsers that cannot play it and for
// the place it gives, a video that cannot be read for the album it would stop, and an H.264
// MP4 for nothing; the album stops at the broken one, naming it.
TEST_F(CliRun, CheckReadsEachVideosHeader)
{
    test::Clip phone;
    phone.video = {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-tag:v", "hvc1"};
    phone.options = {"-metadata", "location=+48.8583+002.2945/"};
    if (!test::makeClip(pics("IMG_0412.MOV"), phone))
        GTEST_SKIP() << "ffmpeg is not installed";
    test::makeClip(pics("VID_20240501_120007.mp4"));
    writeFile(pics("broken.mp4"), "not a movie");
    writeFile(pics("@.VQD"), catalogRecord("IMG_0412.MOV", "Cake") + catalogRecord("VID_20240501_120007.mp4", "Song") +
                                 catalogRecord("broken.mp4", "Lost"));

    const RunResult r = run({"--check", "--videos", "pics"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "IMG_0412.MOV: browsers other than Safari cannot play HEVC videos; turn on web-sized copies\n"
                     "IMG_0412.MOV: the video holds the place where it was recorded, and the page links to the "
                     "file; remove the place from the video's metadata before publishing\n"
                     "broken.mp4: MP4 video is not valid: the album stops at this video; replace the file or take "
                     "it out of the folder\n"
                     "3 pictures, 3 findings, page 0.0 MB\n");
    const RunResult album = run({"--videos", "pics"});
    EXPECT_EQ(album.status, 1);
    EXPECT_EQ(album.err, "broken.mp4: MP4 video is not valid.\n");
}

// A phone's moving photo, a photo and its short clip under the same name, is one entry of
// the album with the option: the clip is not on the page, and the check tells how many it
// joined; a longer clip of the same name as another photo stays a video of its own.
TEST_F(CliRun, MovingPhotosAreOneEntry)
{
    if (!test::makeClip(pics("IMG_0412.MOV")))
        GTEST_SKIP() << "ffmpeg is not installed";
    test::Clip longer;
    longer.seconds = 5;
    test::makeClip(pics("IMG_0413.mov"), longer);
    writeJpeg(pics("IMG_0412.JPG"), JpegFixture{.width = 1200, .height = 800});
    writeJpeg(pics("IMG_0413.JPG"), JpegFixture{.width = 1200, .height = 800});
    writeFile(pics("@.VQD"), catalogRecord("IMG_0412.JPG", "Cake") + catalogRecord("IMG_0413.JPG", "Candles") +
                                 catalogRecord("IMG_0413.mov", "Song"));

    RunResult r = run({"--check", "--videos", "pics"});
    EXPECT_EQ(r.out, "3 pictures, 0 findings, page 0.0 MB, 1 Live Photo (a photo and its clip) joined\n");
    r = run({"--check", "--videos", "--format", "json", "pics"});
    EXPECT_THAT(r.out,
                testing::MatchesRegex("\\{\"pictures\":3,\"findings\":0,\"pageBytes\":[0-9]+,\"livePhotos\":1\\}\n"));
    ASSERT_EQ(run({"--videos", "pics"}).status, 0);
    const std::string pictures = readFile(pics("Pics.INC"));
    EXPECT_EQ(pictures.find("IMG_0412.MOV"), std::string::npos);
    EXPECT_NE(pictures.find("src=\"IMG_0413.mov\""), std::string::npos);
}

TEST_F(CliRun, CheckWithoutFindingsExitsWithZero)
{
    writeJpeg(pics("Beach.JPG"), JpegFixture{.width = 1200, .height = 800});
    writeFile(pics("@.VQD"), catalogRecord("Beach.JPG", "Sunset"));
    std::filesystem::current_path(pics());

    const RunResult r = run({"--check"});

    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "1 picture, 0 findings, page 0.0 MB\n");
    EXPECT_FALSE(exists(pics("album.html")));
}

TEST_F(CliRun, CheckPrintsJsonLinesForScripts)
{
    writeFile(pics("x.wmf"), "not a metafile");

    const RunResult r = run({"--check", "--format=json", "pics"});

    EXPECT_EQ(r.status, 1);
    // One picture gives three findings, each on its own line, and then the totals. The open parts,
    // [^\n]*, accept other wording but cannot run past the end of a line.
    EXPECT_THAT(r.out,
                MatchesRegex("\\{\"kind\":\"metafile\",\"picture\":1,\"name\":\"x.wmf\",\"problem\":[^\n]*\\}\n"
                             "\\{\"kind\":\"no-description\",\"picture\":1,[^\n]*\\}\n"
                             "\\{\"kind\":\"stops-album\",\"picture\":1,\"name\":\"x.wmf\",\"problem\":\"Metafile is "
                             "not valid: the album stops at this picture\",\"advice\":[^\n]*\\}\n"
                             "\\{\"pictures\":1,\"findings\":3,\"pageBytes\":[0-9]+\\}\n"));
}

// A file named with the byte 0x01 and one named with the text \x01 print alike; the JSON
// line of the first also gives its bytes.
TEST_F(CliRun, CheckJsonGivesTheBytesOfANameThatPrintsWithEscapes)
{
    // The dot ends the hexadecimal escape, so this name holds the single byte 0x01. The next name
    // holds a real backslash followed by x01.
    writeFile(pics("a\x01.jpg"), "");
    writeFile(pics("a\\x01.jpg"), "");

    const RunResult r = run({"--check", "--format=json", "pics"});

    // The byte 0x01 sorts before the backslash, which makes this picture 1. JSON doubles the
    // backslash and the C++ literal doubles both again, hence four here. In the second line
    // "problem" follows the name directly, so no nameBytes was written.
    EXPECT_THAT(r.out, HasSubstr("{\"kind\":\"bad-name\",\"picture\":1,\"name\":\"a\\\\x01.jpg\",\"nameBytes\":\"61012E6A7067\","));
    EXPECT_THAT(r.out, HasSubstr("{\"kind\":\"no-description\",\"picture\":2,\"name\":\"a\\\\x01.jpg\",\"problem\":"));
}

// So does the line of a file that the album leaves out.
TEST_F(CliRun, CheckJsonGivesTheBytesOfALeftOutFilesName)
{
    writeBytes(pics("b\x01.png"), makePng({}));

    const RunResult r = run({"--check", "--format=json", "pics"});

    EXPECT_THAT(r.out, HasSubstr("{\"kind\":\"left-out\",\"picture\":0,\"name\":\"b\\\\x01.png\","
                                 "\"nameBytes\":\"62012E706E67\","));
}

// A phone's HEIC picture saved as .avif, with its position in its EXIF item: the brands
// and the EXIF item tell what its name does not.
TEST_F(CliRun, CheckReadsWhatAHeifPictureHolds)
{
    writeFile(pics("@.VQD"), catalogRecord("phone.avif", "Phone"));
    writeBytes(pics("phone.avif"), makeHeif({.width = 64, .height = 32, .gps = true}));

    const RunResult r = run({"--check", "--all-kinds", "pics"});

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "phone.avif: the file is a HEIC picture though named .avif: browsers other than Safari cannot "
                     "show it; turn on web-sized copies\n"
                     "phone.avif: the picture holds the GPS position where it was taken, and the page links to the "
                     "file; remove the position from the picture's EXIF and XMP data before publishing\n"
                     "1 picture, 2 findings, page 0.0 MB\n");
}

// Before the first run with web copies, a picture whose header shows it too large to
// decode is found, and no web folder is made.
TEST_F(CliRun, CheckWithWebCopiesBeforeTheFirstRunTellsWhatTheHeadersShow)
{
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\xff\xff\0\0\xff\xff\x08\x02\0\0\0", 29);
    png += std::string(4, '\0') + std::string("\0\0\0\x10IDAT", 8) + std::string(20, '\0');
    writeFile(pics("huge.png"), png);
    writeFile(pics("@.VQD"), catalogRecord("huge.png", "Huge"));

    const RunResult r = run({"--check", "--web-copies", "--all-kinds", "pics"});

    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("huge.png: too large to make web copies of: the page shows the original; save a "
                                 "smaller copy of it, at most 100 million pixels\n"));
    EXPECT_FALSE(exists(pics("web")));
}

TEST_F(CliRun, CheckOfAFolderThatCannotBeReadExitsWithTwo)
{
    // Permissions do not stop root from listing a folder, so the failure could not be brought
    // about.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    // With only the execute bit the folder can be entered but not listed.
    fs::permissions(pics(), fs::perms::owner_exec);

    const RunResult r = run({"--check", "pics"});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

// Killed at any moment, a run leaves every file it writes whole (the old bytes or the new) and
// at most one hidden temporary file, which the next run removes. The kills are placed by the
// run's progress: after the k-th file has taken its final name (seen through inotify), then
// at a random offset, so that every stage of the run is hit.
TEST_F(CliRun, KilledRunsLeaveWholeFilesAndNoTemporaryAfterTheNextRun)
{
    const std::vector<std::uint8_t> jpeg = makeJpeg(JpegFixture{});
    const std::string bytes(jpeg.begin(), jpeg.end());
    // Many pictures lengthen the run, which gives the kills room to land inside it. Counting from
    // 10000 keeps all numbers at five digits, so the order of names is the order of numbers.
    for (int i = 0; i < 3000; ++i)
        writeFile(pics("p" + std::to_string(10000 + i) + ".jpg"), bytes);
    // The title and the headings both differ, so the page, the picture section and the settings
    // each have two distinct contents.
    const std::vector<std::vector<std::string>> requests = {{"--title", "Old", "--headings", "pics"},
                                                            {"--title", "New", "--no-headings", "pics"}};
    // The files other than the pictures, without the footer's time of making.
    const auto writtenFiles = [&] {
        std::map<std::string, std::string> files;
        for (const auto &entry : fs::directory_iterator(pics())) {
            if (entry.path().extension() == ".jpg")
                continue;
            std::string content = readFile(entry.path().string());
            // Cuts from the footer's text up to its <BR>. If a page breaks off before the <BR>,
            // the rest is erased, and the page then still differs from a whole one.
            if (const std::size_t made = content.find("Page created using"); made != std::string::npos)
                content.erase(made, content.find("<BR>", made) - made);
            files[entry.path().filename().string()] = std::move(content);
        }
        return files;
    };
    std::vector<std::map<std::string, std::string>> versions;
    std::chrono::steady_clock::duration runTime {};
    // Two undisturbed runs give the only contents a file may have later. The longer of their times
    // sets the range for the random kills.
    for (const auto &request : requests) {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(run(request).status, 0);
        runTime = std::max(runTime, std::chrono::steady_clock::now() - started);
        versions.push_back(writtenFiles());
    }
    // Both runs must leave equally many files, because filesPerRun is taken from the first and
    // used for both.
    ASSERT_EQ(versions[0].size(), versions[1].size());
    // If these files were alike in both versions, "old or new" would say nothing about them.
    for (const char *name : {"album.html", "Pics.INC", "PictavoDir.INI"})
        ASSERT_NE(versions[0].at(name), versions[1].at(name)) << name << " is the same in both requests";

    // Without IN_NONBLOCK the last read in drainEvents would block once the queue is empty.
    // IN_CLOEXEC keeps the descriptor out of the started program.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_MOVED_TO reports a file when it is renamed into place, so writes to a temporary file are
    // not counted.
    ASSERT_GE(::inotify_add_watch(watch, pics().c_str(), IN_MOVED_TO), 0);
    const unsigned seed = std::random_device{}();
    // A failure message then names the seed, with which the same offsets can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto drainEvents = [&] {
        // Events differ in length: each header is followed by len bytes of name, so the step to
        // the next one is the header's size plus len. The buffer is aligned for the header because
        // it is read in place.
        alignas(inotify_event) char events[4096];
        int count = 0;
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (char *at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(at)->len)
                ++count;
        return count;
    };
    const int filesPerRun = static_cast<int>(versions[0].size()) - 1; // the template stays
    for (int kill = 0; kill < 36; ++kill) {
        // Events left from the run before would otherwise be counted as files of this one.
        drainEvents();
        // Goes round from 0 to filesPerRun: with five files per run, kill 0 waits for no file,
        // kill 5 for all five, and kill 6 starts again at 0.
        const int afterFiles = kill % (filesPerRun + 1);
        // When no file is awaited, the kill falls anywhere within the measured run time; otherwise
        // it follows the awaited file by at most 3 milliseconds.
        const auto offset = afterFiles == 0 ? std::chrono::duration_cast<std::chrono::microseconds>(runTime) *
                                                  std::uniform_real_distribution<>(0, 1)(random)
                                            : std::chrono::microseconds(std::uniform_int_distribution<>(0, 3000)(random));
        const pid_t pid = start(requests[kill % 2], path("run/err"), O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        // One round can count several files, so the kill may come later than the file aimed at.
        // The poll gives up after 50 milliseconds so that a child which ended without further
        // events is noticed.
        for (int seen = 0; seen < afterFiles && !ended;) {
            pollfd p {watch, POLLIN, 0};
            ::poll(&p, 1, 50);
            seen += drainEvents();
            // WNOHANG returns the pid once the child has ended and collects it at the same time.
            // From then on the pid must be neither waited for nor killed, which ended guards
            // below.
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
        }
        // Polls without sleeping, because the offsets are in microseconds and a sleep could
        // overshoot them.
        for (const auto until = std::chrono::steady_clock::now() + offset;
             !ended && std::chrono::steady_clock::now() < until;)
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            ::kill(pid, SIGKILL);
            // SIGKILL takes effect on its own time; only after this wait is it certain that the
            // child writes nothing more while the files are read.
            waitFor(pid);
        }

        int temporaries = 0;
        for (const auto &[name, content] : writtenFiles()) {
            // A name that a whole run does not leave behind can only be a temporary file, and it
            // has to match the pattern of those.
            if (!versions[0].count(name)) {
                EXPECT_THAT(name, MatchesRegex("\\.pictavo-temp-[0-7]")) << "after kill " << kill;
                ++temporaries;
            } else {
                EXPECT_TRUE(content == versions[0].at(name) || content == versions[1].at(name))
                    << name << " is neither old nor new after kill " << kill;
            }
        }
        // The folder is not cleaned between kills, so this also fails when a run leaves the
        // temporary file of an earlier one lying beside its own.
        EXPECT_LE(temporaries, 1) << "after kill " << kill;
    }
    ::close(watch);

    // A last undisturbed run must restore the first version exactly. The maps are compared by name
    // as well as content, so a leftover temporary file would fail here.
    ASSERT_EQ(run(requests[0]).status, 0);
    EXPECT_EQ(writtenFiles(), versions[0]);
}

} // namespace
} // namespace pictavo::test
