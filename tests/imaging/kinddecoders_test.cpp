// The decoders of PNG, GIF, WebP, AVIF and HEIC pictures through the one decoding interface,
// on pictures made by each kind's own encoder: upright, with their alpha, from an open file
// and from memory alike; HEIC on several threads as libheif decodes it on one, and at a
// reduced scale. libheif is prepared explicitly, as a run that decodes HEIF pictures does,
// and a HEIF decode without that is told at once.

#include "imaging/decode.h"
#include "imaging/kinddecoders.h"
#include "platform/Error.h"

#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "imaging/heif_items.h"
#include "support/kind_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pictavo {
namespace {

using test::KindBytes;

struct Rgba {
    int r, g, b, a;
};

struct DecoderCase {
    std::string name;
    PictureKind kind;
    std::function<KindBytes()> make;
    PictureSize upright;
    PixelLayout layout;
    // The upright picture's top-left pixel; the fixtures' gradient runs red to the right and
    // green downwards as stored, alpha falling to the right.
    Rgba topLeft;
    int tolerance; // for the lossy codecs
};

class KindDecoderTest : public test::TempFolder, public testing::WithParamInterface<DecoderCase> {
protected:
    static void SetUpTestSuite() { prepareHeifDecoding(); }

    DecodeResult decode(const KindBytes &file, DecodedPicture &out, const DecodeRequest &request = {})
    {
        test::writeBytes("picture", file);
        const int fd = ::open("picture", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const DecodeResult fromFile = decoder.decode(GetParam().kind, PictureInput::file(fd), request, out);
        ::close(fd);
        DecodedPicture again;
        const DecodeResult fromMemory = decoder.decode(GetParam().kind, PictureInput::memory(file), request, again);
        EXPECT_EQ(fromFile.outcome, fromMemory.outcome);
        EXPECT_EQ(out.pixels, again.pixels);
        return fromFile;
    }

    PictureDecoder decoder;
};

TEST_P(KindDecoderTest, UprightWithItsAlpha)
{
    const DecoderCase &c = GetParam();
    DecodedPicture out;
    const DecodeResult result = decode(c.make(), out);
    ASSERT_EQ(result.outcome, DecodeOutcome::Decoded);
    EXPECT_FALSE(result.incomplete);
    EXPECT_EQ((PictureSize{out.width, out.height}), c.upright);
    EXPECT_EQ(out.fullSize, c.upright);
    ASSERT_EQ(out.layout, c.layout);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(out.width) * out.height * out.channels());
    // The top-left pixel and the opposite corner, where the gradients (and the GIF's
    // colours) reach their other ends, whichever way the picture was turned.
    const Rgba opposite{255 - c.topLeft.r, 255 - c.topLeft.g, c.topLeft.b, c.topLeft.a == 255 ? 55 : 255};
    const std::size_t last = out.pixels.size() / out.channels() - 1;
    for (const auto &[at, want] : {std::pair{std::size_t{0}, c.topLeft}, std::pair{last, opposite}}) {
        const std::uint8_t *p = out.pixels.data() + at * out.channels();
        EXPECT_NEAR(p[0], want.r, c.tolerance) << at;
        EXPECT_NEAR(p[1], want.g, c.tolerance) << at;
        EXPECT_NEAR(p[2], want.b, c.tolerance) << at;
        if (out.layout == PixelLayout::Rgba) {
            EXPECT_NEAR(p[3], want.a, c.tolerance) << at;
        }
    }
}

TEST_P(KindDecoderTest, DamagedOrTooLarge)
{
    const KindBytes file = GetParam().make();
    DecodedPicture out;
    DecodeRequest small;
    small.maxPixels = 100;
    EXPECT_EQ(decode(file, out, small).outcome, DecodeOutcome::TooLarge);
    EXPECT_TRUE(out.pixels.empty());

    const KindBytes header(file.begin(), file.begin() + 20);
    const DecodeResult damaged = decode(header, out);
    EXPECT_EQ(damaged.outcome, DecodeOutcome::Damaged);
    // The library's own words travel with the failure.
    EXPECT_FALSE(damaged.reason.empty());
    EXPECT_TRUE(out.pixels.empty());
}

// Every kind tells the memory its decode takes before it takes it, at least the pixels it
// gives, so that a run's memory budget holds for it.
TEST_P(KindDecoderTest, TellsItsMemoryBeforeTakingIt)
{
    std::vector<std::int64_t> told;
    DecodeRequest request;
    request.beforeDecoding = [&](std::int64_t bytes) { told.push_back(bytes); };
    DecodedPicture out;
    ASSERT_EQ(decode(GetParam().make(), out, request).outcome, DecodeOutcome::Decoded);
    ASSERT_EQ(told.size(), 2u);   // from the file and from memory
    EXPECT_EQ(told[0], told[1]);
    EXPECT_GE(told[0], static_cast<std::int64_t>(out.pixels.size()));
}

constexpr int Exact = 0;
constexpr int Lossy = 12;

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindDecoderTest,
    testing::Values(
        DecoderCase{"Png", PictureKind::Png, [] { return test::makePng({.width = 16, .height = 8}); }, {16, 8},
                    PixelLayout::Rgb, {0, 0, 90, 255}, Exact},
        // Turned a quarter clockwise: the stored bottom-left corner comes to the top left.
        DecoderCase{"PngTurned", PictureKind::Png,
                    [] { return test::makePng({.width = 16, .height = 8, .orientation = 6, .profileBytes = 6000}); },
                    {8, 16}, PixelLayout::Rgb, {0, 255, 90, 255}, Exact},
        DecoderCase{"PngAlphaHalfTurned", PictureKind::Png,
                    [] { return test::makePng({.width = 16, .height = 8, .orientation = 3, .alpha = true}); },
                    {16, 8}, PixelLayout::Rgba, {255, 255, 90, 55}, Exact},
        DecoderCase{"Gif", PictureKind::Gif, [] { return test::makeGif({.width = 16, .height = 8}); }, {16, 8},
                    PixelLayout::Rgb, {0, 255, 90, 255}, Exact},
        DecoderCase{"WebpLossyTurnedLeft", PictureKind::WebP,
                    [] { return test::makeWebp({.width = 32, .height = 16, .orientation = 8, .profileBytes = 300}); },
                    {16, 32}, PixelLayout::Rgb, {255, 0, 90, 255}, Lossy},
        DecoderCase{"WebpLosslessAlpha", PictureKind::WebP,
                    [] { return test::makeWebp({.width = 16, .height = 8, .alpha = true}, true); }, {16, 8},
                    PixelLayout::Rgba, {0, 0, 90, 255}, Exact},
        DecoderCase{"HeicTurned", PictureKind::Heic,
                    [] { return test::makeHeif({.width = 64, .height = 32, .orientation = 6}); }, {32, 64},
                    PixelLayout::Rgb, {0, 255, 90, 255}, Lossy},
        DecoderCase{"AvifAlpha", PictureKind::Avif,
                    [] { return test::makeHeif({.width = 40, .height = 30, .alpha = true}, true); }, {40, 30},
                    PixelLayout::Rgba, {0, 0, 90, 255}, Lossy}),
    [](const auto &info) { return info.param.name; });

// HEVC pictures decoded on several threads (the rows of a picture coded in wavefronts, as
// the encoder codes them) are the pixels libheif's own decoder gives on one: plain, turned,
// with alpha (a second, grey HEVC picture) and at an odd size. The threads are asked for with
// the memory the decode told.
TEST(KindDecoderHeicThreads, SameAsLibheifsOwnDecoder)
{
    ASSERT_TRUE(prepareHeifDecoding());
    const test::KindFixture plain{.width = 320, .height = 256, .noise = 24};
    test::KindFixture turned = plain;
    turned.orientation = 6;
    test::KindFixture alpha = plain;
    alpha.alpha = true;
    const test::KindFixture odd{.width = 203, .height = 141, .noise = 24};
    for (const test::KindFixture &f : {plain, turned, alpha, odd}) {
        SCOPED_TRACE(testing::Message() << f.width << " x " << f.height << ", orientation " << f.orientation
                                        << (f.alpha ? ", alpha" : ""));
        const KindBytes file = test::makeHeif(f);
        std::vector<std::int64_t> told;
        std::vector<std::int64_t> asked;
        DecodeRequest request;
        request.beforeDecoding = [&](std::int64_t bytes) { told.push_back(bytes); };
        request.threadsFor = [&](std::int64_t bytes) {
            asked.push_back(bytes);
            return 4;
        };
        HeifDecoder decoder;
        DecodedPicture out;
        ASSERT_TRUE(decoder.decode(PictureInput::memory(file), request, out).decoded());
        EXPECT_EQ(asked, told);
        const test::HeifPixels expected = test::heifPixelsOfLibheif(file);
        EXPECT_EQ((PictureSize{out.width, out.height}), (PictureSize{expected.width, expected.height}));
        EXPECT_EQ(out.layout, f.alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
        EXPECT_TRUE(out.pixels == expected.pixels);
    }
    // The pictures above came from the program's decoder, which libheif prefers to its own.
    const std::vector<std::string> decoders = test::heifHevcDecoders();
    ASSERT_FALSE(decoders.empty());
    EXPECT_EQ(decoders.front(), "libde265-threads");
}

// A HEIC picture decoded at a reduced scale is made from libheif's planes: each pixel the
// mean, rounded, of the pixels libheif gives at full size for its block; turned, at an odd
// size, and with a colour box of another matrix and range.
TEST(KindDecoderHeicScale, HalfAndQuarterAreTheMeansOfTheWholePicture)
{
    ASSERT_TRUE(prepareHeifDecoding());
    const test::KindFixture noisy{.width = 320, .height = 256, .noise = 24};
    test::KindFixture turned = noisy;
    turned.orientation = 6;
    const test::KindFixture odd{.width = 203, .height = 141, .noise = 24};
    test::KindFixture bt709Limited = noisy;
    bt709Limited.heifMatrix = 1;
    bt709Limited.heifFullRange = false;
    test::KindFixture bt2020 = noisy;
    bt2020.heifMatrix = 9;
    for (const test::KindFixture &f : {noisy, turned, odd, bt709Limited, bt2020}) {
        const KindBytes file = test::makeHeif(f);
        const test::HeifPixels whole = test::heifPixelsOfLibheif(file);
        for (const int scale : {2, 4}) {
            SCOPED_TRACE(testing::Message() << f.width << " x " << f.height << ", orientation " << f.orientation
                                            << ", matrix " << f.heifMatrix << (f.heifFullRange ? "" : " limited")
                                            << ", scale " << scale);
            DecodeRequest request;
            request.atLeast = {whole.width / scale, whole.height / scale};
            HeifDecoder decoder;
            DecodedPicture out;
            ASSERT_TRUE(decoder.decode(PictureInput::memory(file), request, out).decoded());
            ASSERT_EQ((PictureSize{out.width, out.height}), (PictureSize{whole.width / scale, whole.height / scale}));
            EXPECT_EQ(out.fullSize, (PictureSize{whole.width, whole.height}));
            ASSERT_EQ(out.layout, PixelLayout::Rgb);
            std::vector<std::uint8_t> means;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        int block = 0;
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                block += whole.pixels[((y * scale + dy) * whole.width + x * scale + dx) * 3 + c];
                        means.push_back(static_cast<std::uint8_t>((block + scale * scale / 2) / (scale * scale)));
                    }
            EXPECT_TRUE(out.pixels == means);
        }
    }
}

// A PNG cut in its image data keeps the rows it has; the rest is blank.
TEST(KindDecoderCut, PngCutInItsRowsIsIncomplete)
{
    KindBytes file = test::makePng({.width = 64, .height = 64});
    file.resize(file.size() - 40);
    PictureDecoder decoder;
    DecodedPicture out;
    const DecodeResult result = decoder.decode(PictureKind::Png, PictureInput::memory(file), {}, out);
    ASSERT_TRUE(result.decoded());
    EXPECT_TRUE(result.incomplete);
    EXPECT_EQ(out.width, 64);
    EXPECT_EQ(out.pixels.size(), 64u * 64 * 3);
}

// What the files say of their colours reaches the colour conversion.
TEST(KindDecoderColours, ProfilesAreHandedOn)
{
    ASSERT_TRUE(prepareHeifDecoding());
    PictureDecoder decoder;
    for (const auto &[kind, file] :
         {std::pair{PictureKind::Png, test::makePng({.profileBytes = 700})},
          std::pair{PictureKind::WebP, test::makeWebp({.profileBytes = 700})},
          std::pair{PictureKind::Heic, test::makeHeif({.width = 64, .height = 32, .profileBytes = 700})}}) {
        DecodedPicture out;
        const DecodeResult result = decoder.decode(kind, PictureInput::memory(file), {}, out);
        ASSERT_TRUE(result.decoded());
        EXPECT_EQ(out.colour.icc.size(), 700u);
        // The fixtures' profile holds no tags: not one the conversion can use.
        EXPECT_TRUE(result.brokenProfile);
    }
}

// A HEIF decode in a program that never prepared libheif throws, naming the call it lacks,
// so that a run which forgot it fails at its first HEIF picture; once prepared, the same
// picture decodes. The decode without it runs in a program of its own, started afresh.
TEST(KindDecoderHeifSetUpDeathTest, ADecodeBeforeTheSetUpThrows)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const KindBytes file = test::makeHeif({.width = 64, .height = 32});
    EXPECT_EXIT(
        {
            HeifDecoder decoder;
            DecodedPicture out;
            try {
                decoder.decode(PictureInput::memory(file), {}, out);
            } catch (const Error &e) {
                std::fprintf(stderr, "%s\n", e.what());
                std::exit(0);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0), "prepareHeifDecoding\\(\\) comes before the first HEIF decode");
    ASSERT_TRUE(prepareHeifDecoding());
    HeifDecoder decoder;
    DecodedPicture out;
    EXPECT_TRUE(decoder.decode(PictureInput::memory(file), {}, out).decoded());
}

// Threads that prepare libheif at once all find it ready when their call returns, and
// decode with the program's HEVC decoder.
TEST(KindDecoderHeifSetUp, ThreadsPreparingAtOnceAllDecode)
{
    const KindBytes file = test::makeHeif({.width = 64, .height = 32});
    constexpr int Threads = 8;
    std::vector<DecodeOutcome> outcomes(Threads, DecodeOutcome::Unsupported);
    std::latch start(Threads);
    {
        std::vector<std::jthread> threads;
        for (DecodeOutcome &outcome : outcomes)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                if (!prepareHeifDecoding())
                    return;
                HeifDecoder decoder;
                DecodedPicture out;
                outcome = decoder.decode(PictureInput::memory(file), {}, out).outcome;
            });
    }
    for (const DecodeOutcome outcome : outcomes)
        EXPECT_EQ(outcome, DecodeOutcome::Decoded);
    const std::vector<std::string> decoders = test::heifHevcDecoders();
    ASSERT_FALSE(decoders.empty());
    EXPECT_EQ(decoders.front(), "libde265-threads");
}


// ---- HEIF files whose headers say less than their data ----

const test::HevcPicture &hevc64()
{
    static const test::HevcPicture picture = test::hevcPictureOf(test::makeHeif({.width = 64, .height = 64}));
    return picture;
}

// A grid of its tile 64 x 64 placed tiles times on its canvas, its ispe 64 x 64.
KindBytes gridOver(const KindBytes &data, int tiles, std::string_view type = "grid")
{
    const test::DerivedItem grid{type, data, {test::ispeBox(64, 64)}, tiles};
    return test::heifFileOf(hevc64(), {test::ispeBox(64, 64)}, &grid);
}

// The limit and the memory told are those of what is decoded, found before anything is:
// a grid's canvas (and an overlay's) and its tiles, each as often as it is placed; within
// them the canvas is decoded whole.
TEST(KindDecoderHeifDerived, LimitsAndMemoryOfTheCanvasAndTiles)
{
    ASSERT_TRUE(prepareHeifDecoding());
    HeifDecoder decoder;
    const auto decode = [&](const KindBytes &file, std::int64_t &told, DecodedPicture &out) {
        told = -1;
        DecodeRequest request;
        request.beforeDecoding = [&](std::int64_t bytes) { told = bytes; };
        return decoder.decode(PictureInput::memory(file), request, out).outcome;
    };
    std::int64_t told = 0;
    DecodedPicture out;
    for (const KindBytes &file : {gridOver(test::gridData(1, 1, 20000, 10000), 1),
                                  gridOver(test::overlayData(20000, 10000, 1), 1, "iovl"),
                                  gridOver(test::gridData(255, 256, 64, 64), 255 * 256)}) {
        EXPECT_EQ(decode(file, told, out), DecodeOutcome::TooLarge);
        EXPECT_EQ(told, -1);
    }

    const KindBytes twoTiles = gridOver(test::gridData(1, 2, 128, 64), 2);
    ASSERT_EQ(decode(twoTiles, told, out), DecodeOutcome::Decoded);
    EXPECT_EQ(out.fullSize, (PictureSize{128, 64}));
    EXPECT_EQ(out.width, 128);
    const KindBytes single = test::heifFileOf(hevc64(), {test::ispeBox(64, 64)});
    std::int64_t singleTold = 0;
    DecodedPicture plain;
    ASSERT_EQ(decode(single, singleTold, plain), DecodeOutcome::Decoded);
    // Beside the file's bytes: a canvas of two tiles' pixels, and the two tiles, four times
    // the picture of one.
    EXPECT_EQ(told - static_cast<std::int64_t>(twoTiles.size()),
              4 * (singleTold - static_cast<std::int64_t>(single.size())));

    // A canvas of 4096 x 4096 told before its tile is decoded: the decode ends there.
    DecodeRequest request;
    request.beforeDecoding = [&](std::int64_t bytes) {
        told = bytes;
        throw Error("no room");
    };
    EXPECT_THROW(decoder.decode(PictureInput::memory(gridOver(test::gridData(1, 1, 4096, 4096), 1)), request, out),
                 Error);
    EXPECT_GE(told, std::int64_t{4096} * 4096 * 3);
}

// The still of an AVIF sequence, by its brand or by its movie box, is told to be an
// animation, as a GIF of several frames is; a still AVIF is not.
TEST(KindDecoderHeifSequence, AnAvifSequenceIsAnAnimation)
{
    ASSERT_TRUE(prepareHeifDecoding());
    const KindBytes still = test::makeHeif({.width = 40, .height = 30}, true);
    KindBytes branded = still;
    std::copy_n("avis", 4, branded.begin() + 8);
    KindBytes withMovie = still;
    const KindBytes movie = test::isoBox("moov", test::isoBox("mvhd", KindBytes(100, 0)));
    withMovie.insert(withMovie.end(), movie.begin(), movie.end());
    HeifDecoder decoder;
    for (const auto &[file, animated] : {std::pair{still, false}, std::pair{branded, true}, std::pair{withMovie, true}}) {
        DecodedPicture out;
        ASSERT_TRUE(decoder.decode(PictureInput::memory(file), {}, out).decoded());
        EXPECT_EQ(out.width, 40);
        EXPECT_EQ(out.animated, animated);
    }
}

} // namespace
} // namespace pictavo
