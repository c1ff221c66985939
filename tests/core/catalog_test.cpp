/*
 * Checks the codec that turns a picture list into 513-byte catalogue records, the merge of those
 * records into a list, and the load and save that carry descriptions between PicList and a file in
 * the picture folder. The codec and merge tests work on byte strings and lists in memory, while
 * the Catalog fixture runs load and save on real files through one State. A load ties that state
 * to a catalogue path which later saves write to, so the order of SetPicDirPaths, LoadDescriptions
 * and SaveDescriptions decides which file is touched.
 */
#include "core/Common.h"
#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/catalog_record.h"
#include "support/fsync_log.h"
#include "support/unusual_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pictavo {
namespace {

using Records = std::vector<TPicRec>;

TPicRec rec(std::string name, std::string description = {})
{
    return TPicRec{std::move(name), std::move(description), 0};
}

using test::catalogRecord;

// StrEq compares the whole message, not a part of it. The matcher itself makes the call it checks,
// so a test must hand it a lambda and not run the load or save beforehand.
auto raises(const std::string &text)
{
    return testing::ThrowsMessage<Error>(testing::StrEq(text));
}

TEST(CatalogCodec, RecordsAreLaidOutInListOrder)
{
    const std::string bytes = encodeCatalog({rec("a.jpg", "one"), rec("B.JPG"), rec("c.bmp", "x\r\ny")});
    // Three records of 513 bytes make 1539. The size is asserted first because substr throws when
    // its start lies past the end.
    ASSERT_EQ(bytes.size(), 1539u);
    EXPECT_EQ(bytes.substr(0, 513), catalogRecord("a.jpg", "one"));
    EXPECT_EQ(bytes.substr(513, 513), catalogRecord("B.JPG", ""));
    EXPECT_EQ(bytes.substr(1026, 513), catalogRecord("c.bmp", "x\r\ny"));
    EXPECT_EQ(encodeCatalog({}), "");
}

TEST(CatalogCodec, FullLengthFieldsAndOddBytesRoundTrip)
{
    // A name and a description of 255 bytes fill their fields to the end, where a length off by
    // one would show.
    const std::string longName(255, 'n');
    const std::string oddBytes = "caf\xE9 \xFF\x80\xC3";   // not UTF-8, from another system
    const Records list{rec(longName, std::string(255, 'd')), rec("x.jpg", oddBytes), rec("", "")};
    // Starts at the opposite of the wanted value, so the check fails unless decodeCatalog clears
    // the flag itself.
    bool truncated = true;
    EXPECT_EQ(decodeCatalog(encodeCatalog(list), truncated), list);
    EXPECT_FALSE(truncated);
}

TEST(CatalogCodec, DecodeHonoursLengthsAndIgnoresFillAndFlag)
{
    // If the text were not taken by its stored length, the Z fill would show up behind "two".
    const std::string bytes = catalogRecord("a.jpg", "two", 'Z', 1) + catalogRecord("b.jpg", "", '\xFF', 7);
    bool truncated = true;
    EXPECT_EQ(decodeCatalog(bytes, truncated), (Records{rec("a.jpg", "two"), rec("b.jpg")}));
    EXPECT_FALSE(truncated);
}

TEST(CatalogCodec, LeftoverBytesAreReportedAfterTheWholeRecords)
{
    // 1126 bytes are 2 * 513 + 100: the tail yields no record and is reported only through
    // truncated.
    const std::string bytes = catalogRecord("a", "1") + catalogRecord("b", "2") + std::string(100, 'q');
    bool truncated = false;
    EXPECT_EQ(decodeCatalog(bytes, truncated), (Records{rec("a", "1"), rec("b", "2")}));
    EXPECT_TRUE(truncated);
    // 512 bytes are one short of a record, so nothing is decoded although the input is not empty.
    EXPECT_TRUE(decodeCatalog(std::string(512, '\0'), truncated).empty());
    EXPECT_TRUE(truncated);
}

struct MergeCase {
    const char *name;
    Records list;
    Records records;
    // Has the length and order of list: a merge changes descriptions but adds, drops or moves no
    // entry.
    Records expected;
};

class Merge : public testing::TestWithParam<MergeCase> {};

// Both ways in: from decoded records, and straight from the catalogue's bytes.
TEST_P(Merge, MatchesNamesWithOnlyAToZFolded)
{
    // The merge works in place, so each way in starts from its own copy of the list.
    Records list = GetParam().list;
    mergeDescriptions(list, GetParam().records);
    EXPECT_EQ(list, GetParam().expected);

    Records fromBytes = GetParam().list;
    EXPECT_FALSE(mergeCatalog(fromBytes, encodeCatalog(GetParam().records)));
    EXPECT_EQ(fromBytes, GetParam().expected);
}

// Folding must be limited to letters. In UTF-8 the capital and small é differ only by 0x20 in
// their second byte, 0x89 against 0xA9, and so do "_" (0x5F) and 0x7F; code that simply set that
// bit would wrongly match both pairs. With several records for one name the last decides, so "one"
// followed by an empty description leaves the entry empty, even where the list held a text before.
INSTANTIATE_TEST_SUITE_P(
    , Merge,
    testing::Values(
        MergeCase{"CaseOfAsciiLetters", {rec("img_1.jpg")}, {rec("IMG_1.JPG", "d")}, {rec("img_1.jpg", "d")}},
        MergeCase{"AccentedLettersNotFolded", {rec("\xC3\xA9t\xC3\xA9.jpg")},
                  {rec("\xC3\x89t\xC3\xA9.jpg", "d")}, {rec("\xC3\xA9t\xC3\xA9.jpg")}},
        MergeCase{"LastRecordWins", {rec("a.jpg")}, {rec("a.jpg", "one"), rec("A.JPG", "two")},
                  {rec("a.jpg", "two")}},
        MergeCase{"LastRecordWinsEvenWhenEmpty", {rec("a.jpg", "held")}, {rec("a.jpg", "one"), rec("a.jpg")},
                  {rec("a.jpg")}},
        MergeCase{"DuplicateEntriesBothReceive", {rec("a.jpg"), rec("b.jpg"), rec("A.jpg")},
                  {rec("a.jpg", "d")}, {rec("a.jpg", "d"), rec("b.jpg"), rec("A.jpg", "d")}},
        MergeCase{"UnmatchedEntryKeepsItsDescription", {rec("a.jpg", "mine"), rec("b.jpg", "old")},
                  {rec("b.jpg", "new"), rec("gone.jpg", "x")}, {rec("a.jpg", "mine"), rec("b.jpg", "new")}},
        MergeCase{"OtherBytesMustMatch", {rec("a_.jpg"), rec("a.jpg ")}, {rec("A\x7F.JPG", "x"), rec("a.jpg", "y")},
                  {rec("a_.jpg"), rec("a.jpg ")}},
        MergeCase{"EmptyList", {}, {rec("a.jpg", "d")}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PicList, BuildCutsLongNamesAtACharacterAndEmptiesDescriptions)
{
    State s;
    s.common.PicList = {rec("old.jpg", "gone")};
    // The two bytes of é sit at offsets 254 and 255. Keeping 255 bytes would leave half a
    // character, so 254 remain and the extension is lost with the rest.
    const std::string accented = std::string(254, 'a') + "\xC3\xA9.jpg"; // the cut falls inside é
    // Replaces the old list as a whole. The name given twice stays twice, since entries are not
    // made unique.
    BuildPicList(s, {"b.jpg", std::string(300, 'x'), accented, "b.jpg"});
    EXPECT_EQ(s.common.PicList,
              (Records{rec("b.jpg"), rec(std::string(255, 'x')), rec(std::string(254, 'a')), rec("b.jpg")}));
    EXPECT_EQ(s.common.PicCount(), 4);
}

class Catalog : public test::TempFolder {
protected:
    void SetUp() override
    {
        // The base set-up has to run first: path() is meant to name the folder it prepares.
        TempFolder::SetUp();
        SetPicDirPaths(s, path());
    }

    State s;
};

TEST_F(Catalog, MissingCatalogChangesNothingAndCreatesNothing)
{
    s.common.PicList = {rec("a.jpg", "kept")};
    LoadDescriptions(s);
    EXPECT_EQ(s.common.PicList, (Records{rec("a.jpg", "kept")}));
    // The path is bound even though no file is there.
    EXPECT_EQ(s.common.BoundCatalog, path(CatalogName));
    EXPECT_FALSE(exists(CatalogName));
}

TEST_F(Catalog, MissingFolderIsPassedOverSilently)
{
    SetPicDirPaths(s, path("gone"));
    s.common.PicList = {rec("a.jpg", "kept")};
    LoadDescriptions(s);
    EXPECT_EQ(s.common.PicList, (Records{rec("a.jpg", "kept")}));
}

TEST_F(Catalog, CatalogThatIsNoPlainFileIsPassedOverSilently)
{
    for (const test::SpecialFile kind : test::specialFiles()) {
        // Clears the file of the round before. In the first round there is nothing to remove,
        // which std::filesystem::remove does not treat as an error.
        std::filesystem::remove(CatalogName);
        makeSpecialFile(kind, CatalogName);
        s.common.PicList = {rec("a.jpg", "kept")};
        // Must exist before the load: opening a FIFO that has no writer, for one, can block
        // without end.
        const test::HangGuard guard;
        LoadDescriptions(s);
        EXPECT_EQ(s.common.PicList, (Records{rec("a.jpg", "kept")})) << test::specialFileName(kind);
    }
}

TEST_F(Catalog, EmptyCatalogMergesNothing)
{
    writeFile(CatalogName, "");
    s.common.PicList = {rec("a.jpg", "kept")};
    LoadDescriptions(s);
    EXPECT_EQ(s.common.PicList, (Records{rec("a.jpg", "kept")}));
}

TEST_F(Catalog, EmptyListReadsTheWholeCatalog)
{
    writeFile(CatalogName, catalogRecord("a.jpg", "d") + catalogRecord("b.jpg", "e"));
    // Records with no matching entry are passed over, so a catalogue cannot add pictures to the
    // list.
    LoadDescriptions(s);
    EXPECT_TRUE(s.common.PicList.empty());
}

TEST_F(Catalog, PartialRecordRaisesAfterTheWholeRecordsAreMerged)
{
    writeFile(CatalogName, catalogRecord("a.jpg", "1") + catalogRecord("b.jpg", "2") + catalogRecord("C.JPG", "3") +
                               std::string(100, 'x'));
    s.common.PicList = {rec("a.jpg"), rec("b.jpg"), rec("c.jpg"), rec("d.jpg", "own")};
    // The 100 odd bytes raise the error only after the three whole records are merged, so a caller
    // that catches it still has their descriptions in the list.
    EXPECT_THAT([&] { LoadDescriptions(s); }, raises("Read beyond end of file"));
    EXPECT_EQ(s.common.PicList,
              (Records{rec("a.jpg", "1"), rec("b.jpg", "2"), rec("c.jpg", "3"), rec("d.jpg", "own")}));
}

TEST_F(Catalog, ReadOnlyCatalogIsReadButNotWritten)
{
    const std::string old = catalogRecord("a.jpg", "stored") + catalogRecord("b.jpg", "other");
    writeFile(CatalogName, old);
    makeReadOnly(CatalogName);
    s.common.PicList = {rec("a.jpg"), rec("b.jpg")};
    LoadDescriptions(s);
    EXPECT_EQ(s.common.PicList, (Records{rec("a.jpg", "stored"), rec("b.jpg", "other")}));

    bool descChanged = true;
    // The new text goes into the list before the file is written. When the write fails, the text
    // and the change mark both survive, so the save can be tried again.
    EXPECT_THAT([&] { SaveDescriptions(s, 1, "edited", descChanged); }, raises("File access denied"));
    EXPECT_TRUE(descChanged);
    EXPECT_EQ(s.common.PicList[0].Description, "edited") << "the text stays in the list";
    EXPECT_EQ(readFile(CatalogName), old);
}

TEST_F(Catalog, SaveIntoAnUnwritableFolderKeepsTheChangeMark)
{
    std::filesystem::create_directory("ro");
    makeReadOnly("ro");
    const std::pair<const char *, const char *> cases[] = {{"ro", "File access denied"},
                                                           {"gone", "Invalid filename"}};
    for (const auto &[folder, text] : cases) {
        // The second folder does not exist and gives its own error, which shows that the failed
        // save into the first one has not bound the state to it.
        SetPicDirPaths(s, path(folder));
        s.common.PicList = {rec("a.jpg")};
        bool descChanged = true;
        EXPECT_THAT([&] { SaveDescriptions(s, 1, "d", descChanged); }, raises(text)) << folder;
        EXPECT_TRUE(descChanged) << folder;
        EXPECT_EQ(s.common.PicList[0].Description, "d") << folder;
    }
}

TEST_F(Catalog, SaveRewritesTheWholeListAndClearsTheChangeMark)
{
    // The save writes list order and list content only: the record without a picture disappears,
    // and the fill Q and flag 1 of the second record are not carried over.
    writeFile(CatalogName, catalogRecord("gone.jpg", "dropped") + catalogRecord("b.jpg", "flagged", 'Q', 1));
    s.common.PicList = {rec("a.jpg"), rec("b.jpg"), rec("c.jpg")};
    LoadDescriptions(s);
    bool descChanged = true;
    SaveDescriptions(s, 3, "third", descChanged);
    EXPECT_FALSE(descChanged);
    EXPECT_EQ(readFile(CatalogName),
              catalogRecord("a.jpg", "") + catalogRecord("b.jpg", "flagged") + catalogRecord("c.jpg", "third"));
}

// The catalogue holds what the user typed: its save reaches the disk, the folder's new name
// for it included. The folder settings are written without the wait.
TEST_F(Catalog, OnlyTheCatalogueIsSyncedWithItsFolder)
{
    s.common.PicList = {rec("a.jpg")};
    bool descChanged = true;
    {
        // The log has to be in place before the save whose calls it records.
        const test::FsyncLog log(CatalogName);
        SaveDescriptions(s, 1, "typed", descChanged);
        const std::vector<test::FsyncCall> folders = log.foldersSynced(path());
        ASSERT_EQ(folders.size(), 1u);
        // The catalogue already has its full new content under its final name when the folder is
        // synced. Syncing the folder earlier would not cover the new name.
        EXPECT_EQ(folders[0].watched, catalogRecord("a.jpg", "typed"));
    }
    const test::FsyncLog log;
    SaveDirSettings(s);
    EXPECT_TRUE(exists(DirIniName));
    EXPECT_EQ(log.calls().size(), 0u);
}

TEST_F(Catalog, SaveWithoutALoadWritesTheFolderCatalog)
{
    s.common.PicList = {rec("a.jpg")};
    bool descChanged = true;
    SaveDescriptions(s, 1, "d", descChanged);
    EXPECT_EQ(readFile(CatalogName), catalogRecord("a.jpg", "d"));
}

TEST_F(Catalog, SaveWritesTheBoundCatalog)
{
    std::filesystem::create_directory("other");
    s.common.PicList = {rec("a.jpg")};
    LoadDescriptions(s);
    // Changing the folder after the load does not move the save, so descriptions cannot land in
    // the catalogue of another folder.
    SetPicDirPaths(s, path("other"));
    bool descChanged = true;
    SaveDescriptions(s, 1, "d", descChanged);
    EXPECT_TRUE(exists(CatalogName));
    EXPECT_FALSE(exists(path("other/@.VQD")));
}

TEST_F(Catalog, LongTextsAreCutTo255BytesAtACharacter)
{
    s.common.PicList = {rec("a.jpg"), rec("b.jpg")};
    bool descChanged = true;
    SaveDescriptions(s, 1, std::string(300, 'x'), descChanged);
    // A plain cut at 255 would keep two of the three bytes of €, so the text ends before it, at
    // 253.
    const std::string euros = std::string(253, 'y') + "\xE2\x82\xAC"; // 256 bytes, € at 253..255
    SaveDescriptions(s, 2, euros, descChanged);
    EXPECT_EQ(s.common.PicList[0].Description, std::string(255, 'x'));
    EXPECT_EQ(s.common.PicList[1].Description, std::string(253, 'y'));
    EXPECT_EQ(readFile(CatalogName),
              catalogRecord("a.jpg", std::string(255, 'x')) + catalogRecord("b.jpg", std::string(253, 'y')));
}

TEST_F(Catalog, EntryNumberOutOfRangeStoresNothingButSaves)
{
    s.common.PicList = {rec("a.jpg", "one"), rec("b.jpg", "two")};
    const Records before = s.common.PicList;
    // Entries count from 1, so with two pictures 0, -1 and 3 are all outside. The text is then
    // dropped, yet the file is written and the mark cleared.
    for (const std::int32_t i : {0, -1, 3}) {
        bool descChanged = true;
        SaveDescriptions(s, i, "stray", descChanged);
        EXPECT_EQ(s.common.PicList, before) << i;
        EXPECT_FALSE(descChanged) << i;
    }
    EXPECT_EQ(readFile(CatalogName), encodeCatalog(before));
}

TEST_F(Catalog, UneditedDescriptionsRoundTripByteForByte)
{
    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
    // and the d would become part of it.
    const std::string foreign = "Fr\xE9" "d\xE9ric \x93quoted\x94\r\nline two \xFF";
    writeFile(CatalogName, catalogRecord("a.jpg", foreign, 'z') + catalogRecord("b.jpg", "plain"));
    s.common.PicList = {rec("a.jpg"), rec("b.jpg")};
    LoadDescriptions(s);
    bool descChanged = true;
    SaveDescriptions(s, 2, "edited", descChanged);
    EXPECT_EQ(readFile(CatalogName), catalogRecord("a.jpg", foreign) + catalogRecord("b.jpg", "edited"));
}

TEST_F(Catalog, CatalogNamedInOtherCaseIsReadAndWritten)
{
    writeFile("@.vqd", catalogRecord("a.jpg", "lower"));
    s.common.PicList = {rec("a.jpg")};
    LoadDescriptions(s);
    EXPECT_EQ(s.common.PicList[0].Description, "lower");
    bool descChanged = true;
    SaveDescriptions(s, 1, "again", descChanged);
    // The save reuses the name found on disk; writing under CatalogName would leave two catalogues
    // in a folder that tells case apart.
    EXPECT_EQ(readFile("@.vqd"), catalogRecord("a.jpg", "again"));
    EXPECT_FALSE(exists(CatalogName));
}

} // namespace
} // namespace pictavo
