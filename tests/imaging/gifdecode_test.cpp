// The GIF decoder's memory and failures: a frame larger than its logical screen is held
// whole, so the budget is told of it and the pixel limit applies to it; a damaged file
// says what giflib found.

#include "imaging/decode.h"

#include "support/kind_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::KindBytes;

// A GIF whose one frame is 200 x 100 on a logical screen of 2 x 2.
KindBytes frameLargerThanItsScreen()
{
    KindBytes file = test::makeGif({.width = 200, .height = 100});
    file[6] = 2;   // the screen's width and height, little-endian
    file[7] = 0;
    file[8] = 2;
    file[9] = 0;
    return file;
}

TEST(GifMemory, FrameLargerThanItsScreen)
{
    const KindBytes file = frameLargerThanItsScreen();
    PictureDecoder decoder;
    std::int64_t told = 0;
    DecodeRequest request;
    request.beforeDecoding = [&](std::int64_t bytes) { told = bytes; };
    DecodedPicture out;
    ASSERT_TRUE(decoder.decode(PictureKind::Gif, PictureInput::memory(file), request, out).decoded());
    EXPECT_EQ((PictureSize{out.width, out.height}), (PictureSize{2, 2}));
    // The frame's indices, one byte each, and the screen's pixels.
    EXPECT_GE(told, 200 * 100 + static_cast<std::int64_t>(out.pixels.size()));

    // The limit is on the frame held, not only on the screen.
    DecodeRequest small;
    small.maxPixels = 200 * 100 - 1;
    bool toldAny = false;
    small.beforeDecoding = [&](std::int64_t) { toldAny = true; };
    EXPECT_EQ(decoder.decode(PictureKind::Gif, PictureInput::memory(file), small, out).outcome,
              DecodeOutcome::TooLarge);
    EXPECT_FALSE(toldAny);
}

// giflib's own text for what it found.
TEST(GifDamaged, TextSaysWhatGiflibFound)
{
    const KindBytes file = test::makeGif({.width = 16, .height = 8});
    PictureDecoder decoder;
    DecodedPicture out;
    const KindBytes notGif = {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    const DecodeResult wrong = decoder.decode(PictureKind::Gif, PictureInput::memory(notGif), {}, out);
    EXPECT_EQ(decodeFailureText(PictureKind::Gif, wrong), "Picture is damaged: Data is not in GIF format");

    // The screen and its colour map, then the trailer: no image.
    ASSERT_TRUE(file[10] & 0x80);   // a global colour map
    KindBytes noImage(file.begin(), file.begin() + 13 + 3 * (2 << (file[10] & 7)));
    noImage.push_back(0x3B);
    const DecodeResult none = decoder.decode(PictureKind::Gif, PictureInput::memory(noImage), {}, out);
    EXPECT_EQ(decodeFailureText(PictureKind::Gif, none), "Picture is damaged: No Image Descriptor detected");
}

} // namespace
} // namespace pictavo
