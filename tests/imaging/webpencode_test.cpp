// The WebP encoder of the copies with alpha: read back by the WebP decoder, a lossless copy
// is the pixels exactly (the colours under transparent pixels too), a lossy one keeps its
// alpha exactly and its colours close; a copy is the smaller of the two; pixels that do not
// fit the size are refused.

#include "imaging/webpencode.h"

#include "imaging/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// A gradient with a little noise, its alpha in bands: transparent (its colour kept), half,
// opaque.
std::vector<std::uint8_t> bandedPixels(int width, int height)
{
    std::vector<std::uint8_t> p;
    unsigned state = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = static_cast<int>(state >> 28) - 8;
            p.push_back(static_cast<std::uint8_t>(std::clamp(x * 255 / width + noise, 0, 255)));
            p.push_back(static_cast<std::uint8_t>(y * 255 / height));
            p.push_back(90);
            p.push_back(x < width / 3 ? 0 : x < 2 * width / 3 ? 128 : 255);
        }
    return p;
}

DecodedPicture decodeWebp(const std::string &bytes)
{
    PictureDecoder decoder;
    DecodedPicture out;
    const DecodeResult r = decoder.decode(
        PictureKind::WebP,
        PictureInput::memory({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}), {}, out);
    EXPECT_TRUE(r.decoded()) << r.reason;
    return out;
}

TEST(WebpEncode, LosslessIsExactAndLossyKeepsTheAlphaAndTheColoursClose)
{
    const int width = 90, height = 40;
    const std::vector<std::uint8_t> pixels = bandedPixels(width, height);
    std::string lossless, lossy;
    ASSERT_EQ(encodeWebp(pixels, width, height, WebpEncoding::Lossless, WebpLosslessLevel, lossless), 0);
    ASSERT_EQ(encodeWebp(pixels, width, height, WebpEncoding::Lossy, WebpCopyQuality, lossy), 0);
    EXPECT_EQ(lossless.substr(12, 4), "VP8L");
    EXPECT_EQ(lossy.substr(12, 4), "VP8X");   // with its ALPH chunk

    const DecodedPicture exact = decodeWebp(lossless);
    ASSERT_EQ(exact.layout, PixelLayout::Rgba);
    EXPECT_EQ(exact.pixels, pixels);
    EXPECT_FALSE(exact.lossyWebp);

    const DecodedPicture close = decodeWebp(lossy);
    ASSERT_EQ(close.layout, PixelLayout::Rgba);
    ASSERT_EQ(close.pixels.size(), pixels.size());
    EXPECT_TRUE(close.lossyWebp);
    int alphaOff = 0;
    long colourOff = 0, samples = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        alphaOff = std::max(alphaOff, std::abs(close.pixels[i + 3] - pixels[i + 3]));
        if (pixels[i + 3] == 255)
            for (int c = 0; c < 3; ++c, ++samples)
                colourOff += std::abs(close.pixels[i + c] - pixels[i + c]);
    }
    EXPECT_EQ(alphaOff, 0);
    EXPECT_LT(static_cast<double>(colourOff) / samples, 3.0);
    // Same pixels, same bytes: a copy made again is the one made before.
    std::string again;
    ASSERT_EQ(encodeWebp(pixels, width, height, WebpEncoding::Lossy, WebpCopyQuality, again), 0);
    EXPECT_EQ(again, lossy);
}

// Flat graphics of two colours are smaller lossless, a noisy photo lossy: the copy is the
// smaller each time, and a lossless copy is the pixels exactly.
TEST(WebpEncode, ACopyIsTheSmallerEncoding)
{
    const int width = 120, height = 80;
    std::vector<std::uint8_t> flat, noisy;
    unsigned state = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = (x / 20 + y / 20) % 2 == 0;
            for (const std::uint8_t v : {std::uint8_t(inside ? 200 : 0), std::uint8_t(inside ? 30 : 0),
                                         std::uint8_t(inside ? 60 : 0), std::uint8_t(inside ? 255 : 0)})
                flat.push_back(v);
            for (int c = 0; c < 3; ++c) {
                state = state * 1103515245u + 12345u;
                noisy.push_back(static_cast<std::uint8_t>(std::clamp(x + y + static_cast<int>(state >> 27), 0, 255)));
            }
            noisy.push_back(x < 10 ? 0 : 255);
        }
    WebpCopy copy;
    ASSERT_EQ(encodeWebpCopy(flat, width, height, copy), 0);
    EXPECT_EQ(copy.encoding, WebpEncoding::Lossless);
    EXPECT_LT(copy.bytes().size(), copy.lossy.size() + copy.lossless.size());
    EXPECT_EQ(decodeWebp(copy.bytes()).pixels, flat);

    ASSERT_EQ(encodeWebpCopy(noisy, width, height, copy), 0);
    EXPECT_EQ(copy.encoding, WebpEncoding::Lossy);
    std::string lossless;
    ASSERT_EQ(encodeWebp(noisy, width, height, WebpEncoding::Lossless, WebpLosslessFirstLevel, lossless), 0);
    EXPECT_LT(copy.bytes().size(), lossless.size());
    EXPECT_TRUE(decodeWebp(copy.bytes()).lossyWebp);
}

TEST(WebpEncode, RefusesPixelsThatDoNotFitAndSaysWhy)
{
    const std::vector<std::uint8_t> pixels(4 * 10 * 10, 200);
    std::string out, reason;
    EXPECT_EQ(encodeWebp(pixels, 10, 11, WebpEncoding::Lossy, 90, out, &reason), 1);
    EXPECT_EQ(reason, "the pixels do not fit the size");
    EXPECT_EQ(encodeWebp(pixels, 20'000, 0, WebpEncoding::Lossless, 6, out, &reason), 1);
    EXPECT_EQ(encodeWebp(pixels, 10, 10, WebpEncoding::Lossless, 10, out, &reason), 1);
    EXPECT_EQ(encodeWebp(pixels, 10, 10, WebpEncoding::Lossy, 101, out, &reason), 1);
    EXPECT_EQ(reason, "libwebp does not take the settings");
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace pictavo
