// Web copies of pictures with transparency (PNG copies that keep it, WebP ones for lossy
// pictures) and of animations (which keep their originals).

#include "album/copies.h"

#include "album/Album.h"
#include "album/check.h"
#include "core/Common.h"
#include "core/VInfoF.h"
#include "imaging/decode.h"
#include "imaging/resize.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "recording_ui.h"
#include "support/TempFolder.h"
#include "imaging/heif_items.h"
#include "support/kind_fixtures.h"
#include "support/png_chunks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

void writeBytes(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    test::writeFile(name, {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}

// Stored 600 x 400, shown turned a quarter clockwise (EXIF orientation 6), 400 x 600: on
// transparent black, an opaque red block (stored x 200-400, y 100-300; shown x 100-300,
// y 200-400) and a half transparent blue one (stored x 20-120, y 20-120; shown x 280-380,
// y 20-120).
test::KindFixture logo()
{
    test::KindFixture f{.width = 600, .height = 400, .orientation = 6, .alpha = true};
    f.rgba.assign(600 * 400 * 4, 0);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            std::uint8_t *p = &f.rgba[(static_cast<std::size_t>(y) * 600 + x) * 4];
            if (x >= 200 && x < 400 && y >= 100 && y < 300) {
                p[0] = 255;
                p[3] = 255;
            } else if (x >= 20 && x < 120 && y >= 20 && y < 120) {
                p[2] = 255;
                p[3] = 128;
            }
        }
    return f;
}

DecodedPicture decodeAs(PictureKind kind, const std::string &name)
{
    const std::string bytes = test::readFile(name);
    PictureDecoder decoder;
    DecodedPicture out;
    const DecodeResult r = decoder.decode(
        kind,
        PictureInput::memory({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}), {}, out);
    EXPECT_TRUE(r.decoded()) << name;
    return out;
}

DecodedPicture decodePng(const std::string &name)
{
    return decodeAs(PictureKind::Png, name);
}

const std::uint8_t *pixelAt(const DecodedPicture &d, int x, int y)
{
    return &d.pixels[(static_cast<std::size_t>(y) * d.width + x) * 4];
}

class AlphaCopies : public test::TempFolder {
protected:
    WebCopiesResult run() { return makeWebCopies(path(), pictures, {}); }

    bool createAlbum(State &s) { return test::createWebAlbum(s, path()); }

    std::vector<std::string> webFiles() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(path("web")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<WebPicture> pictures;
};

// PNG copies, upright at the planned sizes, keep a partial alpha as it is, and an opaque
// edge keeps its colour up to where it fades out: no dark fringe from the transparent black
// beside it.
TEST_F(AlphaCopies, PngCopiesKeepTheAlphaWithoutDarkFringes)
{
    writeBytes("logo.png", test::makePng(logo()));
    pictures = {{"logo.png", PictureKind::Png, {400, 600}}};
    const WebCopiesResult result = run();
    ASSERT_EQ(result.plans.size(), 1u);
    const WebCopyPlan &plan = result.plans[0];
    EXPECT_EQ(plan.format, WebCopyFormat::Png);
    EXPECT_EQ(webFiles(), (std::vector<std::string>{"copies.lst", "logo.png.1x.png", "logo.png.2x.png",
                                                    "logo.png.thumb.png"}));
    for (const WebCopyKind kind : {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX}) {
        const std::string name = "web/" + webCopyName("logo.png", kind, WebCopyFormat::Png);
        const DecodedPicture copy = decodePng(name);
        ASSERT_EQ(copy.layout, PixelLayout::Rgba) << name;
        ASSERT_EQ((PictureSize{copy.width, copy.height}), plan.size(kind)) << name;
        const double scale = copy.width / 400.0;
        const auto at = [&](double x, double y) {
            return pixelAt(copy, static_cast<int>(x * scale), static_cast<int>(y * scale));
        };
        // Upright: the blue block top right, nothing top left.
        const std::uint8_t *blue = at(330, 70);
        EXPECT_NEAR(blue[3], 128, 2) << name;
        EXPECT_GE(blue[2], 250) << name;
        EXPECT_LE(blue[0], 2) << name;
        EXPECT_EQ(at(40, 70)[3], 0) << name;
        EXPECT_EQ(at(200, 300)[3], 255) << name;
        // Across the red block's middle, every pixel that shows at all is red.
        const int y = static_cast<int>(300 * scale);
        int edge = 0;
        for (int x = 0; x < copy.width; ++x) {
            const std::uint8_t *p = pixelAt(copy, x, y);
            if (p[3] < 8)
                continue;
            EXPECT_GE(p[0], 250) << name << " x " << x << " alpha " << int(p[3]);
            EXPECT_LE(p[1] + p[2], 4) << name << " x " << x;
            edge += p[3] < 250 ? 1 : 0;
        }
        if (copy.width < 400) {
            EXPECT_GT(edge, 0) << name << ": no partly transparent edge to look at";
        }
    }
}

// Which copies a picture gets by what its pixels hold, and what a rerun does: nothing, when
// nothing changed.
TEST_F(AlphaCopies, FormatByTransparencyAnimationsKeptAndARerunMakesNothing)
{
    test::KindFixture opaque{.width = 300, .height = 200, .alpha = true};
    opaque.rgba.assign(300 * 200 * 4, 200);
    for (std::size_t i = 3; i < opaque.rgba.size(); i += 4)
        opaque.rgba[i] = 255;
    writeBytes("opaque.png", test::makePng(opaque));
    writeBytes("still.gif", test::makeGif({.width = 300, .height = 200}));
    writeBytes("clear.gif", test::makeGif({.width = 300, .height = 200, .alpha = true}));
    writeBytes("moving.gif", test::makeGif({.width = 300, .height = 200, .frames = 3}));
    writeBytes("moving.webp", test::makeWebp({.width = 300, .height = 200, .frames = 2}));
    writeBytes("soft.webp", test::makeWebp({.width = 300, .height = 200, .alpha = true}, true));
    writeBytes("phone.heic", test::makeHeif({.width = 300, .height = 200, .alpha = true}));
    writeBytes("lossy.webp", test::makeWebp({.width = 300, .height = 200, .alpha = true}));
    writeBytes("clear.avif", test::makeHeif({.width = 300, .height = 200, .alpha = true}, true));
    for (const char *name : {"clear.gif", "moving.gif", "moving.webp", "opaque.png", "phone.heic", "soft.webp",
                             "still.gif", "lossy.webp", "clear.avif"})
        pictures.push_back({name, pictureKindOf(name, true), {300, 200}});

    const WebCopiesResult first = run();
    EXPECT_EQ(first.picturesCopied, pictures.size());
    // Each a thumbnail (they fit the page), a HEIC picture a 1x copy too: its 2x copy
    // would be the same, and is not made. The lossy pictures with alpha get WebP copies, the
    // lossless WebP PNG ones.
    const std::vector<std::string> expected = {
        "clear.avif.thumb.webp", "clear.gif.thumb.png", "copies.lst", "lossy.webp.thumb.webp", "opaque.png.thumb.jpg",
        "phone.heic.1x.png", "phone.heic.thumb.png",
        "soft.webp.thumb.png", "still.gif.thumb.jpg"};
    EXPECT_EQ(webFiles(), expected);
    // The animations show their originals, and the list says so.
    EXPECT_FALSE(first.plans[1].any());
    EXPECT_FALSE(first.plans[2].any());
    const std::string list = readFile("web/copies.lst");
    EXPECT_THAT(list, HasSubstr("moving.gif.kept\tmoving.gif\t"));
    EXPECT_THAT(list, HasSubstr("moving.webp.kept\tmoving.webp\t"));
    // HEIC is shown only through its copies: its alpha too.
    const DecodedPicture heic = decodePng("web/phone.heic.1x.png");
    EXPECT_GT(pixelAt(heic, 2, 100)[3], 230);
    EXPECT_LT(pixelAt(heic, heic.width - 3, 100)[3], 90);

    const auto stamps = [&] {
        std::vector<fs::file_time_type> times;
        for (const std::string &name : webFiles())
            times.push_back(fs::last_write_time(path("web/" + name)));
        return times;
    };
    const std::vector<fs::file_time_type> before = stamps();
    const WebCopiesResult again = run();
    EXPECT_EQ(again.picturesCopied, 0u);
    EXPECT_EQ(again.plans, first.plans);
    EXPECT_EQ(webFiles(), expected);
    EXPECT_EQ(stamps(), before);
    EXPECT_EQ(readFile("web/copies.lst"), list);

    // A 2x copy that an older run made the same as the 1x one goes, with its line, and
    // nothing is made.
    const std::size_t line = list.find("phone.heic.1x.png\t");
    ASSERT_NE(line, std::string::npos);
    std::string twoX = list.substr(line, list.find('\n', line) + 1 - line);
    twoX.replace(twoX.find(".1x."), 4, ".2x.");
    writeFile("web/copies.lst", list + twoX);
    writeFile("web/phone.heic.2x.png", readFile("web/phone.heic.1x.png"));
    EXPECT_EQ(run().picturesCopied, 0u);
    EXPECT_EQ(webFiles(), expected);
    EXPECT_EQ(readFile("web/copies.lst"), list);
}

// A picture with transparency large enough for a viewer copy gets it in the format of its
// other copies; where an album's list is of a version without viewer copies, the rerun makes
// only that one.
TEST_F(AlphaCopies, TheViewerCopyTakesTheFormatOfTheOthers)
{
    test::KindFixture glass{.width = 1200, .height = 900, .alpha = true};
    glass.rgba.assign(1200 * 900 * 4, 0);
    for (std::size_t i = 0; i < glass.rgba.size(); i += 4) {
        glass.rgba[i] = static_cast<std::uint8_t>(i / 4 % 1200 / 5);
        glass.rgba[i + 3] = 160;
    }
    writeBytes("glass.png", test::makePng(glass));
    pictures = {{"glass.png", PictureKind::Png, {1200, 900}}};
    ASSERT_EQ(run().plans[0].viewer, PictureSize(1200, 900));
    const std::vector<std::string> expected = {"copies.lst", "glass.png.1x.png", "glass.png.2x.png",
                                               "glass.png.thumb.png", "glass.png.view.png"};
    EXPECT_EQ(webFiles(), expected);
    const DecodedPicture viewer = decodePng("web/glass.png.view.png");
    EXPECT_EQ(viewer.layout, PixelLayout::Rgba);
    EXPECT_NEAR(pixelAt(viewer, 600, 450)[3], 160, 1);

    const std::string clean = readFile("web/copies.lst");
    std::string older = clean;
    const std::size_t line = older.find("glass.png.view.png\t");
    ASSERT_NE(line, std::string::npos);
    older.erase(line, older.find('\n', line) + 1 - line);
    writeFile("web/copies.lst", older);
    fs::remove("web/glass.png.view.png");
    const fs::file_time_type twoX = fs::last_write_time(path("web/glass.png.2x.png"));
    EXPECT_EQ(run().picturesCopied, 1u);
    EXPECT_EQ(webFiles(), expected);
    EXPECT_EQ(fs::last_write_time(path("web/glass.png.2x.png")), twoX);
    EXPECT_EQ(readFile("web/copies.lst"), clean);
}

// An APNG of several frames keeps its original, as the other animations do.
TEST_F(AlphaCopies, AnimatedPngKeepsItsOriginal)
{
    writeBytes("moving.png", test::withChunksAfterHeader(test::makePng({.width = 300, .height = 200}),
                                                         {test::animationControl(3)}));
    pictures = {{"moving.png", PictureKind::Png, {300, 200}}};
    const WebCopiesResult result = run();
    EXPECT_FALSE(result.plans[0].any());
    EXPECT_EQ(webFiles(), std::vector<std::string>{"copies.lst"});
    EXPECT_THAT(readFile("web/copies.lst"), HasSubstr("moving.png.kept\tmoving.png\t"));
}

// A picture that gains or loses its transparency gets copies of the other format, all of
// them, and those of the old one go.
TEST_F(AlphaCopies, CopiesOfTheOldFormatGo)
{
    pictures = {{"logo.png", PictureKind::Png, {400, 600}}};
    writeBytes("logo.png", test::makePng(logo()));
    run();
    test::KindFixture flat = logo();
    for (std::size_t i = 3; i < flat.rgba.size(); i += 4)
        flat.rgba[i] = 255;
    writeBytes("logo.png", test::makePng(flat));
    fs::last_write_time("logo.png", fs::last_write_time("logo.png") + std::chrono::seconds(5));

    const WebCopiesResult flattened = run();
    EXPECT_EQ(flattened.plans[0].format, WebCopyFormat::Jpeg);
    EXPECT_EQ(webFiles(), (std::vector<std::string>{"copies.lst", "logo.png.1x.jpg", "logo.png.2x.jpg",
                                                    "logo.png.thumb.jpg"}));
    EXPECT_THAT(readFile("web/copies.lst"), Not(HasSubstr(".thumb.png")));

    writeBytes("logo.png", test::makePng(logo()));
    fs::last_write_time("logo.png", fs::last_write_time("logo.png") + std::chrono::seconds(10));
    // Only the thumbnail is missing: the picture is read again, and every copy made as PNG.
    fs::remove("web/logo.png.thumb.jpg");
    run();
    EXPECT_EQ(webFiles(), (std::vector<std::string>{"copies.lst", "logo.png.1x.png", "logo.png.2x.png",
                                                    "logo.png.thumb.png"}));
}

// A list of a run that kept the originals of pictures with alpha, as of a layout that is not
// decoded, holds for bitmaps alone: the picture is read again and gets its copies.
TEST_F(AlphaCopies, AnEarlierRunsKeptOriginalIsReadAgain)
{
    writeBytes("logo.png", test::makePng(logo()));
    pictures = {{"logo.png", PictureKind::Png, {400, 600}}};
    fs::create_directory("web");
    struct stat st {};
    ASSERT_EQ(::stat("logo.png", &st), 0);
    writeFile("web/copies.lst",
              formatWebIndex({{"logo.png.kept", "logo.png", static_cast<std::uint64_t>(st.st_size),
                               st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, "original kept"}}));

    const WebCopiesResult result = run();
    EXPECT_EQ(result.picturesCopied, 1u);
    EXPECT_EQ(result.plans[0].format, WebCopyFormat::Png);
    EXPECT_TRUE(exists("web/logo.png.1x.png"));
    EXPECT_THAT(readFile("web/copies.lst"), Not(HasSubstr("logo.png.kept")));
}

// The album's page shows the PNG copies, and the check weighs them as the page loads them.
TEST_F(AlphaCopies, ThePageLinksThePngCopiesAndTheCheckWeighsThem)
{
    writeBytes("logo.png", test::makePng(logo()));
    State s;
    ASSERT_TRUE(createAlbum(s));

    const std::string page = readFile("album.html");
    EXPECT_THAT(page, HasSubstr("src=\"web/logo.png.thumb.png\""));
    EXPECT_THAT(page, HasSubstr("src=\"web/logo.png.1x.png\" srcset=\"web/logo.png.1x.png 267w, "
                                "web/logo.png.2x.png 400w\""));
    const CheckReport report = CheckAlbum(s);
    EXPECT_EQ(report.firstViewBytes, fs::file_size("album.html") + fs::file_size("web/logo.png.thumb.png") +
                                         fs::file_size("web/logo.png.1x.png"));
}

// An AVIF sequence, by its brand or by its movie box, keeps its original as an animated GIF
// does, and the check says why; a still AVIF gets its copies.
TEST_F(AlphaCopies, AnAvifSequenceKeepsItsOriginal)
{
    const test::KindBytes still = test::makeHeif({.width = 900, .height = 500}, true);
    test::KindBytes branded = still;
    std::copy_n("avis", 4, branded.begin() + 8);
    test::KindBytes withMovie = still;
    const test::KindBytes movie = test::isoBox("moov", test::isoBox("mvhd", test::KindBytes(100, 0)));
    withMovie.insert(withMovie.end(), movie.begin(), movie.end());
    writeBytes("branded.avif", branded);
    writeBytes("movie.avif", withMovie);
    writeBytes("still.avif", still);
    State s;
    ASSERT_TRUE(createAlbum(s));

    const std::string list = readFile("web/copies.lst");
    for (const char *name : {"branded.avif", "movie.avif"}) {
        EXPECT_THAT(list, HasSubstr(std::string(name) + ".kept\t" + name + "\t")) << name;
        EXPECT_FALSE(exists("web/" + std::string(name) + ".thumb.jpg")) << name;
    }
    EXPECT_TRUE(exists("web/still.avif.thumb.jpg"));
    std::vector<std::string> lines;
    for (const Finding &f : CheckAlbum(s).findings)
        if (f.kind == FindingKind::WebCopy)
            lines.push_back(findingLine(f));
    EXPECT_THAT(lines, testing::ElementsAre(HasSubstr("branded.avif: an animation keeps its original"),
                                            HasSubstr("movie.avif: an animation keeps its original")));
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

// The copies' pixels as the album makes them, PNG copies being lossless: the picture
// decoded, the 2x copy filtered from it, the 1x from the 2x, the thumbnail from the 1x.
std::vector<std::vector<std::uint8_t>> copyPixels(const std::string &name, PictureKind kind, const WebCopyPlan &plan)
{
    const DecodedPicture decoded = decodeAs(kind, name);
    std::vector<std::vector<std::uint8_t>> copies(3);
    const std::vector<std::uint8_t> *from = &decoded.pixels;
    PictureSize fromSize{decoded.width, decoded.height};
    for (const WebCopyKind copy : {WebCopyKind::TwoX, WebCopyKind::OneX, WebCopyKind::Thumb}) {
        auto &out = copies[static_cast<std::size_t>(copy)];
        resizeStraightAlpha(*from, fromSize.width, fromSize.height, plan.size(copy).width, plan.size(copy).height,
                            ResizeFilter::Lanczos3, out);
        from = &out;
        fromSize = plan.size(copy);
    }
    return copies;
}

// The copies of a lossy AVIF and a lossy WebP with transparency are WebP ones, upright at
// the planned sizes, their alpha that of the PNG copies and their colours close to them;
// a rerun makes nothing.
TEST_F(AlphaCopies, LossyPicturesGetWebpCopiesCloseToThePngOnes)
{
    writeBytes("logo.avif", test::makeHeif(logo(), true));
    writeBytes("logo.webp", test::makeWebp(logo()));
    pictures = {{"logo.avif", PictureKind::Avif, {400, 600}}, {"logo.webp", PictureKind::WebP, {400, 600}}};
    const WebCopiesResult result = run();
    EXPECT_EQ(webFiles(), (std::vector<std::string>{"copies.lst", "logo.avif.1x.webp", "logo.avif.2x.webp",
                                                    "logo.avif.thumb.webp", "logo.webp.1x.webp", "logo.webp.2x.webp",
                                                    "logo.webp.thumb.webp"}));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const WebCopyPlan &plan = result.plans[i];
        EXPECT_EQ(plan.format, WebCopyFormat::Webp);
        const auto expected = copyPixels(pictures[i].fileName, *pictures[i].kind, plan);
        for (const WebCopyKind kind : {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX}) {
            const std::string name = "web/" + webCopyName(pictures[i].fileName, kind, WebCopyFormat::Webp);
            const DecodedPicture copy = decodeAs(PictureKind::WebP, name);
            ASSERT_EQ(copy.layout, PixelLayout::Rgba) << name;
            ASSERT_EQ((PictureSize{copy.width, copy.height}), plan.size(kind)) << name;
            const std::vector<std::uint8_t> &png = expected[static_cast<std::size_t>(kind)];
            ASSERT_EQ(copy.pixels.size(), png.size()) << name;
            int alphaOff = 0;
            double colourOff = 0;
            for (std::size_t p = 0; p < png.size(); p += 4) {
                alphaOff = std::max(alphaOff, std::abs(copy.pixels[p + 3] - png[p + 3]));
                for (int c = 0; c < 3; ++c)   // as shown: weighted by the alpha
                    colourOff += std::abs(copy.pixels[p + c] - png[p + c]) * png[p + 3] / 255.0;
            }
            EXPECT_LE(alphaOff, 1) << name;
            EXPECT_LT(colourOff / (png.size() / 4 * 3), 2.0) << name;
        }
    }
    const std::string list = readFile("web/copies.lst");
    EXPECT_THAT(list, HasSubstr("logo.avif.2x.webp\tlogo.avif\t"));
    EXPECT_EQ(run().picturesCopied, 0u);
    EXPECT_EQ(readFile("web/copies.lst"), list);
}

// An AVIF's PNG copies of an older run are out of date: WebP copies take their place, and
// the PNG ones go with their lines.
TEST_F(AlphaCopies, AnAvifsPngCopiesGiveWayToWebpOnes)
{
    writeBytes("logo.avif", test::makeHeif(logo(), true));
    pictures = {{"logo.avif", PictureKind::Avif, {400, 600}}};
    const WebCopyPlan plan = planWebCopies(PictureKind::Avif, {400, 600});
    fs::create_directory("web");
    struct stat st {};
    ASSERT_EQ(::stat("logo.avif", &st), 0);
    std::vector<WebCopyEntry> older;
    for (const WebCopyKind kind : {WebCopyKind::TwoX, WebCopyKind::OneX, WebCopyKind::Thumb}) {
        const std::string copy = webCopyName("logo.avif", kind, WebCopyFormat::Png);
        writeFile("web/" + copy, "older");
        older.push_back({copy, "logo.avif", static_cast<std::uint64_t>(st.st_size),
                         st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                         webCopySettings(plan.size(kind), WebCopyFormat::Png)});
    }
    writeFile("web/copies.lst", formatWebIndex(older));

    const WebCopiesResult result = run();
    EXPECT_EQ(result.picturesCopied, 1u);
    EXPECT_EQ(result.plans[0].format, WebCopyFormat::Webp);
    EXPECT_EQ(webFiles(), (std::vector<std::string>{"copies.lst", "logo.avif.1x.webp", "logo.avif.2x.webp",
                                                    "logo.avif.thumb.webp"}));
    EXPECT_THAT(readFile("web/copies.lst"), Not(HasSubstr(".png")));
}

// The page shows an AVIF's WebP copies, the list names them, and the check weighs them as
// the page loads them.
TEST_F(AlphaCopies, ThePageLinksTheWebpCopiesAndTheCheckWeighsThem)
{
    writeBytes("logo.avif", test::makeHeif(logo(), true));
    State s;
    ASSERT_TRUE(createAlbum(s));

    const std::string page = readFile("album.html");
    EXPECT_THAT(page, HasSubstr("src=\"web/logo.avif.thumb.webp\""));
    EXPECT_THAT(page, HasSubstr("src=\"web/logo.avif.1x.webp\" srcset=\"web/logo.avif.1x.webp 267w, "
                                "web/logo.avif.2x.webp 400w\""));
    EXPECT_THAT(readFile("web/copies.lst"), HasSubstr("logo.avif.thumb.webp\tlogo.avif\t"));
    const CheckReport report = CheckAlbum(s);
    EXPECT_EQ(report.firstViewBytes, fs::file_size("album.html") + fs::file_size("web/logo.avif.thumb.webp") +
                                         fs::file_size("web/logo.avif.1x.webp"));
}

} // namespace
} // namespace pictavo
