#include "imaging/resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo {
namespace {

std::vector<std::uint8_t> picture(int width, int height, auto colourAt)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(colourAt(x, y, c));
    return rgb;
}

struct ResizeCase {
    int width, height, targetWidth, targetHeight;
};

class ResizeSizes : public testing::TestWithParam<std::tuple<ResizeCase, ResizeFilter>> {};

// Any size to any size: the exact target size, and a flat colour stays that colour (the
// weights of every target pixel sum to one, at the edges too).
TEST_P(ResizeSizes, ExactSizeAndFlatColourKept)
{
    const auto [c, filter] = GetParam();
    const auto flat = picture(c.width, c.height, [](int, int, int ch) { return 40 + 70 * ch; });
    std::vector<std::uint8_t> out;
    resizeRgb(flat, c.width, c.height, c.targetWidth, c.targetHeight, filter, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.targetWidth) * c.targetHeight * 3);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 40 + 70 * (i % 3)) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeSizes,
    testing::Combine(testing::Values(ResizeCase{2040, 17, 150, 2}, ResizeCase{300, 200, 150, 100},
                                     ResizeCase{7, 5, 7, 5}, ResizeCase{1, 1, 3, 2},
                                     ResizeCase{100, 1, 1, 1}, ResizeCase{5, 999, 3, 13}),
                     testing::Values(ResizeFilter::Area, ResizeFilter::Lanczos3)),
    [](const auto &info) {
        const ResizeCase c = std::get<0>(info.param);
        return std::to_string(c.width) + "x" + std::to_string(c.height) + "to" +
               std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight) +
               (std::get<1>(info.param) == ResizeFilter::Area ? "Area" : "Lanczos");
    });

// Halving with the area filter gives each 2 x 2 block's mean; a reduction by 2.5 weighs
// the half-covered pixels by half.
TEST(Resize, AreaIsTheMeanOfTheCoveredPixels)
{
    const auto src = picture(4, 2, [](int x, int y, int c) { return (x * 10 + y * 50 + c) % 256; });
    std::vector<std::uint8_t> out;
    resizeRgb(src, 4, 2, 2, 1, ResizeFilter::Area, out);
    // block (0..1, 0..1): x*10 + y*50 means 5 + 25 = 30; block (2..3): 25 + 25 = 50
    EXPECT_EQ(out, (std::vector<std::uint8_t>{30, 31, 32, 50, 51, 52}));

    const auto row = picture(5, 1, [](int x, int, int) { return x * 50; });
    resizeRgb(row, 5, 1, 2, 1, ResizeFilter::Area, out);
    // (0 + 50 + 100 / 2) / 2.5 = 40; (100 / 2 + 150 + 200) / 2.5 = 160
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(out[3], 160);
}

// Neither filter moves the picture: a bright stripe in the middle stays centred, and a
// diagonal gradient is kept within a step (no offset by half a pixel or a row).
TEST(Resize, NoShift)
{
    for (ResizeFilter filter : {ResizeFilter::Area, ResizeFilter::Lanczos3}) {
        const auto stripe = picture(99, 3, [](int x, int, int) { return x >= 48 && x <= 50 ? 255 : 0; });
        std::vector<std::uint8_t> out;
        resizeRgb(stripe, 99, 3, 33, 1, filter, out);
        EXPECT_GT(out[16 * 3], 200);
        EXPECT_EQ(out[15 * 3], out[17 * 3]);

        const auto ramp = picture(400, 300, [](int x, int y, int) { return (x + y) * 255 / 698; });
        resizeRgb(ramp, 400, 300, 100, 75, filter, out);
        for (int y = 0; y < 75; y += 7)
            for (int x = 0; x < 100; x += 9) {
                const double centre = ((x + 0.5) * 4 - 0.5 + (y + 0.5) * 4 - 0.5) * 255 / 698;
                EXPECT_NEAR(out[(static_cast<std::size_t>(y) * 100 + x) * 3], centre, 1.0) << x << "," << y;
            }
    }
}

// Lanczos rings past black and white at a hard edge: those values are clamped, never
// wrapped round, and the flat sides stay exactly black and white.
TEST(Resize, RingingAtAnEdgeIsClamped)
{
    const auto edge = picture(90, 40, [](int x, int, int) { return x < 45 ? 0 : 255; });
    std::vector<std::uint8_t> out;
    resizeRgb(edge, 90, 40, 37, 17, ResizeFilter::Lanczos3, out);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 37; ++x) {
            const int value = out[(static_cast<std::size_t>(y) * 37 + x) * 3];
            // The edge falls at 18.5: pixel 18 is grey, 17 and 19 ring the most.
            if (x <= 17) {
                EXPECT_LE(value, 10) << x << "," << y;
            } else if (x >= 19) {
                EXPECT_GE(value, 245) << x << "," << y;
            }
            if (x < 15 || x > 21) {
                EXPECT_EQ(value, x < 15 ? 0 : 255) << x << "," << y;
            }
        }
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

// Grey and RGBA pixels are filtered as RGB ones, channel by channel: the grey resize of a
// picture's first channel, and the RGBA resize's colours and alpha, are those of the RGB
// resize of the same channels.
TEST(Resize, EveryChannelCountAlike)
{
    for (const ResizeFilter filter : {ResizeFilter::Area, ResizeFilter::Lanczos3}) {
        const int w = 97, h = 41, tw = 30, th = 13;
        const auto rgb = picture(w, h, [](int x, int y, int c) { return (x * 37 + y * 11 + c * 90 + x * y) % 256; });
        std::vector<std::uint8_t> grey, rgba, alphaAsRgb;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            grey.push_back(rgb[i]);
            rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], rgb[i + 1]});
            alphaAsRgb.insert(alphaAsRgb.end(), {rgb[i + 1], rgb[i + 1], rgb[i + 1]});
        }
        std::vector<std::uint8_t> fromRgb, fromGrey, fromRgba, fromAlpha;
        resizeRgb(rgb, w, h, tw, th, filter, fromRgb);
        resizePixels(grey, w, h, 1, tw, th, filter, fromGrey);
        resizePixels(rgba, w, h, 4, tw, th, filter, fromRgba);
        resizeRgb(alphaAsRgb, w, h, tw, th, filter, fromAlpha);
        ASSERT_EQ(fromGrey.size(), std::size_t{tw} * th);
        ASSERT_EQ(fromRgba.size(), std::size_t{tw} * th * 4);
        int worst = 0;
        for (std::size_t p = 0; p < fromGrey.size(); ++p) {
            worst = std::max(worst, std::abs(fromGrey[p] - fromRgb[3 * p]));
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(fromRgba[4 * p + c] - fromRgb[3 * p + c]));
            worst = std::max(worst, std::abs(fromRgba[4 * p + 3] - fromAlpha[3 * p]));
        }
        // The sums may be added in another order: a float's last bit, no more.
        EXPECT_LE(worst, 1) << (filter == ResizeFilter::Area ? "area" : "Lanczos");
    }
}

// Straight alpha: a transparent pixel lends no colour (an opaque green disc on transparent
// black keeps its green up to where it fades out), a uniform partial alpha and its colour
// stay as they are, and what comes out transparent is transparent black.
TEST(Resize, StraightAlphaWeighsColoursByTheirAlpha)
{
    const int size = 97;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool in = (x - 65) * (x - 65) + (y - 48) * (y - 48) < 28 * 28;
            const bool half = x < 30;   // a strip of half transparent grey on the left
            rgba.insert(rgba.end(), {std::uint8_t(half ? 90 : 0), std::uint8_t(half ? 90 : in ? 200 : 0),
                                     std::uint8_t(half ? 90 : 0), std::uint8_t(half ? 128 : in ? 255 : 0)});
        }
    for (const ResizeFilter filter : {ResizeFilter::Area, ResizeFilter::Lanczos3})
        for (const int target : {31, 40, 13}) {
            std::vector<std::uint8_t> out;
            resizeStraightAlpha(rgba, size, size, target, target, filter, out);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(target) * target * 4);
            int fading = 0;
            for (int y = 0; y < target; ++y)
                for (int x = 0; x < target; ++x) {
                    const std::uint8_t *p = &out[(static_cast<std::size_t>(y) * target + x) * 4];
                    const std::string at = std::to_string(target) + " at " + std::to_string(x) + "," + std::to_string(y);
                    if (p[3] == 0) {
                        EXPECT_EQ(p[0] + p[1] + p[2], 0) << at;
                    } else if ((x + 0.5) * size >= 55 * target) {
                        EXPECT_TRUE(p[0] <= 1 && p[1] >= 198 && p[2] <= 1)
                            << at << " alpha " << int(p[3]) << " green " << int(p[1]);
                        fading += p[3] < 250 ? 1 : 0;
                    }
                }
            EXPECT_GT(fading, 0) << target;
            const std::uint8_t *strip = &out[(static_cast<std::size_t>(target / 2) * target) * 4];
            EXPECT_NEAR(strip[3], 128, 1) << target;
            EXPECT_NEAR(strip[0], 90, 1) << target;
            EXPECT_NEAR(strip[1], 90, 1) << target;
        }
}

} // namespace
} // namespace pictavo
