/*
 * Tests the measuring of picture files and the steps that build on it: recording a size in the
 * State, fitting it to the album and the editor, and finding and ordering the times at which
 * pictures were taken. Most of it is driven by tables, where a case struct holds input and
 * expected result, one test body runs a case and the instantiation below it lists the rows. The
 * tests with files write them under relative names and measure them under relative names, so both
 * steps need the same current directory. Errors are mostly compared by their full text, which
 * makes the wording part of what is tested.
 */
#include "core/Common.h"

#include "platform/Error.h"
#include "support/error_of.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"
#include "support/bytes_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <jpeglib.h>
#include <jerror.h>

namespace pictavo {
namespace {

// Gives the bytes as a string so that they can stand in a table beside contents written as plain
// literals. An orientation of 6 turns the picture by a quarter, so 40x30 is then measured as
// 30x40.
std::string jpegText(int width, int height, int orientation = 0)
{
    test::JpegFixture f;
    f.width = width;
    f.height = height;
    f.orientation = orientation;
    return test::asText(test::makeJpeg(f));
}

// "WxH", or the error's text.
std::string measured(const std::string &name)
{
    // A size and an error both become text, so one column of expected values serves for either. An
    // exception that is not an Error passes through and fails the test.
    try {
        const PictureSize size = measureFile(name);
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    } catch (const Error &e) {
        return e.what();
    }
}

// ---- the picture loader ----

struct LoaderCase {
    std::string name;   // test name
    std::string file;   // written under this name
    // May hold zero bytes: such contents need the string constructor with a length, as in the icon
    // rows, since a plain literal would end at the first zero.
    std::string bytes;
    std::string asked;  // the name measured
    std::string expected;
};

// WithParamInterface is used because TempFolder already brings the test base class, and
// TestWithParam would bring a second one.
class Loader : public test::TempFolder, public testing::WithParamInterface<LoaderCase> {};

TEST_P(Loader, MeasuresByKind)
{
    const LoaderCase &c = GetParam();
    // The file is written under one name and measured under another, which differ in the row for a
    // name in another case and in the row for a missing file.
    writeFile(c.file, c.bytes);
    EXPECT_EQ(measured(c.asked), c.expected);
}

// The extension chooses the reader, not the contents: JPEG bytes named .bmp fail as a bitmap. Only
// between .wmf and .emf do the contents decide, so either name may hold either kind. An empty JPEG
// or bitmap measures 0x0, but an empty metafile is an error. The message for an unknown extension
// keeps its letters as written, and a name without a dot gives "(.)". The JPEG error number is
// taken from libjpeg's own header, not written out.
INSTANTIATE_TEST_SUITE_P(
    Files, Loader,
    testing::Values(
        LoaderCase{"Jpeg", "x.jpg", jpegText(40, 30), "x.jpg", "40x30"},
        LoaderCase{"JpegLongExtension", "x.jpeg", jpegText(40, 30, 6), "x.jpeg", "30x40"},
        LoaderCase{"CapitalExtension", "PHOTO.JPG", jpegText(40, 30), "PHOTO.JPG", "40x30"},
        LoaderCase{"FoundWithoutRegardToCase", "Photo.JPG", jpegText(40, 30), "photo.jpg", "40x30"},
        LoaderCase{"EmptyJpeg", "x.jpg", "", "x.jpg", "0x0"},
        LoaderCase{"Bitmap", "x.bmp", test::asText(test::bmpBytes({})), "x.bmp", "4x2"},
        LoaderCase{"EmptyBitmap", "x.bmp", "", "x.bmp", "0x0"},
        LoaderCase{"JpegNamedBitmap", "x.bmp", jpegText(40, 30), "x.bmp", "Bitmap image is not valid"},
        LoaderCase{"CutBitmap", "x.bmp", "BM\x10", "x.bmp", "Stream read error"},
        LoaderCase{"Icon", "x.ico", std::string("\0\0\1\0\1\0", 6), "x.ico", "32x32"},
        LoaderCase{"CutIcon", "x.ico", std::string("\0\0\1", 3), "x.ico", "Stream read error"},
        LoaderCase{"EnhancedNamedWmf", "x.wmf", test::asText(test::emfBytes({})), "x.wmf", "400x200"},
        LoaderCase{"PlaceableNamedEmf", "x.EMF", test::asText(test::placeableBytes({})), "x.EMF", "96x48"},
        LoaderCase{"JpegNamedMetafile", "x.wmf", jpegText(40, 30), "x.wmf", "Metafile is not valid"},
        LoaderCase{"EmptyMetafile", "x.emf", "", "x.emf", "Metafile is not valid"},
        LoaderCase{"NotJpeg", "x.jpg", "GIF89a", "x.jpg", "JPEG error #" + std::to_string(JERR_NO_SOI)},
        LoaderCase{"UnknownExtension", "photo.jpgx", jpegText(40, 30), "photo.jpgx", "Unknown picture file extension (.jpgx)"},
        LoaderCase{"ExtensionAsWritten", "a.b.Gif", "GIF89a", "a.b.Gif", "Unknown picture file extension (.Gif)"},
        LoaderCase{"NoExtension", "jpg", jpegText(40, 30), "jpg", "Unknown picture file extension (.)"},
        LoaderCase{"Missing", "other.jpg", "", "x.jpg", "Cannot open file x.jpg"}),
    [](const auto &info) { return info.param.name; });

// The kinds of the option AllKinds, read from their files: upright by their orientation,
// also where the header goes on past the first page read, and of no kind without the
// option.
struct KindFileCase {
    std::string name;
    std::string file;
    // Called in the test body, so the bytes are made when the case runs and not while the table is
    // set up.
    std::function<test::KindBytes()> make;
    std::string expected;        // with the option
    std::string withoutOption;
};

class KindFiles : public test::TempFolder, public testing::WithParamInterface<KindFileCase> {};

TEST_P(KindFiles, MeasureUpright)
{
    const KindFileCase &c = GetParam();
    test::writeBytes(c.file, c.make());
    // Measures the same file with and without the option, so the flag is the only difference
    // between the two results.
    const auto measuredWith = [&](bool allKinds) {
        try {
            const PictureSize size = measureFile(c.file, allKinds);
            return std::to_string(size.width) + "x" + std::to_string(size.height);
        } catch (const Error &e) {
            // The conversion is needed because a lambda without a stated return type must return
            // one type throughout, and what() gives a char pointer.
            return std::string(e.what());
        }
    };
    EXPECT_EQ(measuredWith(true), c.expected);
    EXPECT_EQ(measuredWith(false), c.withoutOption);
}

// Orientations 6 and 8 are quarter turns and swap the sides, 20x10 becoming 10x20, while 3 is a
// half turn and leaves 64x32 as it is. The last row cuts its file to 100 bytes to get the error of
// a damaged picture. Without the option each row gets the message for an unknown extension, with
// its letters as written.
INSTANTIATE_TEST_SUITE_P(
    Files, KindFiles,
    testing::Values(
        KindFileCase{"PngExifPastTheFirstPage", "a.png",
                     [] { return test::makePng({.width = 20, .height = 10, .orientation = 6, .profileBytes = 9000}); },
                     "10x20", "Unknown picture file extension (.png)"},
        KindFileCase{"Gif", "b.GIF", [] { return test::makeGif({.width = 20, .height = 10}); }, "20x10",
                     "Unknown picture file extension (.GIF)"},
        KindFileCase{"WebpExifAfterTheImage", "c.webp",
                     [] { return test::makeWebp({.width = 20, .height = 10, .orientation = 8, .profileBytes = 6000}); },
                     "10x20", "Unknown picture file extension (.webp)"},
        KindFileCase{"HeicTurned", "d.heic", [] { return test::makeHeif({.width = 64, .height = 32, .orientation = 6}); },
                     "32x64", "Unknown picture file extension (.heic)"},
        KindFileCase{"HeifTurnedHalfWay", "e.heif",
                     [] { return test::makeHeif({.width = 64, .height = 32, .orientation = 3}); }, "64x32",
                     "Unknown picture file extension (.heif)"},
        KindFileCase{"AvifCut", "f.avif",
                     [] { test::KindBytes b = test::makeHeif({.width = 40, .height = 30}, true); b.resize(100); return b; },
                     "AVIF image is not valid", "Unknown picture file extension (.avif)"}),
    [](const auto &info) { return info.param.name; });

class LoaderFiles : public test::TempFolder {};

TEST_F(LoaderFiles, WhatIsNotAPlainFileCannotBeOpened)
{
    // Both names carry a known extension, so the refusal must come from what the entry is and not
    // from its name.
    ASSERT_EQ(::mkdir("folder.jpg", 0755), 0);
    EXPECT_EQ(measured("folder.jpg"), "Cannot open file folder.jpg");
    // A FIFO would block a plain open until a writer came.
    ASSERT_EQ(::mkfifo("fifo.bmp", 0644), 0);
    EXPECT_EQ(measured("fifo.bmp"), "Cannot open file fifo.bmp");
}

TEST_F(LoaderFiles, ResolvedPathIsOpenedAndTheNameTellsKindAndMessage)
{
    writeFile("Real.JPG", jpegText(40, 30));
    // The first argument is the name shown, the second the path that is opened. The path has to be
    // exact, as it is already resolved.
    EXPECT_EQ(measureResolvedFile("real.jpg", "Real.JPG"), (PictureSize{40, 30}));
    // JPEG contents are read as a bitmap here, because the shown name's extension decides.
    EXPECT_EQ(test::errorOf([] { measureResolvedFile("shown.bmp", "Real.JPG"); }), "Bitmap image is not valid");
    // The file that is missing is gone.jpg, yet the message must name shown.jpg, the name the
    // caller knows.
    EXPECT_EQ(test::errorOf([] { measureResolvedFile("shown.jpg", "gone.jpg"); }), "Cannot open file shown.jpg");
}

// ---- MeasurePicture ----

struct RecordCase {
    std::string name;
    PictureSize loaded;
    // What must stand in the State afterwards, which differs from the loaded size when a side is
    // zero or negative.
    PictureSize recorded;
    bool landscape;
};

class Record : public testing::TestWithParam<RecordCase> {};

TEST_P(Record, SetsSizeAndLandscape)
{
    State s;
    // No row expects 7x9, so a call that left the fields alone would be noticed.
    s.common.PicWidth = 7;
    s.common.PicHeight = 9;
    recordMeasurement(s, GetParam().loaded);
    EXPECT_EQ((PictureSize{s.common.PicWidth, s.common.PicHeight}), GetParam().recorded);
    EXPECT_EQ(s.main.IsLandscape, GetParam().landscape);
}

// Width equal to height counts as landscape. One side that is not positive sets both to zero, so
// 100x0 is recorded as 0x0, and 0x0 is landscape by the same rule, its sides being equal.
INSTANTIATE_TEST_SUITE_P(Sizes, Record,
                         testing::Values(RecordCase{"Landscape", {640, 480}, {640, 480}, true},
                                         RecordCase{"Portrait", {480, 640}, {480, 640}, false},
                                         RecordCase{"SquareIsLandscape", {500, 500}, {500, 500}, true},
                                         RecordCase{"ZeroHeight", {100, 0}, {0, 0}, true},
                                         RecordCase{"NegativeWidth", {-5, 10}, {0, 0}, true}),
                         [](const auto &info) { return info.param.name; });

class Measure : public test::TempFolder {};

TEST_F(Measure, FailureLeavesTheLastMeasurement)
{
    writeFile("tall.jpg", jpegText(30, 40));
    writeFile("bad.bmp", "not a bitmap at all");
    State s;
    // A portrait picture comes first, found under a name in another case. It sets the flag to
    // false, so a failure below that recorded an empty size would change the flag as well as the
    // numbers.
    MeasurePicture(s, "TALL.jpg");
    EXPECT_EQ(s.common.PicWidth, 30);
    EXPECT_EQ(s.common.PicHeight, 40);
    EXPECT_FALSE(s.main.IsLandscape);
    // Each of these calls must throw before it touches the State: one has contents that are no
    // bitmap, the others name files that are not there. Otherwise the State would mix the values
    // of two pictures.
    EXPECT_THROW(MeasurePicture(s, "bad.bmp"), Error);
    EXPECT_THROW(MeasurePicture(s, "missing.jpg"), Error);
    EXPECT_THROW(MeasurePicture(s, "tall.png"), Error);
    EXPECT_EQ(s.common.PicWidth, 30);
    EXPECT_EQ(s.common.PicHeight, 40);
    EXPECT_FALSE(s.main.IsLandscape);
}

TEST_F(Measure, EmptyJpegIsZeroAndLandscape)
{
    writeFile("x.jpg", "");
    State s;
    // Starts from a portrait size, so the zeros checked below can only come from the measuring. An
    // empty JPEG is a valid result here, not a failure that keeps the old values.
    s.common.PicWidth = 30;
    s.common.PicHeight = 40;
    MeasurePicture(s, "x.jpg");
    EXPECT_EQ(s.common.PicWidth, 0);
    EXPECT_EQ(s.common.PicHeight, 0);
    EXPECT_TRUE(s.main.IsLandscape);
    // A zero size must pass through the fitting unchanged, without a division by zero.
    EXPECT_EQ(FitForAlbum(0, 0), (PictureSize{0, 0}));
}

// ---- fitting ----

struct AlbumCase {
    PictureSize given;
    PictureSize fitted;
};

// Used as the test name, so two rows of one table may not share a given size, and a negative side
// would put a minus sign where GoogleTest allows none.
std::string sizeName(PictureSize s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

class AlbumFit : public testing::TestWithParam<AlbumCase> {};

TEST_P(AlbumFit, FitsInto768By400)
{
    EXPECT_EQ(FitForAlbum(GetParam().given.width, GetParam().given.height), GetParam().fitted);
}

// The rows fix the steps and the rounding: the width is brought to 768 first, then the height to
// 400, and each step drops the fraction. So 769x414 becomes 768x413 and then 743x400, where a
// single step would give 742. Likewise 769x401 becomes 768x400 in the first step and needs no
// second. A smaller picture is never enlarged, and a very long one may end with a side of 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AlbumFit,
    testing::Values(AlbumCase{{300, 200}, {300, 200}}, AlbumCase{{768, 400}, {768, 400}},
                    AlbumCase{{640, 480}, {533, 400}}, AlbumCase{{600, 1200}, {200, 400}},
                    AlbumCase{{2000, 500}, {768, 192}}, AlbumCase{{769, 401}, {768, 400}},
                    AlbumCase{{1024, 768}, {533, 400}}, AlbumCase{{769, 414}, {743, 400}},
                    AlbumCase{{1200, 1600}, {300, 400}}, AlbumCase{{3000, 2000}, {600, 400}},
                    AlbumCase{{0, 0}, {0, 0}},
                    // Products beyond 32 bits.
                    AlbumCase{{2000000000, 3}, {768, 0}}, AlbumCase{{3, 2000000000}, {0, 400}},
                    AlbumCase{{2147483647, 2147483647}, {400, 400}}),
    [](const auto &info) { return sizeName(info.param.given); });

struct EditorCase {
    PictureSize given;
    // The third value tells whether the picture had to be made smaller.
    FitResult fitted;
};

class EditorFit : public testing::TestWithParam<EditorCase> {};

TEST_P(EditorFit, FitsInto500By500)
{
    EXPECT_EQ(FitForEditor(GetParam().given.width, GetParam().given.height), GetParam().fitted);
}

// Unlike the album's, this fit takes one step, by the longer side, and drops the fraction: 501x700
// gives 501 * 500 / 700 = 357, where fitting the width first would give 358. A picture of exactly
// 500x500 is left alone and not marked as reduced.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EditorFit,
    testing::Values(EditorCase{{300, 200}, {300, 200, false}}, EditorCase{{500, 500}, {500, 500, false}},
                    EditorCase{{501, 500}, {500, 499, true}}, EditorCase{{1024, 768}, {500, 375, true}},
                    EditorCase{{400, 900}, {222, 500, true}}, EditorCase{{600, 1200}, {250, 500, true}},
                    EditorCase{{501, 700}, {357, 500, true}}, EditorCase{{501, 508}, {493, 500, true}},
                    // Products beyond 32 bits.
                    EditorCase{{2000000000, 3}, {500, 0, true}}, EditorCase{{3, 2000000000}, {0, 500, true}},
                    EditorCase{{2147483647, 2147483646}, {500, 499, true}}),
    [](const auto &info) { return sizeName(info.param.given); });

// ---- the time taken ----

constexpr std::int64_t May1At1200 = 1714564800; // 2024-05-01 12:00:00 on its own clock

// The seconds count on the picture's own clock and the offset does not shift them. It is carried
// beside them in minutes east of UTC, so 120 means +02:00. Without an offset the time is marked as
// having none.
TakenTime wallClock(std::int64_t minutesAfterNoon, std::optional<std::int32_t> offset = {}, std::int32_t nanos = 0)
{
    return {May1At1200 + minutesAfterNoon * 60, nanos, offset.has_value(), offset.value_or(0)};
}

struct OrderCase {
    const char *name;
    std::vector<TakenTime> times;
    // Positions in the list of times, earliest first: {1, 0} means that the second time comes
    // before the first.
    std::vector<std::size_t> expected;
};

class TakenOrder : public testing::TestWithParam<OrderCase> {};

// Choosing the rule pair by pair could run in a circle. With 12:00 at +02:00, 11:00 at UTC and
// 11:30 without an offset, the first is before the second as an instant, the second before the
// third by the clock, and the third before the first by the clock.
TEST_P(TakenOrder, IsOneRuleForTheWholeList)
{
    EXPECT_EQ(takenOrder(GetParam().times), GetParam().expected);
}

// In the first row the instants are 10:00, 11:00 and 10:30 UTC, hence 0, 2, 1. In the second the
// clocks show 12:00, 11:00 and 11:30, hence 1, 2, 0.
INSTANTIATE_TEST_SUITE_P(
    Times, TakenOrder,
    testing::Values(
        // 12:00 at +02:00 is 10:00 UTC: first of the three instants.
        OrderCase{"InstantsWhenEveryTimeHasItsOffset",
                  {wallClock(0, 120), wallClock(-60, 0), wallClock(-90, 0)}, {0, 2, 1}},
        // One camera without an offset: every time is taken as its clock showed it.
        OrderCase{"WallClocksWhenOneLacksItsOffset",
                  {wallClock(0, 120), wallClock(-60, 0), wallClock(-30)}, {1, 2, 0}},
        OrderCase{"SubsecondsDecideWithinASecond", {wallClock(0, {}, 500), wallClock(0, {}, 20)}, {1, 0}},
        OrderCase{"EqualTimesKeepTheListOrder", {wallClock(5), wallClock(1), wallClock(5), wallClock(5)}, {1, 0, 2, 3}},
        OrderCase{"Empty", {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A file's time is on this machine's clock, with its offset.
TEST(FileTakenTime, IsTheLocalClockWithItsOffset)
{
    // The value is copied because setenv may change or free the memory getenv points to.
    // Afterwards the pointer is only tested for null.
    const char *was = std::getenv("TZ");
    const std::string old = was ? was : "";
    ::setenv("TZ", "EET-2", 1); // two hours east of UTC, no summer time
    ::tzset();
    // The file's seconds are in UTC: 7200 less than noon is 10:00, which a clock two hours ahead
    // shows as 12:00.
    const TakenTime time = fileTakenTime(May1At1200 - 7200, 25);
    // An unset TZ and an empty one mean different things, so each is put back in its own way, and
    // tzset makes the C library read the variable again.
    if (was)
        ::setenv("TZ", old.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(time, (TakenTime{May1At1200, 25, true, 120}));
}

struct TakenCase {
    const char *name;
    const char *file;
    std::function<std::vector<std::uint8_t>()> make;
    std::optional<TakenTime> exif; // none: the file's own time
};

// Also serves a plain TEST_F below, which has no parameter and so must not call GetParam.
class MeasuredTime : public test::TempFolder, public testing::WithParamInterface<TakenCase> {};

// Each kind's time comes with its size from one reading of the file; without an EXIF time
// it is the file's modification time.
TEST_P(MeasuredTime, ComesWithTheSize)
{
    const TakenCase &c = GetParam();
    test::writeBytes(c.file, c.make());
    // The first entry is the access time and the second the modification time. They lie an hour
    // apart, so using the wrong one would fail.
    const timespec modified[2] = {{May1At1200, 0}, {May1At1200 + 3600, 250}};
    ASSERT_EQ(::utimensat(AT_FDCWD, c.file, modified, 0), 0);
    PictureMeasurer measurer;
    // Filled with values that no row expects, so a measurer that never sets the time is noticed.
    TakenTime taken{1, 1, false, 1};
    const PictureSize size = measurer.measure(c.file, c.file, nullptr, false, true, nullptr, &taken);
    EXPECT_EQ(size.width, 16);
    // The expected file time goes through fileTakenTime as well, so the test holds in whatever
    // time zone it runs.
    EXPECT_EQ(taken, c.exif.value_or(fileTakenTime(May1At1200 + 3600, 250)));
}

// The padding stands in for a camera's thumbnail and makes the EXIF block large.
std::vector<std::uint8_t> jpegTaken(std::string original, std::string offset = "", std::size_t thumbnail = 0)
{
    test::JpegFixture f;
    f.original = std::move(original);
    f.offset = std::move(offset);
    f.exifPadding = thumbnail;
    return test::makeJpeg(f);
}

test::KindFixture kindTaken(std::string original)
{
    test::KindFixture f;
    f.taken = std::move(original);
    return f;
}

// A date of all zeros, as in the placeholder row, counts as no time, so the file's own time is
// expected there. The PNG, WebP and HEIC rows lie a minute apart and carry no offset.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MeasuredTime,
    testing::Values(
        TakenCase{"JpegOriginal", "a.jpg", [] { return jpegTaken("2024:05:01 12:00:00", "+02:00", 30000); },
                  wallClock(0, 120)},
        TakenCase{"JpegPlaceholder", "b.jpg", [] { return jpegTaken("0000:00:00 00:00:00"); }, std::nullopt},
        TakenCase{"JpegWithoutExif", "c.jpg", [] { return test::makeJpeg({}); }, std::nullopt},
        TakenCase{"Png", "d.png", [] { return test::makePng(kindTaken("2024:05:01 12:00:00")); }, wallClock(0)},
        TakenCase{"Webp", "e.webp", [] { return test::makeWebp(kindTaken("2024:05:01 12:01:00")); }, wallClock(1)},
        TakenCase{"Heic", "f.heic", [] { return test::makeHeif(kindTaken("2024:05:01 12:02:00")); }, wallClock(2)},
        TakenCase{"Bitmap", "g.bmp", [] { return test::bmpBytes({.width = 16, .height = 4}); },
                  std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The time costs no read of its own: a JPEG file with a camera's thumbnail in its EXIF block
// is read as far whether the time is asked for or not, and an Exif IFD that lies beyond what
// the headers' reading holds gives no time (the file's time stands in).
TEST_F(MeasuredTime, ReadsNoMoreThanTheSize)
{
    // Both files get 50000 bytes of filling: the near one has it all as padding, while the far one
    // puts 30000 before its Exif IFD.
    test::JpegFixture near;
    near.original = "2024:05:01 12:00:00";
    near.offset = "+02:00";
    near.exifPadding = 50000;
    test::JpegFixture far = near;
    far.exifIfdGap = 30000;
    far.exifPadding = 20000;
    test::writeBytes("near.jpg", test::makeJpeg(near));
    test::writeBytes("far.jpg", test::makeJpeg(far));
    const timespec modified[2] = {{May1At1200, 0}, {May1At1200, 0}};
    // The far file also holds an EXIF time, copied from the near one. Setting its modification
    // time makes the fallback predictable and shows which of the two was used.
    ASSERT_EQ(::utimensat(AT_FDCWD, "far.jpg", modified, 0), 0);
    // The local clock's zone is read once, at its first use: not while counting.
    const TakenTime fileTime = fileTakenTime(May1At1200, 0);
    PictureMeasurer measurer;
    const auto bytesFor = [&](const char *name, TakenTime *taken) {
        // The counter runs on, so the difference is what this one measurement read.
        const long long before = test::bytesRead();
        measurer.measure(name, name, nullptr, true, false, nullptr, taken);
        return test::bytesRead() - before;
    };
    // Each file is measured twice, first without asking for the time, and the two byte counts must
    // be equal.
    for (const auto &[name, expected] : {std::pair{"near.jpg", wallClock(0, 120)}, std::pair{"far.jpg", fileTime}}) {
        SCOPED_TRACE(name);
        const long long plain = bytesFor(name, nullptr);
        TakenTime taken;
        EXPECT_EQ(bytesFor(name, &taken), plain);
        EXPECT_EQ(taken, expected);
        // The limit is below the 30000 bytes of gap and the 50000 of padding, so reading through
        // either would fail.
        EXPECT_LT(plain, 20000);
    }
}

} // namespace
} // namespace pictavo
