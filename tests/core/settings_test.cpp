/*
 * Checks how the program settles on a picture folder, how it switches folders, and how a folder's
 * page settings go to and from its INI file. Two files are in play: the program settings file in
 * the start directory, which remembers the picture folder, and a folder settings file inside the
 * picture folder itself. The usual path is ChooseStartFolder, which sets and stores the folder,
 * then ApplyPicDir, which loads that folder's settings and picture list into the State, then
 * SaveDirSettings, which writes the page settings out. Tests that only save call SetPicDirPaths
 * first, so that the State knows which file to write.
 */
#include "core/Common.h"
#include "platform/Error.h"
#include "support/TempFolder.h"
#include "platform/folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// Gives each test a new State whose start directory is that test's own temporary folder, so
// nothing remembered by one test reaches the next.
class Settings : public test::TempFolder {
protected:
    void SetUp() override
    {
        // The base set-up must come first: TakeStartDir records the current directory, and the
        // tests expect that to be the temporary folder.
        TempFolder::SetUp();
        TakeStartDir(s);
    }

    // The program settings file's remembered folder, as a fresh reader sees it.
    std::string rememberedFolder() const
    {
        // Opens the file anew instead of asking s.common.ProgIni, so the answer is what was really
        // stored. The fallback text tells a missing key from an empty value.
        return IniFile(path(ProgIniName)).readString("Main", "PicDirPath", "<missing>");
    }

    // The name is relative to the current directory. Only the last level is made, so a parent
    // folder has to exist already.
    static void makeFolder(const std::string &name) { std::filesystem::create_directory(name); }

    State s;
};

TEST_F(Settings, StartDirIsTheCurrentDirectory)
{
    EXPECT_EQ(s.main.StartDir, path());
    EXPECT_EQ(s.common.ProgIniPath, path(ProgIniName));
    EXPECT_EQ(s.common.ProgIni.path(), path(ProgIniName));
    EXPECT_FALSE(exists(ProgIniName)) << "making the settings object creates no file";
}

TEST_F(Settings, FirstRunChoosesTheStartDirectoryAndCreatesBothFiles)
{
    ChooseStartFolder(s);
    EXPECT_EQ(s.common.PicDirPath, path());
    EXPECT_EQ(rememberedFolder(), path());

    ApplyPicDir(s, s.common.PicDirPath, {"a.jpg"});
    SaveDirSettings(s);
    EXPECT_EQ(readPageSettings(IniFile(path(DirIniName))),
              (PageSettings{"My Pictavo", "album.html", true}));
}

TEST_F(Settings, StartFolderKeepsItsStoredSettings)
{
    // All three values differ from the defaults (My Pictavo, album.html, headings on), so falling
    // back to a default at any step would show.
    writeFile(DirIniName, "[Options]\r\nWebPageTitle=Summer\r\nFileName=x.html\r\nPicHeadings=0\r\n");
    ChooseStartFolder(s);
    ApplyPicDir(s, s.common.PicDirPath, {});
    SaveDirSettings(s);
    const PageSettings stored{"Summer", "x.html", false};
    EXPECT_EQ(s.main.Page, stored);
    EXPECT_EQ(readPageSettings(IniFile(path(DirIniName))), stored);
}

// One state of the remembered folder, both in the settings file and on disk, with the folder that
// should be chosen for it.
struct RememberedCase {
    const char *name;
    const char *stored;       // the PicDirPath line's value; nullptr: no such line
    bool makeIt;              // whether "pics" is made as a folder
    bool pickedIsPics;        // expected: the remembered folder rather than StartDir
};

class RememberedFolder : public Settings, public testing::WithParamInterface<RememberedCase> {};

TEST_P(RememberedFolder, IsUsedOnlyWhenItIsAnExistingFolder)
{
    const RememberedCase &c = GetParam();
    if (c.makeIt)
        makeFolder("pics");
    // Made in every case, so that NamesAFile points at something that exists but is not a folder.
    writeFile("not-a-folder", "x");
    // A std::string cannot be built from nullptr, so a missing key becomes empty here. Writing the
    // file below tests c.stored again to keep the missing key and the empty value apart.
    const std::string stored = c.stored ? std::string(c.stored) : std::string();
    // A relative name becomes a full path inside the test folder, "pics" turning into
    // path("pics"). An empty value stays empty, or it would no longer test an empty line.
    const std::string value = stored.starts_with("/") || stored.empty() ? stored : path(stored);
    writeFile(ProgIniName, c.stored ? "[Main]\r\nPicDirPath=" + value + "\r\n" : "[Main]\r\n");

    ChooseStartFolder(s);
    const std::string expected = c.pickedIsPics ? path("pics") : path();
    EXPECT_EQ(s.common.PicDirPath, expected);
    EXPECT_EQ(rememberedFolder(), expected) << "the choice is written back every time";
}

INSTANTIATE_TEST_SUITE_P(, RememberedFolder,
                         testing::Values(RememberedCase{"Exists", "pics", true, true},
                                         RememberedCase{"Deleted", "pics", false, false},
                                         RememberedCase{"NamesAFile", "not-a-folder", false, false},
                                         RememberedCase{"EmptyValue", "", false, false},
                                         RememberedCase{"MissingKey", nullptr, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct PageCase {
    const char *name;
    const char *fileText; // nullptr: no folder settings file
    PageSettings expected;
};

// Built on TempFolder directly, since reading page settings needs a file but no State.
class PageSettingsRead : public test::TempFolder, public testing::WithParamInterface<PageCase> {};

TEST_P(PageSettingsRead, GivesDefaultsOnlyForWhatIsMissing)
{
    const PageCase &c = GetParam();
    if (c.fileText)
        writeFile(DirIniName, c.fileText);
    EXPECT_EQ(readPageSettings(IniFile(path(DirIniName))), c.expected);
}

// A key that is present counts even when empty: "PicHeadings=" gives false although the default is
// true. Switches are on only for 1, and Order only for Taken. Expected values list the members in
// order, so VideosOn has to spell out the false ones before its own true; members left out keep
// their defaults.
INSTANTIATE_TEST_SUITE_P(
    , PageSettingsRead,
    testing::Values(
        PageCase{"NoFile", nullptr, {"My Pictavo", "album.html", true}},
        PageCase{"NoSection", "[Other]\r\nWebPageTitle=x\r\n", {"My Pictavo", "album.html", true}},
        PageCase{"AllStored", "[Options]\r\nWebPageTitle=Trip\r\nFileName=t.htm\r\nPicHeadings=1\r\n",
                 {"Trip", "t.htm", true}},
        PageCase{"EmptyTitleStaysEmpty", "[Options]\r\nWebPageTitle=\r\n", {"", "album.html", true}},
        PageCase{"HeadingsZero", "[Options]\r\nPicHeadings=0\r\n", {"My Pictavo", "album.html", false}},
        PageCase{"HeadingsWord", "[Options]\r\nPicHeadings=yes\r\n", {"My Pictavo", "album.html", false}},
        PageCase{"HeadingsEmpty", "[Options]\r\nPicHeadings=\r\n", {"My Pictavo", "album.html", false}},
        PageCase{"HeadingsMissing", "[Options]\r\nFileName=a.html\r\n", {"My Pictavo", "a.html", true}},
        PageCase{"WebCopiesOn", "[Options]\r\nWebCopies=1\r\n", {"My Pictavo", "album.html", true, true}},
        PageCase{"WebCopiesWord", "[Options]\r\nWebCopies=yes\r\n", {"My Pictavo", "album.html", true, false}},
        PageCase{"WebCopiesEmpty", "[Options]\r\nWebCopies=\r\n", {"My Pictavo", "album.html", true, false}},
        PageCase{"AllKindsOn", "[Options]\r\nAllKinds=1\r\n", {"My Pictavo", "album.html", true, false, true}},
        PageCase{"AllKindsWord", "[Options]\r\nAllKinds=on\r\n", {"My Pictavo", "album.html", true, false, false}},
        PageCase{"OrderTaken", "[Options]\r\nOrder=Taken\r\n", {"My Pictavo", "album.html", true, false, false, true}},
        PageCase{"OrderName", "[Options]\r\nOrder=Name\r\n", {"My Pictavo", "album.html", true, false, false, false}},
        PageCase{"OrderOtherWord", "[Options]\r\nOrder=Date\r\n", {"My Pictavo", "album.html", true, false, false, false}},
        PageCase{"OrderOne", "[Options]\r\nOrder=1\r\n", {"My Pictavo", "album.html", true, false, false, false}},
        PageCase{"VideosOn", "[Options]\r\nVideos=1\r\n", {"My Pictavo", "album.html", true, false, false, false, true}},
        PageCase{"VideosWord", "[Options]\r\nVideos=yes\r\n", {"My Pictavo", "album.html", true}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Settings, ApplyPicDirDescribesTheNewFolder)
{
    makeFolder("pics");
    writeFile("pics/" + std::string(DirIniName), "[Options]\r\nWebPageTitle=Pics\r\n");
    // An entry left from an earlier folder, which the new list must replace rather than extend.
    s.common.PicList = {TPicRec{"old.jpg", "kept?", 0}};

    ApplyPicDir(s, path("pics"), {"a.JPG", "b.jpeg"});
    EXPECT_EQ(s.common.PicDirPath, path("pics"));
    EXPECT_EQ(s.common.CatalogPath, path("pics/@.VQD"));
    EXPECT_EQ(s.common.DirIniPath, path("pics/PictavoDir.INI"));
    EXPECT_EQ(s.common.DirIni.path(), s.common.DirIniPath);
    EXPECT_EQ(s.main.Page, (PageSettings{"Pics", "album.html", true}));
    EXPECT_EQ(s.common.PicList,
              (std::vector<TPicRec>{TPicRec{"a.JPG", "", 0}, TPicRec{"b.jpeg", "", 0}}));
    // The folder is remembered by ApplyPicDir itself, with no call to SaveDirSettings.
    EXPECT_EQ(rememberedFolder(), path("pics"));
}

TEST_F(Settings, ApplyPicDirWritesNoFolderSettingsAndDropsTypedValues)
{
    makeFolder("a");
    makeFolder("b");
    writeFile("a/" + std::string(DirIniName), "[Options]\r\nWebPageTitle=Stored\r\n");

    ApplyPicDir(s, path("a"), {});
    // Changed in memory only. Moving to b loads b's settings over it, and coming back to a reads
    // the stored title again.
    s.main.Page.PageTitle = "Typed";
    ApplyPicDir(s, path("b"), {});
    EXPECT_FALSE(exists(path("b/PictavoDir.INI")));
    ApplyPicDir(s, path("a"), {});
    EXPECT_EQ(s.main.Page.PageTitle, "Stored");
    EXPECT_EQ(readFile(path("a/PictavoDir.INI")), "[Options]\r\nWebPageTitle=Stored\r\n");
}

TEST_F(Settings, FailedProgramSettingsWriteStillSwitchesToTheNewFolderThenRaises)
{
    makeFolder("a");
    makeFolder("b");
    writeFile("b/" + std::string(DirIniName), "[Options]\r\nWebPageTitle=Bee\r\nPicHeadings=0\r\n");
    // Has to run before the file is made read-only, as it stores a as the remembered folder that
    // the last check expects to find.
    ApplyPicDir(s, path("a"), {"a1.jpg"});
    // A description belonging to a's picture, which must not turn up in b's list.
    s.common.PicList[0].Description = "from a";
    makeReadOnly(ProgIniName);

    // The State is already wholly on b when the error comes out, so a caller that catches it must
    // not assume the old folder is still current.
    EXPECT_THAT([&] { ApplyPicDir(s, path("b"), {"b1.jpg", "b2.jpg"}); },
                testing::ThrowsMessage<Error>(testing::StrEq("Unable to write to " + path(ProgIniName))));
    EXPECT_EQ(s.common.PicDirPath, path("b"));
    EXPECT_EQ(s.common.CatalogPath, path("b/@.VQD"));
    EXPECT_EQ(s.common.DirIni.path(), path("b/PictavoDir.INI"));
    EXPECT_EQ(s.main.Page, (PageSettings{"Bee", "album.html", false}));
    EXPECT_EQ(s.common.PicList,
              (std::vector<TPicRec>{TPicRec{"b1.jpg", "", 0}, TPicRec{"b2.jpg", "", 0}}));
    EXPECT_EQ(rememberedFolder(), path("a")) << "the read-only file keeps the previous folder";
}

TEST_F(Settings, SaveDirSettingsWritesTheThreeKeysInOrderAndReadsBack)
{
    SetPicDirPaths(s, path());
    // The double space and the comma check that the title is stored and read back exactly.
    s.main.Page = PageSettings{"Our  Summer, 2026", "index.htm", false};
    SaveDirSettings(s);
    const std::string text = readFile(DirIniName);
    const auto title = text.find("WebPageTitle=Our  Summer, 2026\r\n");
    const auto index = text.find("FileName=index.htm\r\n");
    const auto headings = text.find("PicHeadings=0\r\n");
    // These stop the test if a key is missing. npos is the largest size_t, so a missing later key
    // would otherwise pass the order checks.
    ASSERT_NE(title, std::string::npos) << text;
    ASSERT_NE(index, std::string::npos) << text;
    ASSERT_NE(headings, std::string::npos) << text;
    EXPECT_LT(title, index);
    EXPECT_LT(index, headings);
    EXPECT_EQ(readPageSettings(s.common.DirIni), s.main.Page);

    s.main.Page.PicHeadings = true;
    SaveDirSettings(s);
    EXPECT_NE(readFile(DirIniName).find("PicHeadings=1\r\n"), std::string::npos);
}

// Each option's key is written once the option is on, after the three keys, and from then
// on also when it is off; a folder that never had it on keeps the three-key file.
struct OptionKeyCase {
    const char *key;
    // A pointer to member lets one test body switch whichever option the case names.
    bool PageSettings::*option;
    // Order stores words instead of digits, so its case replaces both values.
    const char *on = "1";
    const char *off = "0";
};

class OptionKeySaved : public Settings, public testing::WithParamInterface<OptionKeyCase> {};

TEST_P(OptionKeySaved, OnceUsed)
{
    const OptionKeyCase &c = GetParam();
    SetPicDirPaths(s, path());
    s.main.Page = PageSettings{"T", "a.html", true, false};
    SaveDirSettings(s);
    // Compared as the whole file, so a key for an option that was never on would fail the test.
    const std::string threeKeys = "[Options]\r\nWebPageTitle=T\r\nFileName=a.html\r\nPicHeadings=1\r\n";
    EXPECT_EQ(readFile(DirIniName), threeKeys);

    s.main.Page.*c.option = true;
    SaveDirSettings(s);
    EXPECT_EQ(readFile(DirIniName), threeKeys + c.key + "=" + c.on + "\r\n");
    EXPECT_TRUE(readPageSettings(s.common.DirIni).*c.option);

    s.main.Page.*c.option = false;
    SaveDirSettings(s);
    // Switching off rewrites the key with its off value and does not remove it.
    EXPECT_EQ(readFile(DirIniName), threeKeys + c.key + "=" + c.off + "\r\n");
    EXPECT_FALSE(readPageSettings(s.common.DirIni).*c.option);
}

INSTANTIATE_TEST_SUITE_P(, OptionKeySaved,
                         testing::Values(OptionKeyCase{"WebCopies", &PageSettings::WebCopies},
                                         OptionKeyCase{"AllKinds", &PageSettings::AllKinds},
                                         OptionKeyCase{"Order", &PageSettings::OrderTaken, "Taken", "Name"},
                                         OptionKeyCase{"Videos", &PageSettings::Videos}),
                         [](const auto &info) { return std::string(info.param.key); });

TEST_F(Settings, SaveDirSettingsIntoAReadOnlyFileRaises)
{
    SetPicDirPaths(s, path());
    writeFile(DirIniName, "[Options]\r\nWebPageTitle=Old\r\n");
    makeReadOnly(DirIniName);
    s.main.Page = PageSettings{"New", "album.html", true};
    EXPECT_THAT([&] { SaveDirSettings(s); },
                testing::ThrowsMessage<Error>(testing::StrEq("Unable to write to " + path(DirIniName))));
    EXPECT_EQ(readFile(DirIniName), "[Options]\r\nWebPageTitle=Old\r\n");
}

// A write that fails part way, here at a file size limit that the old file and the file
// with only its title changed stay under, leaves the old file whole, not one key new.
TEST_F(Settings, SaveDirSettingsFailingPartWayLeavesTheFileAllOld)
{
    SetPicDirPaths(s, path());
    const std::string before = "[Options]\r\nWebPageTitle=Old\r\nFileName=a.html\r\nPicHeadings=1\r\n";
    writeFile(DirIniName, before);
    // The title keeps its length but the long file name takes the text from 61 bytes to 260. A
    // writer that stored key by key would get the new title in and then fail on the name.
    s.main.Page = PageSettings{"New", std::string(200, 'i') + ".html", false};

    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // 61 + 16 = 77 bytes. Only the soft limit is lowered, because an ordinary process may raise
    // that again up to the hard limit.
    limited.rlim_cur = before.size() + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    // The message is kept and checked later, since the limit holds for the whole process and must
    // be lifted before the test reports or reads anything. If nothing is thrown, error stays empty
    // and the comparison fails.
    try {
        SaveDirSettings(s);
    } catch (const Error &e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(error, "Unable to write to " + path(DirIniName));
    EXPECT_EQ(readFile(DirIniName), before);
}

// The separator is added even when the folder already ends in one: "/" + "/" + "@.VQD" gives
// "//@.VQD". Only the path strings are compared, so no temporary folder is needed.
TEST(SettingsPaths, RootFolderGivesDoubledSeparator)
{
    State s;
    SetPicDirPaths(s, "/");
    EXPECT_EQ(s.common.PicDirPath, "/");
    EXPECT_EQ(s.common.CatalogPath, "//@.VQD");
    EXPECT_EQ(s.common.DirIniPath, "//PictavoDir.INI");
    EXPECT_EQ(s.common.DirIni.path(), "//PictavoDir.INI");
}

} // namespace
} // namespace pictavo
