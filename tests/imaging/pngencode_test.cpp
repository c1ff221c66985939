#include "imaging/pngencode.h"

#include "imaging/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// A picture of bands of rows, each made for one of the five filters to be the best, so that
// every filter's bytes are written and read back: a row of zeros (None); a row of one
// colour (Sub); noise repeated from the row above (Up); each byte the mean of its left and
// upper neighbours (Average); vertical stripes beside horizontal ones (Paeth, which follows
// both) and faint noise. Noise rows between the bands give the next band an upper row to differ from.
std::vector<std::uint8_t> fiveFilterPicture(int width, int height, int channels)
{
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> p(row * height);
    std::uint32_t seed = 2024u + static_cast<std::uint32_t>(width * 7 + channels);
    const auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    // Vertical stripes, horizontal ones, and faint noise whose upper left neighbour is often
    // the mean of the left and upper ones: Paeth's ties.
    const auto stripes = [&](std::size_t x, int y) {
        if (x < static_cast<std::size_t>(width) / 3)
            return static_cast<std::uint8_t>(x * 37);
        if (x < static_cast<std::size_t>(width) * 2 / 3)
            return static_cast<std::uint8_t>(y * 29 + 5);
        return static_cast<std::uint8_t>(noise() % 3 * 2);
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t *r = p.data() + row * y;
        const std::uint8_t *up = y > 0 ? r - row : nullptr;
        for (std::size_t i = 0; i < row; ++i) {
            const std::uint8_t left = i >= static_cast<std::size_t>(channels) ? r[i - channels] : 0;
            const std::uint8_t above = up ? up[i] : 0;
            const std::size_t x = i / channels;
            switch (y % 12) {
            case 0: r[i] = 0; break;
            case 2: r[i] = static_cast<std::uint8_t>(90 + i % channels); break;
            case 4: r[i] = above; break;
            case 6: r[i] = static_cast<std::uint8_t>((left + above) >> 1); break;
            case 8:
            case 9:
            case 10: r[i] = stripes(x, y); break;
            default: r[i] = noise(); break;
            }
        }
    }
    return p;
}

struct EncodeCase {
    int width, height, channels;
};

class PngEncodeRoundTrip : public testing::TestWithParam<EncodeCase> {};

// The copy decodes to exactly the pixels encoded, at every filter, for rows shorter and
// longer than the filters' blocks and of every sample layout.
TEST_P(PngEncodeRoundTrip, DecodesToTheSamePixels)
{
    const EncodeCase c = GetParam();
    const std::vector<std::uint8_t> pixels = fiveFilterPicture(c.width, c.height, c.channels);
    std::string png;
    ASSERT_EQ(encodePng(pixels, c.width, c.height, c.channels, png), 0);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(png.data()), png.size());
    PictureDecoder decoder;
    DecodedPicture decoded;
    ASSERT_TRUE(decoder.decode(PictureKind::Png, PictureInput::memory(bytes), {}, decoded).decoded());
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.channels(), c.channels);
    EXPECT_TRUE(decoded.pixels == pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngEncodeRoundTrip,
    testing::Values(EncodeCase{1, 24, 4}, EncodeCase{5, 24, 4}, EncodeCase{37, 30, 4}, EncodeCase{640, 36, 4},
                    EncodeCase{1, 24, 3}, EncodeCase{37, 24, 3}, EncodeCase{333, 24, 3}, EncodeCase{1, 24, 1},
                    EncodeCase{17, 24, 1}, EncodeCase{1000, 13, 1}),
    [](const auto &info) {
        const EncodeCase c = info.param;
        return std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels);
    });

// Only the image's own chunks: the signature, IHDR, one IDAT and IEND, nothing else.
TEST(PngEncode, WritesOnlyTheImageChunks)
{
    const std::vector<std::uint8_t> pixels = fiveFilterPicture(20, 12, 4);
    std::string png;
    ASSERT_EQ(encodePng(pixels, 20, 12, 4, png), 0);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        types.push_back(png.substr(at + 4, 4));
        at += 12 + length;
        if (types.back() == "IEND") {
            EXPECT_EQ(at, png.size());
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

// Pixels that do not fit the size, or a layout without its colour type, are refused, and
// the reason says so; a success leaves the reason as it was.
TEST(PngEncode, RefusesPixelsThatDoNotFit)
{
    const std::vector<std::uint8_t> pixels(4 * 3 * 4, 7);
    std::string png = "old";
    std::string reason;
    EXPECT_EQ(encodePng(pixels, 4, 4, 4, png, &reason), 1);
    EXPECT_TRUE(png.empty());
    EXPECT_EQ(reason, "the pixels do not fit the size");
    EXPECT_EQ(encodePng(pixels, 4, 3, 2, png), 1);
    EXPECT_EQ(encodePng(pixels, 0, 3, 4, png), 1);
    reason.clear();
    EXPECT_EQ(encodePng(pixels, 4, 3, 4, png, &reason), 0);
    EXPECT_TRUE(reason.empty());
}

} // namespace
} // namespace pictavo
