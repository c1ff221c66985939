// The PNG decoder beside the PNG probe: an eXIf chunk turns the picture for both or for
// neither, an animation's control chunk makes the picture an animation, and a damaged file
// says what libpng found.

#include "imaging/decode.h"
#include "imaging/probes/probes.h"

#include "support/kind_fixtures.h"
#include "support/png_chunks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::ByteVector;
using test::pngChunk;

ByteVector prefixedExif(int orientation)
{
    ByteVector block = {'E', 'x', 'i', 'f', 0, 0};
    const ByteVector tiff = test::tiffWithOrientation(orientation);
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

struct ExifCase {
    std::string name;
    std::vector<ByteVector> chunks;   // put in after the header of a 16 x 8 picture
    int orientation;                  // the one both read
};

void PrintTo(const ExifCase &c, std::ostream *os)
{
    *os << c.name;
}

class PngExifTest : public testing::TestWithParam<ExifCase> {};

// What the probe tells (the size the album is laid out with) and what the decoder gives
// (the pixels of the copies and the preview) agree on the turn.
TEST_P(PngExifTest, ProbeAndDecoderReadOneRule)
{
    const ExifCase &c = GetParam();
    const ByteVector file = test::withChunksAfterHeader(test::makePng({.width = 16, .height = 8}), c.chunks);
    PictureBytes source = PictureBytes::memory(file);
    const ProbedPicture probed = probePng(source);
    EXPECT_EQ(probed.orientation, c.orientation);

    PictureDecoder decoder;
    DecodedPicture out;
    ASSERT_TRUE(decoder.decode(PictureKind::Png, PictureInput::memory(file), {}, out).decoded());
    EXPECT_EQ((PictureSize{out.width, out.height}), probed.upright());
    const PictureSize shown = c.orientation >= 5 ? PictureSize{8, 16} : PictureSize{16, 8};
    EXPECT_EQ((PictureSize{out.width, out.height}), shown);
}

INSTANTIATE_TEST_SUITE_P(Chunks, PngExifTest,
    testing::Values(
        ExifCase{"Sound", {pngChunk("eXIf", test::tiffWithOrientation(6))}, 6},
        ExifCase{"WrongCrc", {pngChunk("eXIf", test::tiffWithOrientation(6), false)}, 1},
        ExifCase{"WrongCrcThenSound",
                 {pngChunk("eXIf", test::tiffWithOrientation(6), false), pngChunk("eXIf", test::tiffWithOrientation(8))},
                 8},
        ExifCase{"FirstOfTwo",
                 {pngChunk("eXIf", test::tiffWithOrientation(6)), pngChunk("eXIf", test::tiffWithOrientation(8))}, 6},
        // libpng keeps only a block that begins with its byte order.
        ExifCase{"WithJpegsPrefix", {pngChunk("eXIf", prefixedExif(6))}, 1},
        ExifCase{"TooShort", {pngChunk("eXIf", {'M'})}, 1}),
    [](const auto &info) { return info.param.name; });

// An APNG (its control chunk before the image data) of more than one frame is an animation;
// its pixels are the image data's, as for any PNG.
TEST(PngAnimation, ControlChunkOfSeveralFrames)
{
    const ByteVector still = test::makePng({.width = 16, .height = 8});
    PictureDecoder decoder;
    DecodedPicture plain;
    ASSERT_TRUE(decoder.decode(PictureKind::Png, PictureInput::memory(still), {}, plain).decoded());
    EXPECT_FALSE(plain.animated);
    for (const std::uint32_t frames : {1u, 2u, 40u}) {
        const ByteVector file = test::withChunksAfterHeader(still, {test::animationControl(frames)});
        DecodedPicture out;
        ASSERT_TRUE(decoder.decode(PictureKind::Png, PictureInput::memory(file), {}, out).decoded());
        EXPECT_EQ(out.animated, frames > 1) << frames;
        EXPECT_EQ(out.pixels, plain.pixels);
    }
}

// A damaged PNG's text gives libpng's reason.
TEST(PngDamaged, TextSaysWhatLibpngFound)
{
    ByteVector wrongHeaderCrc = test::makePng({.width = 16, .height = 8});
    wrongHeaderCrc[32] ^= 1;
    const ByteVector cut(wrongHeaderCrc.begin(), wrongHeaderCrc.begin() + 20);
    PictureDecoder decoder;
    DecodedPicture out;
    const DecodeResult crc = decoder.decode(PictureKind::Png, PictureInput::memory(wrongHeaderCrc), {}, out);
    EXPECT_EQ(decodeFailureText(PictureKind::Png, crc), "Picture is damaged: IHDR: CRC error");
    const DecodeResult ended = decoder.decode(PictureKind::Png, PictureInput::memory(cut), {}, out);
    EXPECT_EQ(decodeFailureText(PictureKind::Png, ended), "Picture is damaged: the file ends early");
}

} // namespace
} // namespace pictavo
