// The icon decoder through the decoding of every kind, on icon files built image by image:
// which image is shown (the standard size, else the largest resized to it), bitmap images
// with their AND mask or alpha bytes, PNG images, and images that cannot be read.

#include "imaging/decode.h"

#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pictavo {
namespace {

using test::ByteVector;
using test::putLe;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One image of an icon file: a bitmap of bits a pixel (with its AND mask from the alpha:
// below 128 is masked), a PNG file, or bytes as they are.
struct IconImage {
    int width = 32;
    int height = 32;
    int bits = 32;
    // The left half's colour and the right half's; alpha as the mask or the alpha bytes.
    Rgba left = {};
    Rgba right = left;
    bool png = false;
    bool zeroAlphaBytes = false;   // 32 bits: every alpha byte 0, the mask alone telling
    ByteVector raw = {};
};

Rgba colourAt(const IconImage &image, int x)
{
    return x < image.width / 2 ? image.left : image.right;
}

// The info header (its height the rows' and the mask's), the colour table, the rows and the mask, bottom-up.
ByteVector bitmapImage(const IconImage &image)
{
    const std::vector<Rgba> palette = {image.left, image.right};
    ByteVector out;
    for (std::uint64_t field : {40, image.width, image.height * 2})
        putLe(out, field, 4);
    putLe(out, 1, 2);
    putLe(out, static_cast<std::uint64_t>(image.bits), 2);
    out.resize(40, 0);
    if (image.bits <= 8) {
        for (std::size_t i = 0; i < (std::size_t{1} << image.bits); ++i) {
            const Rgba c = palette[std::min<std::size_t>(i, 1)];
            out.insert(out.end(), {c.b, c.g, c.r, 0});
        }
    }
    const std::size_t stride = (static_cast<std::size_t>(image.width) * image.bits + 31) / 32 * 4;
    const std::size_t maskStride = (static_cast<std::size_t>(image.width) + 31) / 32 * 4;
    ByteVector rows, mask;
    for (int y = 0; y < image.height; ++y) {
        ByteVector row(stride, 0), maskRow(maskStride, 0);
        for (int x = 0; x < image.width; ++x) {
            const Rgba c = colourAt(image, x);
            if (image.bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * image.bits;
                const int index = x < image.width / 2 ? 0 : 1;
                row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - image.bits - bit % 8));
            } else {
                std::uint8_t *p = &row[static_cast<std::size_t>(x) * (image.bits / 8)];
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
                if (image.bits == 32)
                    p[3] = image.zeroAlphaBytes ? 0 : c.a;
            }
            if (c.a < 128)
                maskRow[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        rows.insert(rows.end(), row.begin(), row.end());
        mask.insert(mask.end(), maskRow.begin(), maskRow.end());
    }
    out.insert(out.end(), rows.begin(), rows.end());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

ByteVector pngImage(const IconImage &image)
{
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgba c = colourAt(image, x);
            rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        }
    return test::makePng({.width = image.width, .height = image.height, .alpha = true, .rgba = rgba});
}

// The directory, then the images in order.
ByteVector iconFile(const std::vector<IconImage> &images)
{
    std::vector<ByteVector> bytes;
    for (const IconImage &image : images)
        bytes.push_back(!image.raw.empty() ? image.raw : image.png ? pngImage(image) : bitmapImage(image));
    ByteVector out;
    putLe(out, 0, 2);
    putLe(out, 1, 2);
    putLe(out, images.size(), 2);
    std::size_t at = 6 + 16 * images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(images[i].width));
        out.push_back(static_cast<std::uint8_t>(images[i].height));
        putLe(out, 0, 2);
        putLe(out, 1, 2);
        putLe(out, static_cast<std::uint64_t>(images[i].bits), 2);
        putLe(out, bytes[i].size(), 4);
        putLe(out, at, 4);
        at += bytes[i].size();
    }
    for (const ByteVector &b : bytes)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The image's first bytes: a bitmap's header and a little of its rows, a PNG file's header
// without the rest.
ByteVector cutShort(ByteVector image, std::size_t size)
{
    image.resize(size);
    return image;
}

constexpr Rgba Red{200, 30, 30};
constexpr Rgba Green{30, 180, 60};
constexpr Rgba Blue{20, 40, 210};
constexpr Rgba Clear{0, 0, 0, 0};
constexpr Rgba HalfBlue{20, 40, 210, 128};
const ByteVector Broken(24, 7);

struct IconCase {
    const char *name;
    std::vector<IconImage> images;
    Rgba left;    // the icon's pixels at the left and at the right, as shown
    Rgba right;
};

class IconDecoderTest : public test::TempFolder, public testing::WithParamInterface<IconCase> {};

// Always the standard size, RGBA, read alike from an open file and from memory.
TEST_P(IconDecoderTest, ShowsTheRightImage)
{
    const ByteVector file = iconFile(GetParam().images);
    test::writeBytes("icon.ico", file);
    const int fd = ::open("icon.ico", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PictureDecoder decoder;
    DecodedPicture out;
    const DecodeResult result = decoder.decode(PictureKind::Icon, PictureInput::file(fd), {}, out);
    ::close(fd);
    DecodedPicture again;
    EXPECT_EQ(decoder.decode(PictureKind::Icon, PictureInput::memory(file), {}, again).outcome, result.outcome);
    EXPECT_EQ(out.pixels, again.pixels);

    ASSERT_EQ(result.outcome, DecodeOutcome::Decoded);
    EXPECT_EQ(out.fullSize, (PictureSize{32, 32}));
    ASSERT_EQ(out.width, 32);
    ASSERT_EQ(out.height, 32);
    ASSERT_EQ(out.layout, PixelLayout::Rgba);
    ASSERT_EQ(out.pixels.size(), std::size_t{32 * 32 * 4});
    // Away from the middle, where a resize blends the halves.
    for (const auto &[x, want] : {std::pair{2, GetParam().left}, std::pair{29, GetParam().right}})
        for (int y : {0, 31}) {
            const std::uint8_t *p = &out.pixels[(static_cast<std::size_t>(y) * 32 + x) * 4];
            const std::vector<int> got(p, p + 4);
            EXPECT_EQ(got, (std::vector<int>{want.r, want.g, want.b, want.a})) << "at " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Icons, IconDecoderTest,
    testing::Values(
        IconCase{"StandardSizeBeforeLarger",
                 {{.width = 16, .height = 16, .left = Red}, {.left = Green}, {.width = 48, .height = 48, .left = Blue}},
                 Green, Green},
        IconCase{"LargestResizedWithoutOne",
                 {{.width = 16, .height = 16, .left = Red}, {.width = 64, .height = 64, .left = Blue},
                  {.width = 48, .height = 48, .left = Green}},
                 Blue, Blue},
        IconCase{"SmallerOneEnlarged", {{.width = 16, .height = 16, .bits = 24, .left = Red}}, Red, Red},
        IconCase{"PngImageWithItsAlpha",
                 {{.width = 16, .height = 16, .left = Red}, {.width = 64, .height = 64, .left = HalfBlue, .png = true}},
                 HalfBlue, HalfBlue},
        IconCase{"MaskOfAPaletteImage", {{.bits = 4, .left = Red, .right = Clear}}, Red, Clear},
        IconCase{"MaskOfAOneBitImage", {{.bits = 1, .left = Green, .right = Clear}}, Green, Clear},
        IconCase{"MaskOfARgbImage", {{.bits = 24, .left = Blue, .right = {90, 90, 90, 0}}}, Blue, Clear},
        IconCase{"AlphaBytesBeforeTheMask", {{.left = HalfBlue, .right = {200, 30, 30, 100}}}, HalfBlue,
                 Rgba{200, 30, 30, 100}},
        IconCase{"MaskWhenNoAlphaByteIsSet", {{.left = Red, .right = {9, 9, 9, 0}, .zeroAlphaBytes = true}}, Red,
                 Clear},
        IconCase{"BrokenImagePassedOver", {{.raw = Broken}, {.width = 16, .height = 16, .left = Green}}, Green, Green},
        // Its header says it is the standard size, but its rows are missing.
        IconCase{"CutShortImagePassedOver",
                 {{.raw = cutShort(bitmapImage({}), 200)}, {.width = 16, .height = 16, .left = Red}}, Red, Red},
        IconCase{"NothingReadableIsBlank",
                 {{.raw = Broken}, {.width = 48, .height = 48, .raw = cutShort(pngImage({}), 40)}}, Clear, Clear},
        IconCase{"NoImagesIsBlank", {}, Clear, Clear}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pictavo
