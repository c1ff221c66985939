/*
 * Checks how a picture's size is measured from its file, recorded in the State and fitted into the
 * album and editor limits. Most tests are tables: the measuring ones write a file, measure it and
 * compare either "WxH" or the error's text, so good and bad files share one column. The recording
 * and fitting tests need no files and take sizes directly. MeasurePicture joins the first two
 * steps, and its tests check that a failure leaves the recorded size alone.
 */
#include "core/Common.h"

#include "platform/Error.h"
#include "support/error_of.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <cstdio>

#include <sys/stat.h>

#include <jpeglib.h>
#include <jerror.h>

namespace pictavo {
namespace {

// Width and height are those stored in the file, before any turn by the orientation.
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
    try {
        const PictureSize size = measureFile(name);
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    } catch (const Error &e) {
        // Only Error becomes text; an exception of another type escapes and fails the test.
        return e.what();
    }
}

// ---- the picture loader ----

struct LoaderCase {
    std::string name;   // test name
    // Differs from asked where the lookup itself is tested, as with Photo.JPG found under
    // photo.jpg.
    std::string file;   // written under this name
    std::string bytes;
    std::string asked;  // the name measured
    std::string expected;
};

// TempFolder is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second testing::Test base.
class Loader : public test::TempFolder, public testing::WithParamInterface<LoaderCase> {};

TEST_P(Loader, MeasuresByKind)
{
    const LoaderCase &c = GetParam();
    writeFile(c.file, c.bytes);
    EXPECT_EQ(measured(c.asked), c.expected);
}

// The extension picks the reader, so a JPEG named x.bmp fails as a bitmap; the two metafile
// extensions are the exception, as either accepts both metafile formats. Orientation 6 is a
// quarter turn and swaps 40x30 to 30x40. An empty JPEG or bitmap measures 0x0, while an empty
// metafile is an error. The icon strings carry an explicit length because their first byte is zero
// and would end a plain C string. JERR_NO_SOI comes from the libjpeg header, since its number
// depends on the library built against.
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
    // A function, so the picture is built when its test runs and not while the table is being set
    // up.
    std::function<test::KindBytes()> make;
    std::string expected;        // with the option
    // The refusal quotes the extension as written, so .GIF stays in capitals.
    std::string withoutOption;
};

class KindFiles : public test::TempFolder, public testing::WithParamInterface<KindFileCase> {};

TEST_P(KindFiles, MeasureUpright)
{
    const KindFileCase &c = GetParam();
    test::writeBytes(c.file, c.make());
    // Both calls read the same file, so the option alone accounts for a different result.
    const auto measuredWith = [&](bool allKinds) {
        try {
            const PictureSize size = measureFile(c.file, allKinds);
            return std::to_string(size.width) + "x" + std::to_string(size.height);
        } catch (const Error &e) {
            // Converted explicitly because both returns of the lambda must have the same type for
            // it to be deduced.
            return std::string(e.what());
        }
    };
    EXPECT_EQ(measuredWith(true), c.expected);
    EXPECT_EQ(measuredWith(false), c.withoutOption);
}

// Orientations 6 and 8 are quarter turns and swap the sides, 20x10 to 10x20; 3 is a half turn and
// keeps 64x32. The AVIF cut to 100 bytes must give an error of its own kind and not a size.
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
    // Asserted because a missing file gives the same message: without the folder the next check
    // would pass for the wrong reason.
    ASSERT_EQ(::mkdir("folder.jpg", 0755), 0);
    EXPECT_EQ(measured("folder.jpg"), "Cannot open file folder.jpg");
    // A FIFO would block a plain open until a writer came.
    ASSERT_EQ(::mkfifo("fifo.bmp", 0644), 0);
    EXPECT_EQ(measured("fifo.bmp"), "Cannot open file fifo.bmp");
}

TEST_F(LoaderFiles, ResolvedPathIsOpenedAndTheNameTellsKindAndMessage)
{
    writeFile("Real.JPG", jpegText(40, 30));
    // The first name gives the kind and appears in errors, the second is the path opened. Below,
    // shown.bmp has the JPEG read as a bitmap, and the missing gone.jpg is reported as shown.jpg.
    EXPECT_EQ(measureResolvedFile("real.jpg", "Real.JPG"), (PictureSize{40, 30}));
    EXPECT_EQ(test::errorOf([] { measureResolvedFile("shown.bmp", "Real.JPG"); }), "Bitmap image is not valid");
    EXPECT_EQ(test::errorOf([] { measureResolvedFile("shown.jpg", "gone.jpg"); }), "Cannot open file shown.jpg");
}

// ---- MeasurePicture ----

struct RecordCase {
    std::string name;
    PictureSize loaded;
    PictureSize recorded;
    bool landscape;
};

class Record : public testing::TestWithParam<RecordCase> {};

TEST_P(Record, SetsSizeAndLandscape)
{
    State s;
    // Values that no case expects, so a size left unwritten is noticed.
    s.common.PicWidth = 7;
    s.common.PicHeight = 9;
    recordMeasurement(s, GetParam().loaded);
    EXPECT_EQ((PictureSize{s.common.PicWidth, s.common.PicHeight}), GetParam().recorded);
    EXPECT_EQ(s.main.IsLandscape, GetParam().landscape);
}

// A side of zero or less makes both sides zero, and equal sides count as landscape. The flag
// follows the recorded size: -5 by 10 would be portrait as loaded, but becomes 0 by 0 and so
// landscape.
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
    MeasurePicture(s, "TALL.jpg");
    EXPECT_EQ(s.common.PicWidth, 30);
    EXPECT_EQ(s.common.PicHeight, 40);
    EXPECT_FALSE(s.main.IsLandscape);
    // Three failures at different points: unreadable content, no such file and an unknown
    // extension. None may touch the size or the flag, so 30x40 must still stand afterwards.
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
    // An upright size from before, which the empty file must overwrite: it counts as measured, not
    // as failed.
    s.common.PicWidth = 30;
    s.common.PicHeight = 40;
    MeasurePicture(s, "x.jpg");
    EXPECT_EQ(s.common.PicWidth, 0);
    EXPECT_EQ(s.common.PicHeight, 0);
    EXPECT_TRUE(s.main.IsLandscape);
    // Fitting must cope with this size without dividing by zero.
    EXPECT_EQ(FitForAlbum(0, 0), (PictureSize{0, 0}));
}

// ---- fitting ----

struct AlbumCase {
    PictureSize given;
    PictureSize fitted;
};

// Serves as the test name, which must be unique within its suite and free of signs such as a
// minus. The tables therefore list each given size once and use no negative ones.
std::string sizeName(PictureSize s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

class AlbumFit : public testing::TestWithParam<AlbumCase> {};

TEST_P(AlbumFit, FitsInto768By400)
{
    EXPECT_EQ(FitForAlbum(GetParam().given.width, GetParam().given.height), GetParam().fitted);
}

// The width is brought to 768 first, then the height to 400, rounding down each time. 769x414
// becomes 768x413, then 768 * 400 / 413 = 743; a single step from the given size would yield 742.
// A very flat or narrow picture can end with a side of 0.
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
    // The third value is true when the picture had to be made smaller; 500x500 still fits and
    // leaves it false.
    FitResult fitted;
};

class EditorFit : public testing::TestWithParam<EditorCase> {};

TEST_P(EditorFit, FitsInto500By500)
{
    EXPECT_EQ(FitForEditor(GetParam().given.width, GetParam().given.height), GetParam().fitted);
}

// Unlike the album, this scales once, by the longer side. 501x508 gives 501 * 500 / 508 = 493,
// where fitting the width first and then the height would give 494. 501x500 is one pixel too wide
// and loses one from its height too, 500 * 500 / 501 = 499.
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

} // namespace
} // namespace pictavo
