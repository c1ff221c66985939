// Alpha where a file's pixels do not cover the picture or name a transparent value (a GIF
// frame smaller than its screen, a grey PNG with tRNS), an animation of one frame taken for
// the still picture it is, and HEIF decodes at a reduced scale never below the size asked.

#include "imaging/decode.h"
#include "imaging/kinddecoders.h"

#include "support/kind_fixtures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pictavo {
namespace {

DecodeResult decode(PictureKind kind, const test::KindBytes &bytes, DecodedPicture &out,
                    const DecodeRequest &request = {})
{
    PictureDecoder decoder;
    return decoder.decode(kind, PictureInput::memory(bytes), request, out);
}

const std::uint8_t *pixelAt(const DecodedPicture &p, int x, int y)
{
    return &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * p.channels()];
}

// A 20 x 12 screen with a frame of 16 x 8 at 2, 2: the screen's border is transparent, the
// frame opaque, its own top-left pixel (colour 0 of the map, black) at 2, 2 and its
// bottom-right one (colour 255: red 255, green 0) at 17, 9.
TEST(GifAlpha, FrameSmallerThanTheScreen)
{
    DecodedPicture out;
    ASSERT_TRUE(decode(PictureKind::Gif, test::makeGif({.width = 20, .height = 12, .gifInset = 2}), out).decoded());
    ASSERT_EQ(out.layout, PixelLayout::Rgba);
    ASSERT_EQ((PictureSize{out.width, out.height}), (PictureSize{20, 12}));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const bool inside = x >= 2 && x < 18 && y >= 2 && y < 10;
            EXPECT_EQ(pixelAt(out, x, y)[3], inside ? 255 : 0) << x << ", " << y;
        }
    EXPECT_EQ(pixelAt(out, 2, 2)[0], 0);
    EXPECT_EQ(pixelAt(out, 2, 2)[1], 255);
    EXPECT_EQ(pixelAt(out, 17, 9)[0], 255);
    EXPECT_EQ(pixelAt(out, 17, 9)[1], 0);

    // A frame that covers the screen, without a transparent colour, has no alpha.
    ASSERT_TRUE(decode(PictureKind::Gif, test::makeGif({.width = 20, .height = 12}), out).decoded());
    EXPECT_EQ(out.layout, PixelLayout::Rgb);
}

// A grey PNG whose tRNS names one grey value: that value is transparent, every other opaque,
// and the grey comes as RGB beside its alpha.
TEST(PngAlpha, GreyWithTransparentValue)
{
    // The gradient's red, 0 to 255 across 16 pixels in steps of 17: 68 is the fifth.
    DecodedPicture out;
    ASSERT_TRUE(decode(PictureKind::Png, test::makePng({.grey = true, .transparentGrey = 68}), out).decoded());
    ASSERT_EQ(out.layout, PixelLayout::Rgba);
    for (int x = 0; x < out.width; ++x) {
        const std::uint8_t *p = pixelAt(out, x, 3);
        EXPECT_EQ(p[0], x * 17) << x;
        EXPECT_EQ(p[1], x * 17) << x;
        EXPECT_EQ(p[2], x * 17) << x;
        EXPECT_EQ(p[3], x == 4 ? 0 : 255) << x;
    }

    ASSERT_TRUE(decode(PictureKind::Png, test::makePng({.grey = true}), out).decoded());
    EXPECT_EQ(out.layout, PixelLayout::Grey);
    EXPECT_EQ(pixelAt(out, 4, 3)[0], 68);
}

// A WebP stored as an animation of one frame is a still picture, with that frame's pixels;
// one of two frames is an animation.
TEST(WebpFrames, OneFrameIsAStill)
{
    const test::KindFixture picture{.width = 16, .height = 8, .alpha = true};
    DecodedPicture still;
    ASSERT_TRUE(decode(PictureKind::WebP, test::makeWebp(picture, true), still).decoded());
    test::KindFixture ofOne = picture;
    ofOne.webpAnimation = true;
    const test::KindBytes oneFrame = test::makeWebp(ofOne, true);
    ASSERT_EQ(std::string(oneFrame.begin() + 30, oneFrame.begin() + 34), "ANIM");
    DecodedPicture out;
    ASSERT_TRUE(decode(PictureKind::WebP, oneFrame, out).decoded());
    EXPECT_FALSE(out.animated);
    EXPECT_EQ(out.layout, still.layout);
    EXPECT_EQ(out.pixels, still.pixels);

    test::KindFixture twoFrames = picture;
    twoFrames.frames = 2;
    ASSERT_TRUE(decode(PictureKind::WebP, test::makeWebp(twoFrames, true), out).decoded());
    EXPECT_TRUE(out.animated);
}

// ---- HEIF at a reduced scale ----

struct ScaleCase {
    std::string name;
    PictureSize picture;
    PictureSize atLeast;
    PictureSize decoded;   // a half or a quarter, the smallest that is at least atLeast
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeifScaleTest : public testing::TestWithParam<ScaleCase> {
public:
    static void SetUpTestSuite() { prepareHeifDecoding(); }
};

TEST_P(HeifScaleTest, NeverSmallerThanAsked)
{
    const ScaleCase &c = GetParam();
    DecodedPicture out;
    ASSERT_TRUE(decode(PictureKind::Heic, test::makeHeif({.width = c.picture.width, .height = c.picture.height}),
                       out, {.atLeast = c.atLeast})
                    .decoded());
    EXPECT_GE(out.width, c.atLeast.width);
    EXPECT_GE(out.height, c.atLeast.height);
    EXPECT_EQ((PictureSize{out.width, out.height}), c.decoded);
    EXPECT_EQ(out.fullSize, c.picture);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HeifScaleTest,
    testing::Values(ScaleCase{"Whole", {130, 66}, {0, 0}, {130, 66}},
                    ScaleCase{"HalfExactly", {130, 66}, {65, 33}, {65, 33}},
                    ScaleCase{"WidthOneOverHalf", {130, 66}, {66, 33}, {130, 66}},
                    ScaleCase{"HeightOneOverHalf", {130, 66}, {65, 34}, {130, 66}},
                    ScaleCase{"QuarterOddSides", {130, 66}, {32, 16}, {32, 16}},
                    ScaleCase{"QuarterOneOver", {130, 66}, {33, 16}, {65, 33}},
                    ScaleCase{"QuarterOfAnOddHalf", {130, 66}, {32, 17}, {65, 33}},
                    ScaleCase{"NoSmallerThanAQuarter", {130, 66}, {8, 8}, {32, 16}}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace pictavo
