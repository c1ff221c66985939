// The WebP decoder's failures: a damaged file's text gives libwebp's status.

#include "imaging/decode.h"

#include "support/kind_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace pictavo {
namespace {

using test::KindBytes;

std::string textOf(const KindBytes &file)
{
    PictureDecoder decoder;
    DecodedPicture out;
    return decodeFailureText(PictureKind::WebP, decoder.decode(PictureKind::WebP, PictureInput::memory(file), {}, out));
}

TEST(WebpDamaged, TextGivesLibwebpsStatus)
{
    const KindBytes lossless = test::makeWebp({.width = 16, .height = 8}, true);
    ASSERT_EQ(std::string(lossless.begin() + 12, lossless.begin() + 16), "VP8L");
    KindBytes wrongSignature = lossless;
    wrongSignature[20] = 0;   // the lossless bitstream's first byte, 0x2F
    EXPECT_EQ(textOf(wrongSignature), "Picture is damaged: bitstream error");

    KindBytes cut = test::makeWebp({.width = 64, .height = 64, .noise = 40});
    cut.resize(cut.size() / 2);
    EXPECT_EQ(textOf(cut), "Picture is damaged: not enough data");
}

} // namespace
} // namespace pictavo
