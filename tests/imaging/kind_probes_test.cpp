// The probes of PNG, GIF, WebP, AVIF and HEIC files, on pictures made by each kind's own
// encoder and on damaged copies of them.

#include "imaging/kinds.h"

#include "platform/Error.h"
#include "imaging/heif_items.h"
#include "support/kind_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace pictavo {
namespace {

using test::KindBytes;
using test::KindFixture;

// "WxH o=N" of the picture as stored and its orientation, or the error's text.
std::string outcome(std::string_view extension, const KindBytes &bytes)
{
    // The row is chosen by the file name's extension alone. The bytes play no part in it, which is
    // how JPEG bytes named png reach the PNG probe.
    const PictureKindRow *row = pictureKindRowOf("x." + std::string(extension), true);
    if (!row || !row->probeSource)
        return "no probe";
    try {
        MemorySource source(bytes);
        const ProbedPicture p = row->probeSource(source);
        return std::to_string(p.stored.width) + "x" + std::to_string(p.stored.height) + " o=" +
               std::to_string(p.orientation);
    } catch (const Error &e) {
        // Only Error becomes text to compare. Any exception of another type leaves this function
        // and fails the test.
        return e.what();
    }
}

// Where the first box or chunk of this type begins (its size or length field), counted
// from the type's place back by the given distance.
std::size_t find(const KindBytes &b, const char *type, std::size_t back)
{
    // Matches the four type bytes anywhere in the file, not only at box boundaries, and takes the
    // first hit. Pass back = 4 to reach the length field in front of a PNG or HEIF type, and 0 for
    // the type itself. In a pitm box, 0 plus 8 skips the type and the version and flags, landing
    // on the first byte of the item id.
    const auto at = std::search(b.begin(), b.end(), type, type + 4);
    // A fixture without the wanted box throws here, so a case cannot pass on bytes that were never
    // damaged.
    if (at == b.end())
        throw std::runtime_error(std::string("no ") + type);
    return static_cast<std::size_t>(at - b.begin()) - back;
}

// Overwrites four bytes in place, highest first, as PNG and HEIF store numbers; at + 3 must lie
// inside the buffer. In a PNG, offset 8 is the length of IHDR and offset 16 its width, behind the
// 8-byte signature.
void putBe32(KindBytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The lowest byte goes first, as RIFF stores sizes: 0x7ffffff0 becomes F0 FF FF 7F. In a WebP
// file, offset 16 is the size of the first chunk, after the 12-byte RIFF header and the chunk's
// type.
void putLe32(KindBytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Works on its own copy and only ever shortens: without the minimum, a size beyond the end would
// pad the file with zeros. Cutting a PNG at 30 keeps IHDR's data, which ends at 29, but splits its
// checksum. Cutting a GIF at 12 leaves the 13-byte header and screen descriptor one byte short.
KindBytes cut(KindBytes b, std::size_t size)
{
    b.resize(std::min(size, b.size()));
    return b;
}

// One file and what its probe must report. The bytes come from a function, so they are built when
// the test runs and not when the cases are listed. The expected text is compared whole with what
// outcome returns, for sizes and errors alike.
struct KindCase {
    std::string name;
    std::string extension;
    std::function<KindBytes()> make;
    std::string expected;
};

class KindProbe : public testing::TestWithParam<KindCase> {};

TEST_P(KindProbe, Measures)
{
    const KindCase &c = GetParam();
    EXPECT_EQ(outcome(c.extension, c.make()), c.expected);
}

// These must equal the thrown texts exactly, because outcome hands back what() unchanged.
constexpr const char *PngInvalid = "PNG image is not valid";
constexpr const char *GifInvalid = "GIF image is not valid";
constexpr const char *WebpInvalid = "WebP image is not valid";
constexpr const char *HeicInvalid = "HEIC image is not valid";

// An empty fixture gives the 16 x 8 upright picture that many of the cases below expect.
KindBytes png(KindFixture f = {})
{
    return test::makePng(f);
}

KindBytes webp(KindFixture f = {}, bool lossless = false)
{
    return test::makeWebp(f, lossless);
}

// The default size belongs to the whole argument: a caller who passes any fixture of their own
// replaces it and must repeat the width and height, as the turned cases do. The exif value is an
// orientation written to the EXIF item, separate from the one in the fixture.
KindBytes heic(KindFixture f = {.width = 64, .height = 48}, int exif = 0)
{
    return test::makeHeif(f, false, exif);
}

// Sizes are expected as stored, so a picture turned by orientation 6 still reads 64x48 and not
// 48x64. The damaged cases break one thing each: a length just over PNG's limit of 2^31 - 1, a
// length that is allowed but runs past the end, a child box larger than its parent, or a primary
// id that matches no item. The last argument names each test after its case, so names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Pictures, KindProbe,
    testing::Values(
        KindCase{"Png", "png", [] { return png(); }, "16x8 o=1"},
        KindCase{"PngUpperCaseName", "PNG", [] { return png({.width = 3, .height = 200}); }, "3x200 o=1"},
        // The profile's chunk pushes eXIf past the first page of the file.
        KindCase{"PngExifAfterLargeProfile", "png", [] { return png({.orientation = 6, .profileBytes = 6000}); },
                 "16x8 o=6"},
        KindCase{"PngAlphaTurned", "png", [] { return png({.orientation = 3, .alpha = true}); }, "16x8 o=3"},
        KindCase{"PngCutInIhdr", "png", [] { return cut(png(), 30); }, PngInvalid},
        KindCase{"PngCutBeforeImageData", "png", [] { return cut(png({.profileBytes = 3000}), 2000); }, PngInvalid},
        KindCase{"PngWrongIhdrLength", "png", [] { KindBytes b = png(); putBe32(b, 8, 14); return b; }, PngInvalid},
        KindCase{"PngChunkLengthOverLimit", "png",
                 [] { KindBytes b = png({.profileBytes = 500}); putBe32(b, find(b, "iCCP", 4), 0x80000000u); return b; },
                 PngInvalid},
        KindCase{"PngChunkLengthPastTheEnd", "png",
                 [] { KindBytes b = png({.profileBytes = 500}); putBe32(b, find(b, "iCCP", 4), 0x10000000u); return b; },
                 PngInvalid},
        KindCase{"PngZeroWidth", "png", [] { KindBytes b = png(); putBe32(b, 16, 0); return b; }, PngInvalid},
        KindCase{"JpegBytesNamedPng", "png", [] { return KindBytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}; }, PngInvalid},

        KindCase{"Gif", "gif", [] { return test::makeGif({.width = 300, .height = 7}); }, "300x7 o=1"},
        KindCase{"GifCut", "gif", [] { return cut(test::makeGif({}), 12); }, GifInvalid},
        KindCase{"GifUnknownVersion", "gif", [] { KindBytes b = test::makeGif({}); b[4] = '8'; return b; }, GifInvalid},

        KindCase{"WebpLossy", "webp", [] { return webp({.width = 33, .height = 17}); }, "33x17 o=1"},
        KindCase{"WebpLossless", "webp", [] { return webp({.width = 33, .height = 17}, true); }, "33x17 o=1"},
        KindCase{"WebpExifAndProfile", "webp", [] { return webp({.orientation = 8, .profileBytes = 5000}); },
                 "16x8 o=8"},
        KindCase{"WebpAlphaLosslessTurned", "webp", [] { return webp({.orientation = 5, .alpha = true}, true); },
                 "16x8 o=5"},
        // Cut in the image data: the size stands, the EXIF chunk after it is gone.
        KindCase{"WebpCutBeforeExif", "webp",
                 [] { KindBytes b = webp({.orientation = 6, .profileBytes = 5000}); return cut(b, find(b, "EXIF", 0)); },
                 "16x8 o=1"},
        KindCase{"WebpCutInHeader", "webp", [] { return cut(webp(), 24); }, WebpInvalid},
        KindCase{"WebpChunkLongerThanRiff", "webp", [] { KindBytes b = webp(); putLe32(b, 16, 0x7ffffff0u); return b; },
                 WebpInvalid},
        KindCase{"WebpNotRiff", "webp", [] { KindBytes b = webp(); b[0] = 'X'; return b; }, WebpInvalid},

        KindCase{"Heic", "heic", [] { return heic(); }, "64x48 o=1"},
        KindCase{"HeicTurned", "heic", [] { return heic({.width = 64, .height = 48, .orientation = 6}); }, "64x48 o=6"},
        KindCase{"HeicMirrored", "heic", [] { return heic({.width = 64, .height = 48, .orientation = 2}); }, "64x48 o=2"},
        KindCase{"HeicTransposed", "heic", [] { return heic({.width = 64, .height = 48, .orientation = 5}); },
                 "64x48 o=5"},
        KindCase{"HeicTransversed", "heic", [] { return heic({.width = 64, .height = 48, .orientation = 7}); },
                 "64x48 o=7"},
        KindCase{"HeicMirroredTopToBottom", "heif", [] { return heic({.width = 64, .height = 48, .orientation = 4}); },
                 "64x48 o=4"},
        // The EXIF item's orientation is what the transforms already do: never applied twice.
        KindCase{"HeicExifOrientationIgnored", "heic", [] { return heic({.width = 64, .height = 48}, 6); }, "64x48 o=1"},
        KindCase{"HeicAlphaAndProfile", "heic",
                 [] { return heic({.width = 64, .height = 48, .orientation = 8, .alpha = true, .profileBytes = 3000}); },
                 "64x48 o=8"},
        KindCase{"Avif", "avif", [] { return test::makeHeif({.width = 40, .height = 30, .orientation = 6}, true); },
                 "40x30 o=6"},
        KindCase{"AvifAlpha", "avif", [] { return test::makeHeif({.width = 40, .height = 30, .alpha = true}, true); },
                 "40x30 o=1"},
        KindCase{"HeicCutInMeta", "heic", [] { KindBytes b = heic(); return cut(b, find(b, "meta", 4) + 40); },
                 HeicInvalid},
        KindCase{"HeicMetaPastTheEnd", "heic",
                 [] { KindBytes b = heic(); putBe32(b, find(b, "meta", 4), static_cast<std::uint32_t>(b.size() * 2)); return b; },
                 HeicInvalid},
        KindCase{"HeicChildPastItsMeta", "heic",
                 [] { KindBytes b = heic(); putBe32(b, find(b, "iprp", 4), 0x00100000u); return b; }, HeicInvalid},
        KindCase{"HeicPrimaryNotAnItem", "heic",
                 [] { KindBytes b = heic(); const std::size_t at = find(b, "pitm", 0) + 8; b[at] = 0x7f; return b; },
                 HeicInvalid},
        KindCase{"HeicNoHeifBrand", "heic",
                 [] { KindBytes b = heic(); std::fill(b.begin() + 8, b.begin() + find(b, "meta", 4), 'x'); return b; },
                 HeicInvalid},
        KindCase{"AvifDamagedNamesItsKind", "avif", [] { return KindBytes{0, 0, 0, 8, 'f', 't', 'y', 'p'}; },
                 "AVIF image is not valid"}),
    [](const auto &info) { return info.param.name; });

// The probe's upright size is the one libheif shows, whatever the transforms.
TEST(HeifProbe, UprightAsLibheifShowsIt)
{
    // All eight EXIF orientations are tried on a picture that is not square, so a missing swap
    // shows: 1 to 4 stay 64 x 32, while 5 to 8 become 32 x 64.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const KindBytes bytes = test::makeHeif({.width = 64, .height = 32, .orientation = orientation});
        MemorySource source(bytes);
        const PictureSize upright = probeHeif(source, "").upright();
        // The expected size comes from libheif reading the same bytes, so the test does not depend
        // on a table of its own.
        const auto [width, height] = test::heifShownSize(bytes);
        EXPECT_EQ(upright, (PictureSize{width, height})) << "orientation " << orientation;
    }
}


// ---- files written box by box: derived items, headers that disagree, sequences ----


const test::HevcPicture &hevc64()
{
    // Made on the first call and then shared by the crafted files, so the picture is encoded once.
    // It is const, since a change would reach every later case.
    static const test::HevcPicture picture = test::hevcPictureOf(test::makeHeif({.width = 64, .height = 64}));
    return picture;
}

// Puts one derived item over the shared 64 x 64 picture. The item's own ispe stays 64 x 64
// whatever canvas the data names, so a probe that trusted ispe would report the wrong size.
KindBytes gridFile(const KindBytes &data, std::string_view type = "grid", int tiles = 1)
{
    const test::DerivedItem grid{type, data, {test::ispeBox(64, 64)}, tiles};
    return test::heifFileOf(hevc64(), {test::ispeBox(64, 64)}, &grid);
}

// Like KindCase but without an extension, because these files are all probed as heic.
struct CraftedCase {
    std::string name;
    std::function<KindBytes()> make;
    std::string expected;
};

class HeifCrafted : public testing::TestWithParam<CraftedCase> {};

// A grid or an overlay is the size of its canvas, whatever its ispe says; the first ispe of
// an item is its size, and a crop larger than the picture crops nothing.
TEST_P(HeifCrafted, Measures)
{
    EXPECT_EQ(outcome("heic", GetParam().make()), GetParam().expected);
}

// The canvas 70000 wide does not fit in 16 bits, so that case passes true for the wider size
// fields. The cut grid has 5 bytes where the short form needs 8: four for version, flags, rows and
// columns, then two each for width and height.
INSTANTIATE_TEST_SUITE_P(
    Boxes, HeifCrafted,
    testing::Values(
        CraftedCase{"Plain", [] { return test::heifFileOf(hevc64(), {test::ispeBox(64, 64)}); }, "64x64 o=1"},
        CraftedCase{"GridCanvas", [] { return gridFile(test::gridData(1, 2, 128, 64), "grid", 2); }, "128x64 o=1"},
        CraftedCase{"GridWideCanvas", [] { return gridFile(test::gridData(1, 1, 70000, 3, true)); }, "70000x3 o=1"},
        CraftedCase{"OverlayCanvas", [] { return gridFile(test::overlayData(200, 100, 1), "iovl"); }, "200x100 o=1"},
        CraftedCase{"GridTurned",
                    [] {
                        // irot counts quarter turns anticlockwise, so 1 corresponds to EXIF
                        // orientation 8. The canvas is still reported unturned, as 128x64.
                        const test::DerivedItem grid{"grid", test::gridData(1, 2, 128, 64),
                                                     {test::ispeBox(64, 64), test::irotBox(1)}, 2};
                        return test::heifFileOf(hevc64(), {test::ispeBox(64, 64)}, &grid);
                    },
                    "128x64 o=8"},
        CraftedCase{"GridDataCut", [] { return gridFile({0, 0, 0, 0, 1}); }, "HEIC image is not valid"},
        CraftedCase{"SecondIspe",
                    [] { return test::heifFileOf(hevc64(), {test::ispeBox(64, 64), test::ispeBox(2368, 64)}); },
                    "64x64 o=1"},
        CraftedCase{"ClapLargerThanThePicture",
                    [] { return test::heifFileOf(hevc64(), {test::ispeBox(64, 64), test::clapBox(100, 100)}); },
                    "64x64 o=1"}),
    [](const auto &info) { return info.param.name; });

// What a decode decodes: each tile as often as it is placed, and whether the file holds a
// sequence (brand avis, or a movie box).
TEST(HeifDecodingProbe, TilesAndSequences)
{
    // Calls the probe directly, without outcome's catch, so an Error fails the test instead of
    // turning into text.
    const auto decoding = [](const KindBytes &bytes) {
        MemorySource source(bytes);
        return probeHeifDecoding(source, "");
    };
    // The coded picture is 64 x 64 but its ispe says 64 x 48. The expected 3072 pixels, not 4096,
    // show that the count follows the ispe.
    const HeifDecoding plain = decoding(test::heifFileOf(hevc64(), {test::ispeBox(64, 48)}));
    EXPECT_EQ(plain.canvas, (PictureSize{64, 48}));
    EXPECT_EQ(plain.codedPixels, 64 * 48);
    EXPECT_FALSE(plain.derived);
    EXPECT_FALSE(plain.sequence);

    // 16 x 16 tiles of 64 x 64 are placed on a canvas the size of a single tile. The work is 256 *
    // 4096 = 1048576 pixels although only 4096 are shown, so a limit based on the canvas would
    // miss it.
    const HeifDecoding grid = decoding(gridFile(test::gridData(16, 16, 64, 64), "grid", 256));
    EXPECT_EQ(grid.canvas, (PictureSize{64, 64}));
    EXPECT_EQ(grid.codedPixels, 256 * 64 * 64);
    EXPECT_TRUE(grid.derived);

    // The two signs of a sequence are tested apart: first the brand avis without a movie box, then
    // a movie box under the brand heic.
    EXPECT_TRUE(decoding(test::heifFileOf(hevc64(), {test::ispeBox(64, 64)}, nullptr, "avis")).sequence);
    // The movie header is 100 zero bytes and describes no track, so the presence of moov alone has
    // to be enough.
    const KindBytes movie = test::isoBox("moov", test::isoBox("mvhd", KindBytes(100, 0)));
    EXPECT_TRUE(decoding(test::heifFileOf(hevc64(), {test::ispeBox(64, 64)}, nullptr, "heic", movie)).sequence);
}

} // namespace
} // namespace pictavo
