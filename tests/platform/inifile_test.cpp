/*
 * Pins down INI reading and writing in two layers. Table-driven cases first run iniRead and
 * iniWrite on plain strings with no disk involved, and each write case reads its own result back.
 * The later tests go through IniFile inside a temporary folder and check when a file comes into
 * being, how its name is matched, what a failed write leaves behind, and that a batch of writes
 * gives the same bytes as single ones. These tests use relative names, so they rely on the fixture
 * making its folder the current one.
 */
#include "platform/inifile.h"

#include "platform/Error.h"
#include "support/error_of.h"
#include "support/TempFolder.h"
#include "support/unusual_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// One lookup and its expected outcome. When found is false the value member is not compared, so
// those rows leave it empty.
struct ReadCase {
    const char *name;
    std::string text;
    std::string section;
    std::string key;
    bool found;
    std::string value; // when found; the default "DEF" otherwise
};

class IniReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsValueOrDefault)
{
    const ReadCase &c = GetParam();
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails the second check.
    bool found = !c.found;
    EXPECT_EQ(iniRead(c.text, c.section, c.key, "DEF", found), c.found ? c.value : "DEF");
    EXPECT_EQ(found, c.found);
}

// FileName is present with nothing after its equals sign; this is what tells a found empty value
// from a missing key.
const std::string options = "[Options]\r\nWebPageTitle=My trip\r\nFileName=\r\nPicHeadings=0\r\n";

// Values are cut to 2047 bytes, but not inside a UTF-8 character: 2046 letters plus the two bytes
// C3 A9 make 2048, and a cut at 2047 would keep half the character, so 2046 bytes come back. One
// matching pair of quotes is removed after the outer blanks, so blanks inside the quotes survive,
// and a lone or mismatched quote stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniReadTest,
    testing::Values(
        ReadCase{"Plain", options, "Options", "WebPageTitle", true, "My trip"},
        ReadCase{"EmptyValueIsNotDefault", options, "Options", "FileName", true, ""},
        ReadCase{"MissingKey", options, "Options", "Other", false, ""},
        ReadCase{"MissingSection", options, "Main", "WebPageTitle", false, ""},
        ReadCase{"EmptyText", "", "Options", "FileName", false, ""},
        ReadCase{"SectionAndKeyIgnoreCase", options, "OPTIONS", "webpagetitle", true, "My trip"},
        ReadCase{"BlanksAroundRemoved", "  [ Main ]  \n\t PicDirPath \t=  /home/a b \t\n", "Main", "PicDirPath", true, "/home/a b"},
        ReadCase{"DoubleQuotesRemoved", "[s]\nk=\" padded \"\n", "s", "k", true, " padded "},
        ReadCase{"SingleQuotesRemoved", "[s]\nk='x'\n", "s", "k", true, "x"},
        ReadCase{"OnlyOnePairRemoved", "[s]\nk=\"\"x\"\"\n", "s", "k", true, "\"x\""},
        ReadCase{"MismatchedQuotesKept", "[s]\nk=\"x'\n", "s", "k", true, "\"x'"},
        ReadCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", true, "\""},
        ReadCase{"FirstEqualsSplits", "[s]\nk=a=b\n", "s", "k", true, "a=b"},
        ReadCase{"KeyInOtherSectionNotSeen", "[a]\nk=1\n[b]\nj=2\n", "b", "k", false, ""},
        ReadCase{"KeyBeforeAnySectionNotSeen", "k=1\n[s]\n", "s", "k", false, ""},
        ReadCase{"FirstOccurrenceWins", "[s]\nk=1\nK=2\n", "s", "k", true, "1"},
        ReadCase{"CommentsIgnored", "[s]\n;k=1\n# k=2\nk=3\n", "s", "k", true, "3"},
        ReadCase{"UnknownLinesSkipped", "[s]\njunk line\n=orphan\nk=v", "s", "k", true, "v"},
        ReadCase{"CrOnlyBreaks", "[s]\rk=v\r", "s", "k", true, "v"},
        ReadCase{"LongValueCut", "[s]\nk=" + std::string(3000, 'v') + "\n", "s", "k", true, std::string(2047, 'v')},
        ReadCase{"LongValueCutWholeCharacters", "[s]\nk=" + std::string(2046, 'v') + "\xC3\xA9" + "\n", "s", "k", true,
                 std::string(2046, 'v')},
        ReadCase{"ValueAtLimitKept", "[s]\nk=" + std::string(2047, 'v'), "s", "k", true, std::string(2047, 'v')}),
    [](const auto &info) { return std::string(info.param.name); });

// Both before and after are whole texts, so a stray change to a neighbouring line or its line
// break shows up.
struct WriteCase {
    const char *name;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

class IniWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheKeyLine)
{
    const WriteCase &c = GetParam();
    const std::string written = iniWrite(c.before, c.section, c.key, c.value);
    EXPECT_EQ(written, c.after);
    bool found = false;
    // Reading back ties the two functions together: quotes that iniWrite adds must come off again
    // in iniRead.
    EXPECT_EQ(iniRead(written, c.section, c.key, "DEF", found), c.value);
    EXPECT_TRUE(found);
}

// A replaced line takes the caller's spelling of the key and loses the blanks around the equals
// sign, but keeps its own line break. Added lines end in CR LF even in a file with bare line
// feeds. A new key goes after the last non-blank line of its section, so the blank line before [b]
// stays where it was. Quotes are added just where reading would otherwise strip something: " My
// trip " gets them, a "b" c does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniWriteTest,
    testing::Values(
        WriteCase{"NewFile", "", "Main", "PicDirPath", "/home/a", "[Main]\r\nPicDirPath=/home/a\r\n"},
        WriteCase{"ReplacesValueKeepsOtherLines", "; mine\n[Options]\nWebPageTitle = Old \n  junk\nFileName=x\n[Other]\nWebPageTitle=o\n",
                  "options", "WEBPAGETITLE", "New",
                  "; mine\n[Options]\nWEBPAGETITLE=New\n  junk\nFileName=x\n[Other]\nWebPageTitle=o\n"},
        WriteCase{"FirstOccurrenceInFirstSection", "[s]\nk=1\nk=2\n[s]\nk=3\n", "s", "k", "9", "[s]\nk=9\nk=2\n[s]\nk=3\n"},
        WriteCase{"NewKeyAfterSectionsLastLine", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "k", "v",
                  "[a]\r\nx=1\r\nk=v\r\n\r\n[b]\r\ny=2\r\n"},
        WriteCase{"NewKeyInEmptySectionAtEndWithoutBreak", "[a]", "a", "k", "v", "[a]\r\nk=v\r\n"},
        WriteCase{"NewSectionAfterLastLineWithoutBreak", "[a]\r\nx=1", "b", "k", "v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        WriteCase{"NewSectionAfterLfFile", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n[b]\r\nk=v\r\n"},
        WriteCase{"EmptyValue", "[s]\r\nk=old\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
        WriteCase{"BlanksKeptByQuotes", "", "s", "k", " My trip ", "[s]\r\nk=\" My trip \"\r\n"},
        WriteCase{"QuotesKeptByQuotes", "", "s", "k", "'x'", "[s]\r\nk=\"'x'\"\r\n"},
        WriteCase{"InnerQuotesUnchanged", "", "s", "k", "a \"b\" c", "[s]\r\nk=a \"b\" c\r\n"},
        WriteCase{"NonUtf8BytesUnchanged", "[s]\r\nk=\xE9\r\n", "s", "k", "\xFF\xE9", "[s]\r\nk=\xFF\xE9\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Kept apart from the table since such a value does not read back unchanged: CR and LF each become
// one blank, so CR LF leaves two. Otherwise the text after the break would be read as a section of
// its own.
TEST(IniWriteTest, LineBreaksInValueCannotAddLines)
{
    const std::string written = iniWrite("", "s", "k", "a\r\n[Main]\nPicDirPath=/x");
    EXPECT_EQ(written, "[s]\r\nk=a  [Main] PicDirPath=/x\r\n");
    bool found = true;
    iniRead(written, "Main", "PicDirPath", "", found);
    EXPECT_FALSE(found);
}

using IniFileTest = test::TempFolder;

TEST_F(IniFileTest, MakingAnObjectTouchesNoFileAndReadsDefaults)
{
    // The name need not belong to an existing file; a read then hands back the caller's default
    // and creates nothing.
    const IniFile ini("PictavoDir.INI");
    EXPECT_EQ(ini.path(), "PictavoDir.INI");
    EXPECT_EQ(ini.readString("Options", "WebPageTitle", "My Pictavo"), "My Pictavo");
    EXPECT_FALSE(exists("PictavoDir.INI"));
}

TEST_F(IniFileTest, WritesGoToTheFileAtOnce)
{
    const IniFile ini(path("PictavoDir.INI"));
    ini.writeString("Options", "WebPageTitle", "Trip");
    // Checked while the object is still alive, so a write held back until destruction would fail
    // here.
    EXPECT_EQ(readFile("PictavoDir.INI"), "[Options]\r\nWebPageTitle=Trip\r\n");
    ini.writeString("Options", "FileName", "album.html");
    // Emptying a value keeps its line and its place before FileName. The read below must then give
    // "" and not the default.
    ini.writeString("Options", "WebPageTitle", "");
    EXPECT_EQ(readFile("PictavoDir.INI"), "[Options]\r\nWebPageTitle=\r\nFileName=album.html\r\n");
    EXPECT_EQ(ini.readString("options", "webpagetitle", "My Pictavo"), "");
    EXPECT_EQ(IniFile(path("PictavoDir.INI")).readString("Options", "FileName", ""), "album.html");
}

TEST_F(IniFileTest, NoPlainFileReadsAsMissing)
{
    for (const test::SpecialFile kind : test::specialFiles()) {
        const std::string name = std::string(test::specialFileName(kind)) + ".INI";
        makeSpecialFile(kind, name);
        // Opening a special file can block, as a FIFO without a writer does, and a stalled test
        // reports nothing. The guard is made anew for each kind, so it covers one read at a time.
        const test::HangGuard guard;
        EXPECT_EQ(IniFile(name).readString("Options", "WebPageTitle", "My Pictavo"), "My Pictavo") << name;
    }
}

struct ManyWritesCase {
    const char *name;
    const char *fileName; // the file's name on disk, "" for no file; the object names "PictavoDir.INI"
    std::string before;
};

// TempFolder is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class WriteStringsTest : public test::TempFolder, public testing::WithParamInterface<ManyWritesCase> {};

// One replacement gives the bytes that the writes made one after another give.
TEST_P(WriteStringsTest, GivesTheBytesOfTheWritesOneByOne)
{
    // The order matters: the single writes add missing keys one after another, so the batch has to
    // add them in this order too.
    const std::vector<IniEntry> entries = {{"Options", "WebPageTitle", "Our  Summer"},
                                           {"Options", "FileName", "index.htm"},
                                           {"Options", "PicHeadings", "0"},
                                           {"Options", "WebCopies", "1"}};
    const std::string fileName = GetParam().fileName;
    for (const char *folder : {"one", "many"}) {
        fs::create_directory(folder);
        if (!fileName.empty())
            writeFile(std::string(folder) + "/" + fileName, GetParam().before);
    }
    // A fresh object for each write, so each starts from the bytes the previous one left on disk.
    for (const IniEntry &entry : entries)
        IniFile("one/PictavoDir.INI").writeString(entry.section, entry.key, entry.value);
    IniFile("many/PictavoDir.INI").writeStrings(entries);

    // With no file to begin with, the object's own spelling names the new one. Otherwise the
    // existing file must be the one written, whatever the case of its name.
    const std::string onDisk = fileName.empty() ? "PictavoDir.INI" : fileName;
    EXPECT_EQ(readFile("many/" + onDisk), readFile("one/" + onDisk));
    EXPECT_EQ(fs::directory_iterator("many")->path().filename(), onDisk);
}

// In KeysInOtherCaseAndOrder two keys are replaced where they stand, PicHeadings before
// WebPageTitle, while FileName and WebCopies are added below them, ahead of the blank line.
INSTANTIATE_TEST_SUITE_P(
    , WriteStringsTest,
    testing::Values(
        ManyWritesCase{"NoFile", "", ""},
        ManyWritesCase{"EmptyFile", "PictavoDir.INI", ""},
        ManyWritesCase{"OtherSectionsOnly", "PictavoDir.INI", "[Mine]\r\nkept=yes\r\n; note\r\n"},
        ManyWritesCase{"KeysInOtherCaseAndOrder", "PictavoDir.INI",
                       "[options]\r\npicheadings=1\r\nWEBPAGETITLE = Old \r\n\r\n[Mine]\r\nx=1\r\n"},
        ManyWritesCase{"SomeKeysMissing", "PictavoDir.INI", "[Options]\r\nFileName=a.html\r\n[Later]\r\ny=2\r\n"},
        ManyWritesCase{"LineFeedsOnlyNoFinalBreak", "PictavoDir.INI", "[Mine]\nk=v\n[Options]\nFileName=a.html"},
        ManyWritesCase{"FileNamedInOtherCase", "pictavodir.ini", "[OPTIONS]\r\nfilename=b.html\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniFileTest, FileFoundWithoutRegardToCase)
{
    writeFile("pictavodir.ini", "[options]\r\nfilename=x.html\r\n");
    const IniFile ini("PictavoDir.INI");
    EXPECT_EQ(ini.readString("Options", "FileName", "album.html"), "x.html");
    ini.writeString("Options", "PicHeadings", "1");
    // The write must land in the file that the read found; a second file differing just in case
    // would split the settings.
    EXPECT_FALSE(exists("PictavoDir.INI"));
    EXPECT_EQ(readFile("pictavodir.ini"), "[options]\r\nfilename=x.html\r\nPicHeadings=1\r\n");
}

TEST_F(IniFileTest, FailedWriteNamesThePathAndKeepsTheFile)
{
    writeFile("ro.ini", "[Main]\r\nPicDirPath=/a\r\n");
    makeReadOnly("ro.ini");
    fs::create_directory("folder.ini");
    // Three different obstacles: a file without write permission, a parent folder that does not
    // exist, and a folder in the file's place. The message repeats the name as it was given.
    for (const std::string name : {"ro.ini", "nofolder/x.ini", "folder.ini"})
        EXPECT_EQ(test::errorOf([&] { IniFile(name).writeString("Main", "PicDirPath", "/b"); }),
                  "Unable to write to " + name);
    EXPECT_EQ(readFile("ro.ini"), "[Main]\r\nPicDirPath=/a\r\n");
    EXPECT_EQ(IniFile("folder.ini").readString("Main", "PicDirPath", "def"), "def");
}

} // namespace
} // namespace pictavo
