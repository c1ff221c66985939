/*
 * Checks the way from a colour description to sRGB pixels in three stages. Raw segment payloads
 * first go through iccChunkOf and joinIccChunks by themselves, with no picture around them. Whole
 * JPEGs then go through PictureDecoder, which has to find the profile, join it and convert, or
 * report it as broken and leave the pixels alone. Last, hand-made pictures described by
 * chromaticities and transfer curves go straight to ColourConverter. Expected colours come from
 * test::srgbOf, applied to stored pixels, so JPEG loss does not count as a conversion error.
 */
#include "imaging/colour.h"

#include "imaging/jpeg.h"
#include "support/icc_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <string>

namespace pictavo {
namespace {

using test::ByteVector;
using test::Icc;

// ---- the profile's chunks ----

ByteVector payload(int sequence, int count, const std::string &bytes)
{
    // The length of 12 takes in the string's closing null byte, which is part of the marker; with
    // 11 the sequence number would be read from the wrong place.
    std::string p("ICC_PROFILE", 12);
    p += static_cast<char>(sequence);
    p += static_cast<char>(count);
    p += bytes;
    return ByteVector(p.begin(), p.end());
}

struct JoinCase {
    // Also becomes the test's name through the lambda at the instantiation, so gtest needs it
    // unique and made of letters, digits or underscores.
    const char *name;
    std::vector<ByteVector> payloads;   // in file order
    std::string profile;                // what they make
    bool broken;
};

// gtest finds this by the argument's type and prints the name in place of the struct's raw bytes.
void PrintTo(const JoinCase &c, std::ostream *os)
{
    *os << c.name;
}

class JoinTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, ChunksMakeOneProfile)
{
    std::vector<IccChunk> chunks;
    // Sequence 0 means the payload is no usable profile chunk. Both the MPF payload and the chunk
    // numbered 0 drop out here, so they leave broken false, while a chunk numbered 2 of 1 passes
    // and is refused by the join.
    for (const ByteVector &p : GetParam().payloads)
        if (const IccChunk c = iccChunkOf(p); c.sequence != 0)
            chunks.push_back(c);
    bool broken = false;
    const std::vector<std::uint8_t> joined = joinIccChunks(chunks, broken);
    EXPECT_EQ(std::string(joined.begin(), joined.end()), GetParam().profile);
    EXPECT_EQ(broken, GetParam().broken);
}

INSTANTIATE_TEST_SUITE_P(Chunks, JoinTest, testing::Values(
    JoinCase{"None", {}, "", false},
    JoinCase{"One", {payload(1, 1, "abc")}, "abc", false},
    JoinCase{"InOrder", {payload(1, 3, "ab"), payload(2, 3, "cd"), payload(3, 3, "e")}, "abcde", false},
    JoinCase{"OutOfOrder", {payload(3, 3, "e"), payload(1, 3, "ab"), payload(2, 3, "cd")}, "abcde", false},
    JoinCase{"OtherApp2Skipped", {ByteVector{'M', 'P', 'F', 0}, payload(1, 1, "abc")}, "abc", false},
    JoinCase{"Missing", {payload(1, 3, "ab"), payload(3, 3, "e")}, "", true},
    JoinCase{"Twice", {payload(1, 2, "ab"), payload(1, 2, "ab"), payload(2, 2, "c")}, "", true},
    JoinCase{"CountsDiffer", {payload(1, 2, "ab"), payload(2, 3, "c")}, "", true},
    JoinCase{"SequenceZero", {payload(0, 1, "ab")}, "", false},
    JoinCase{"BeyondCount", {payload(2, 1, "ab")}, "", true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- conversion of decoded JPEG pictures ----

struct ProfileCase {
    const char *name;
    // A function, not the profile's bytes, so that the profile is built when the test runs and not
    // when the cases are registered.
    Icc (*profile)();
    test::Colour colour;
    bool converts;   // false: the profile is sRGB's, the pixels stay as stored
};

void PrintTo(const ProfileCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProfileTest : public testing::TestWithParam<ProfileCase> {};

std::array<int, 3> middleOf(const DecodedPicture &p)
{
    // Holds for three bytes a pixel and rows without padding. For 32 by 16 it is pixel 8 * 32 + 16
    // = 272, so byte 816.
    const std::uint8_t *m = &p.pixels[static_cast<std::size_t>((p.height / 2) * p.width + p.width / 2) * 3];
    return {m[0], m[1], m[2]};
}

// A photo's colours come out as its profile makes them in sRGB, through every chunk of
// the profile; the plain decode of the same picture without its profile is the stored
// values, from which the expected colour is reckoned.
TEST_P(ProfileTest, ConvertedToSrgb)
{
    const ProfileCase &c = GetParam();
    test::JpegFixture f;
    f.width = 32;
    f.height = 16;
    f.colour = c.colour;
    f.quality = 98;
    f.rgb[0] = 40;
    f.rgb[1] = 190;
    f.rgb[2] = 70;
    const ByteVector plain = test::makeJpeg(f);
    // Set only after the plain file is made, so the two JPEGs differ in nothing but the profile.
    f.icc = c.profile();
    const ByteVector withProfile = test::makeJpeg(f);

    PictureDecoder decoder;
    DecodedPicture stored;
    DecodedPicture converted;
    JpegDecoder jpeg;
    // JpegDecoder is used directly to get the values before any colour conversion; for the ink
    // cases these are four channels, which srgbOf needs as its input.
    ASSERT_TRUE(jpeg.decode(PictureInput::memory(plain), {}, stored).decoded());
    const DecodeResult result = decoder.decode(PictureKind::Jpeg, PictureInput::memory(withProfile), {}, converted);
    ASSERT_TRUE(result.decoded());
    EXPECT_FALSE(result.brokenProfile);
    // The profile must come back byte for byte from its segments, and it stays with the picture
    // after the conversion.
    EXPECT_EQ(converted.colour.icc, f.icc);
    EXPECT_EQ(converted.layout, PixelLayout::Rgb);
    const int channels = stored.channels();
    // The same pixel as middleOf takes, but with the stored channel count: byte 816 for three
    // channels, 1088 for four.
    const std::size_t middle = static_cast<std::size_t>(8 * 32 + 16) * channels;
    const std::vector<std::uint8_t> pixel(stored.pixels.begin() + middle, stored.pixels.begin() + middle + channels);
    const std::array<std::uint8_t, 3> want = test::srgbOf(f.icc, pixel);
    const std::array<int, 3> got = middleOf(converted);
    int moved = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], want[k], 1) << k;
        // Inks cannot be compared with red, green and blue, so the shift is measured for three
        // channels only.
        if (channels == 3)
            moved = std::max(moved, std::abs(got[k] - pixel[k]));
    }
    if (!c.converts) {
        DecodedPicture unconverted;
        ASSERT_TRUE(decoder.decode(PictureKind::Jpeg, PictureInput::memory(plain), {}, unconverted).decoded());
        EXPECT_EQ(converted.pixels, unconverted.pixels);
    } else if (channels == 3) {
        EXPECT_GT(moved, 10);   // a conversion that matters
    }
}

Icc bigCmykProfile()
{
    return test::cmykProfile(13);   // 13^4 entries: more than one segment
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileTest, testing::Values(
    ProfileCase{"AdobeRgb", test::adobeRgbProfile, test::Colour::YCbCr, true},
    ProfileCase{"DisplayP3", test::displayP3Profile, test::Colour::YCbCr, true},
    ProfileCase{"Srgb", test::srgbProfile, test::Colour::YCbCr, false},
    ProfileCase{"Cmyk", bigCmykProfile, test::Colour::Cmyk, true},
    ProfileCase{"Ycck", bigCmykProfile, test::Colour::Ycck, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProfileSize, CmykProfileTakesSeveralSegments)
{
    // A segment holds at most 65535 bytes, less 2 for its length and 14 for the marker, sequence
    // and count: 65519. More than twice that needs at least three segments, so the Cmyk and Ycck
    // cases depend on the join.
    EXPECT_GT(bigCmykProfile().size(), 2u * 65519);
}

// A profile that cannot be used leaves the pixels as stored, and says so.
TEST(BrokenProfile, PixelsAsStored)
{
    struct Case {
        const char *name;
        test::Colour colour;
        Icc icc;
    };
    Icc cut = test::adobeRgbProfile();
    cut.resize(cut.size() / 2);
    // The first two are damaged data; the other three are whole profiles made for another number
    // of channels than the picture has.
    const Case cases[] = {
        {"Garbage", test::Colour::YCbCr, Icc(600, 0x5A)},
        {"Cut", test::Colour::YCbCr, cut},
        {"RgbForGrey", test::Colour::Gray, test::adobeRgbProfile()},
        {"RgbForCmyk", test::Colour::Cmyk, test::adobeRgbProfile()},
        {"CmykForRgb", test::Colour::YCbCr, test::cmykProfile()},
    };
    // One decoder serves all the cases, so anything a refused profile left behind would show in
    // the next decode.
    PictureDecoder decoder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::JpegFixture f;
        f.colour = c.colour;
        DecodedPicture plain;
        ASSERT_TRUE(decoder.decode(PictureKind::Jpeg, PictureInput::memory(test::makeJpeg(f)), {}, plain).decoded());
        f.icc = c.icc;
        DecodedPicture out;
        const DecodeResult result = decoder.decode(PictureKind::Jpeg, PictureInput::memory(test::makeJpeg(f)), {}, out);
        // A broken profile is a remark on a successful decode, not a failure of it.
        ASSERT_TRUE(result.decoded());
        EXPECT_TRUE(result.brokenProfile);
        EXPECT_EQ(out.pixels, plain.pixels);
        EXPECT_EQ(out.layout, plain.layout);
    }
}

TEST(SrgbProfile, Recognised)
{
    EXPECT_TRUE(isSrgbProfile(test::srgbProfile()));
    EXPECT_FALSE(isSrgbProfile(test::adobeRgbProfile()));
    // Display P3 has sRGB's curve and white point, so only its primaries tell it apart.
    EXPECT_FALSE(isSrgbProfile(test::displayP3Profile()));
    EXPECT_FALSE(isSrgbProfile(test::cmykProfile()));
    EXPECT_FALSE(isSrgbProfile(Icc(300, 1)));
}

// ---- descriptions by numbers, for the kinds that give them ----

DecodedPicture picture(PixelLayout layout, std::vector<std::uint8_t> pixels)
{
    DecodedPicture p;
    p.layout = layout;
    // Reads the size before the move below empties the vector. The byte count must be a multiple
    // of the channels: 8 bytes of Rgba make 2 pixels.
    p.width = static_cast<int>(pixels.size()) / channelsOf(layout);
    p.height = 1;
    p.pixels = std::move(pixels);
    return p;
}

TEST(Described, PrimariesAndCurvesAsTheirProfile)
{
    ColourConverter converter;
    // Display P3 by its numbers converts as its profile does; the alpha is kept.
    DecodedPicture p3 = picture(PixelLayout::Rgba, {40, 190, 70, 128, 250, 20, 20, 7});
    p3.colour.hasChromaticities = true;
    // Red, green and blue, then the white point last; the PNG fixture's chromaticities put white
    // first.
    p3.colour.chromaticities = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
    p3.colour.transfer = TransferCurve::Srgb;
    ASSERT_TRUE(converter.toSrgb(p3));
    const auto first = test::srgbOf(test::displayP3Profile(), {40, 190, 70});
    const auto second = test::srgbOf(test::displayP3Profile(), {250, 20, 20});
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(p3.pixels[k], first[k], 1);
        EXPECT_NEAR(p3.pixels[4 + k], second[k], 1);
    }
    EXPECT_EQ(p3.pixels[3], 128);
    EXPECT_EQ(p3.pixels[7], 7);

    // A grey picture of gamma 1 (linear light) is lighter in sRGB; black and white stay.
    DecodedPicture linear = picture(PixelLayout::Grey, {0, 50, 255});
    linear.colour.transfer = TransferCurve::Gamma;
    linear.colour.gamma = 1.0;
    ASSERT_TRUE(converter.toSrgb(linear));
    // Indexed by pixel: the grey picture keeps one byte a pixel after the conversion.
    EXPECT_LE(linear.pixels[0], 1);
    EXPECT_NEAR(linear.pixels[1], 124, 2);   // sRGB's value for 50 / 255 of the light
    EXPECT_GE(linear.pixels[2], 254);

    // Said to be sRGB, or nothing said: as stored.
    const std::vector<std::uint8_t> stored = {40, 190, 70};
    DecodedPicture named = picture(PixelLayout::Rgb, stored);
    named.colour.declaredSrgb = true;
    ASSERT_TRUE(converter.toSrgb(named));
    EXPECT_EQ(named.pixels, stored);
    DecodedPicture plain = picture(PixelLayout::Rgb, stored);
    ASSERT_TRUE(converter.toSrgb(plain));
    EXPECT_EQ(plain.pixels, stored);

    DecodedPicture badGamma = picture(PixelLayout::Rgb, stored);
    badGamma.colour.transfer = TransferCurve::Gamma;
    // Refused only because the curve is Gamma; the named curves convert with this field at 0.
    badGamma.colour.gamma = 0;
    EXPECT_FALSE(converter.toSrgb(badGamma));
    EXPECT_EQ(badGamma.pixels, stored);
}

} // namespace
} // namespace pictavo
