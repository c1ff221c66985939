// Where a picture's colours come from and how each description converts to sRGB: the
// transfer curves by their numbers, a PNG's colour chunks (its sRGB chunk before its gamma
// and chromaticities, the gamma's direction), a HEIF picture's nclx numbers, and version 2
// profiles that record a D65 white point.

#include "imaging/colour.h"
#include "imaging/decode.h"
#include "imaging/kinddecoders.h"

#include "support/icc_fixture.h"
#include "support/kind_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// A picture of one row of grey pixels, stored as RGB.
DecodedPicture greyRow(const std::vector<std::uint8_t> &values)
{
    DecodedPicture p;
    p.layout = PixelLayout::Rgb;
    p.width = static_cast<int>(values.size());
    p.height = 1;
    for (const std::uint8_t v : values)
        p.pixels.insert(p.pixels.end(), {v, v, v});
    return p;
}

// Every sample of the picture is within tolerance of want.
void expectFlat(const DecodedPicture &p, int want, int tolerance, const std::string &what)
{
    ASSERT_FALSE(p.pixels.empty()) << what;
    int worst = 0;
    for (const std::uint8_t v : p.pixels)
        worst = std::max(worst, std::abs(v - want));
    EXPECT_LE(worst, tolerance) << what << ": first sample " << int{p.pixels[0]} << ", want " << want;
}

DecodedPicture decoded(PictureKind kind, const test::KindBytes &bytes)
{
    PictureDecoder decoder;
    DecodedPicture out;
    EXPECT_EQ(decoder.decode(kind, PictureInput::memory(bytes), {}, out).outcome, DecodeOutcome::Decoded);
    return out;
}

// ---- transfer curves by their numbers ----

struct CurveCase {
    std::string name;
    TransferCurve transfer;
    double gamma;
    // Stored dark and mid grey, and their sRGB values.
    int dark, mid;
};

void PrintTo(const CurveCase &c, std::ostream *os)
{
    *os << c.name;
}

class TransferCurveTest : public testing::TestWithParam<CurveCase> {};

// The BT.709 curve is steeper than sRGB's at the dark end and lifts mid grey: 128 shows as
// 140 and 20 as 36. Linear light lifts mid grey to 188; sRGB leaves both.
TEST_P(TransferCurveTest, ConvertsByItsOwnCurve)
{
    const CurveCase &c = GetParam();
    DecodedPicture p = greyRow({20, 128});
    p.colour.transfer = c.transfer;
    p.colour.gamma = c.gamma;
    ColourConverter converter;
    ASSERT_TRUE(converter.toSrgb(p));
    EXPECT_NEAR(p.pixels[0], c.dark, 1);
    EXPECT_NEAR(p.pixels[3], c.mid, 1);
    EXPECT_EQ(p.pixels[3], p.pixels[5]);   // grey stays grey
}

INSTANTIATE_TEST_SUITE_P(Curves, TransferCurveTest,
                         testing::Values(CurveCase{"Bt709", TransferCurve::Bt709, 0, 36, 140},
                                         CurveCase{"Srgb", TransferCurve::Srgb, 0, 20, 128},
                                         CurveCase{"Linear", TransferCurve::Gamma, 1.0, 80, 188}),
                         [](const auto &info) { return info.param.name; });

// ---- a PNG's colour chunks ----

struct PngColourCase {
    std::string name;
    test::KindFixture fixture;
    int want;        // the sRGB value of every sample
    int tolerance;
};

void PrintTo(const PngColourCase &c, std::ostream *os)
{
    *os << c.name;
}

class PngColourTest : public testing::TestWithParam<PngColourCase> {};

TEST_P(PngColourTest, ChunksGiveTheColours)
{
    const PngColourCase &c = GetParam();
    expectFlat(decoded(PictureKind::Png, test::makePng(c.fixture)), c.want, c.tolerance, c.name);
}

// Chromaticities far from sRGB's.
constexpr std::array<double, 8> WarmWide = {0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001};

INSTANTIATE_TEST_SUITE_P(
    Chunks, PngColourTest,
    testing::Values(
        // gAMA holds the exponent from light to stored values: 45455 (1 / 2.2) is about
        // sRGB's; 220000 stores light to the power 2.2, so its mid grey is light.
        PngColourCase{"GammaOfSrgb", {.flat = 128, .pngGamma = 45455}, 129, 1},
        PngColourCase{"GammaInverse", {.flat = 128, .pngGamma = 220000}, 222, 1},
        PngColourCase{"GammaOfSrgbDark", {.flat = 20, .pngGamma = 45455}, 12, 1},
        PngColourCase{"Linear", {.flat = 128, .pngGamma = 100000}, 188, 1},
        // An sRGB chunk says it all: the gamma and chromaticities beside it are not used.
        PngColourCase{"SrgbBeforeGamma", {.flat = 128, .pngGamma = 100000, .pngSrgb = true}, 128, 0}),
    [](const auto &info) { return info.param.name; });

// Chromaticities change a gradient's colours; an sRGB chunk beside them (and a gamma of
// linear light) leaves it as stored.
TEST(PngColour, SrgbChunkBeforeChromaticities)
{
    const DecodedPicture plain = decoded(PictureKind::Png, test::makePng({}));
    const DecodedPicture wide =
        decoded(PictureKind::Png, test::makePng({.pngGamma = 45455, .pngChromaticities = WarmWide}));
    ASSERT_EQ(wide.pixels.size(), plain.pixels.size());
    int most = 0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i)
        most = std::max(most, std::abs(wide.pixels[i] - plain.pixels[i]));
    EXPECT_GT(most, 20);

    const DecodedPicture named = decoded(
        PictureKind::Png, test::makePng({.pngGamma = 100000, .pngSrgb = true, .pngChromaticities = WarmWide}));
    EXPECT_TRUE(named.colour.declaredSrgb);
    EXPECT_EQ(named.pixels, plain.pixels);
}

// ---- a HEIF picture's nclx numbers ----

// The primaries, transfer curve and matrix of BT.709, sRGB and BT.601 (1, 13, 6) are sRGB's:
// the pixels are libheif's, unchanged. The BT.709 curve (1, 1, 6) converts: mid grey 128
// becomes 140.
TEST(HeifColour, NclxNumbersDescribeTheColours)
{
    ASSERT_TRUE(prepareHeifDecoding());
    const test::KindBytes srgb = test::makeHeif({.width = 64, .height = 32, .heifMatrix = 6, .heifPrimaries = 1,
                                                 .heifTransfer = 13});
    const DecodedPicture asStored = decoded(PictureKind::Heic, srgb);
    EXPECT_TRUE(asStored.colour.declaredSrgb);
    EXPECT_EQ(asStored.pixels, test::heifPixelsOfLibheif(srgb).pixels);

    const test::KindBytes bt709 = test::makeHeif(
        {.width = 64, .height = 32, .heifMatrix = 6, .heifPrimaries = 1, .heifTransfer = 1, .flat = 128});
    const test::HeifPixels stored = test::heifPixelsOfLibheif(bt709);
    const DecodedPicture converted = decoded(PictureKind::Heic, bt709);
    EXPECT_EQ(converted.colour.transfer, TransferCurve::Bt709);
    ASSERT_EQ(stored.pixels.size(), converted.pixels.size());
    expectFlat(converted, 140, 2, "BT.709 curve");
    // Whatever the codec made of the grey, each sample goes up by the curve's lift there.
    for (std::size_t i = 0; i < stored.pixels.size(); ++i)
        ASSERT_NEAR(converted.pixels[i] - stored.pixels[i], 12, 1) << i;
}

// ---- version 2 profiles with a D65 white point ----

// Version 2 display profiles record the display's white (D65) as their media white point,
// their colorants adapted to D50 as in version 4: the profile converts as its version 4 form
// does, and one of sRGB is taken for sRGB and its pixels left as stored.
TEST(Version2Profile, D65WhitePointConvertsAsVersion4)
{
    const test::Icc srgb = test::asVersion2WithD65White(test::srgbProfile());
    ASSERT_EQ(srgb[8], 2);
    EXPECT_TRUE(isSrgbProfile(srgb));
    const std::vector<std::uint8_t> stored = {12, 200, 90, 250, 30, 140, 128, 128, 128};
    ColourConverter converter;
    DecodedPicture p;
    p.layout = PixelLayout::Rgb;
    p.width = 3;
    p.height = 1;
    p.pixels = stored;
    p.colour.icc = srgb;
    ASSERT_TRUE(converter.toSrgb(p));
    EXPECT_EQ(p.pixels, stored);

    const test::Icc adobe = test::asVersion2WithD65White(test::adobeRgbProfile());
    EXPECT_FALSE(isSrgbProfile(adobe));
    p.pixels = stored;
    p.colour.icc = adobe;
    ASSERT_TRUE(converter.toSrgb(p));
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> pixel(stored.begin() + 3 * i, stored.begin() + 3 * i + 3);
        const auto want = test::srgbOf(test::adobeRgbProfile(), pixel);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p.pixels[3 * i + k], want[k], 1) << i << " " << k;
    }
    // Adobe RGB's green is outside sRGB: its green pixel is clipped redder, not kept.
    EXPECT_NE(p.pixels[0], stored[0]);
}

} // namespace
} // namespace pictavo
