// The one call that decodes a picture file for showing: every kind upright, at the scale
// its fitting rule asks for, a metafile reported as not drawn, and the texts of the files
// that cannot be shown.

#include "imaging/decodefile.h"

#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace pictavo {
namespace {

using test::ByteVector;
using Outcome = DecodedFile::Outcome;

// A placeable metafile whose bounding box is width x height pixels (96 units an inch).
ByteVector metafile(int width, int height)
{
    const std::uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<std::uint16_t>(width),
                                     static_cast<std::uint16_t>(height), 96, 0, 0};
    ByteVector out;
    std::uint16_t checksum = 0;
    for (std::uint16_t w : words) {
        checksum ^= w;
        test::putLe(out, w, 2);
    }
    test::putLe(out, checksum, 2);
    for (std::uint16_t w : {1, 9, 0x0300, 12, 0, 0, 3, 0, 0, 3, 0, 0}) // the header, the closing record
        test::putLe(out, w, 2);
    return out;
}

ByteVector bytesOf(const std::string &text)
{
    return ByteVector(text.begin(), text.end());
}

ByteVector jpeg(int width, int height, int orientation)
{
    return test::makeJpeg({.width = width, .height = height, .orientation = orientation});
}

// Half the upright size: what a kind with reduced scales reaches and the others exceed.
PictureSize half(PictureSize upright)
{
    return {upright.width / 2, upright.height / 2};
}

struct KindCase {
    const char *name;
    const char *file;
    std::function<ByteVector()> make;
    bool fitted;              // with the rule half, else with none (the picture's own size)
    Outcome outcome;
    PictureSize upright;      // the picture's own size, and what the rule is given
    PictureSize decoded;
};

class DecodeFileKindTest : public test::TempFolder, public testing::WithParamInterface<KindCase> {};

TEST_P(DecodeFileKindTest, UprightAtTheFittedScale)
{
    const KindCase &c = GetParam();
    test::writeBytes(c.file, c.make());
    std::optional<PictureSize> given;
    const DecodeFit rule = [&](PictureSize upright) {
        given = upright;
        return half(upright);
    };
    DecodedFile out = decodePictureFile(c.file, c.fitted ? rule : DecodeFit(), true);
    ASSERT_EQ(out.outcome, c.outcome) << out.invalidText;
    EXPECT_EQ(out.picture.fullSize, c.upright);
    if (c.fitted && c.upright.width > 0) {
        EXPECT_EQ(given, c.upright);
    }
    EXPECT_EQ((PictureSize{out.picture.width, out.picture.height}), c.decoded);
    EXPECT_EQ(out.picture.pixels.size(),
              static_cast<std::size_t>(c.decoded.width) * c.decoded.height * out.picture.channels());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecodeFileKindTest,
    testing::Values(
        KindCase{"JpegFitted", "a.jpg", [] { return jpeg(1000, 600, 0); }, true, Outcome::Decoded, {1000, 600},
                 {500, 300}},
        KindCase{"JpegTurnedFitted", "b.JPEG", [] { return jpeg(1000, 600, 6); }, true, Outcome::Decoded, {600, 1000},
                 {300, 500}},
        KindCase{"JpegWhole", "c.jpg", [] { return jpeg(1000, 600, 6); }, false, Outcome::Decoded, {600, 1000},
                 {600, 1000}},
        KindCase{"EmptyJpeg", "d.jpg", [] { return ByteVector(); }, true, Outcome::Decoded, {}, {}},
        KindCase{"Bitmap", "e.bmp", [] { return bytesOf(test::bmpFile(30, 20)); }, true, Outcome::Decoded, {30, 20},
                 {30, 20}},
        KindCase{"Icon", "f.ico", [] { return bytesOf(std::string("\0\0\1\0\0\0", 6)); }, true, Outcome::Decoded,
                 {32, 32}, {32, 32}},
        KindCase{"Metafile", "g.wmf", [] { return metafile(2000, 1000); }, true, Outcome::NotDrawn, {2000, 1000}, {}},
        KindCase{"Png", "h.png", [] { return test::makePng({.width = 30, .height = 20, .orientation = 8}); }, true,
                 Outcome::Decoded, {20, 30}, {20, 30}},
        KindCase{"Gif", "i.gif", [] { return test::makeGif({.width = 30, .height = 20}); }, true, Outcome::Decoded,
                 {30, 20}, {30, 20}},
        KindCase{"Webp", "j.webp", [] { return test::makeWebp({.width = 30, .height = 20, .orientation = 6}); }, true,
                 Outcome::Decoded, {20, 30}, {20, 30}},
        KindCase{"HeicFitted", "k.heic", [] { return test::makeHeif({.width = 512, .height = 256, .orientation = 6}); },
                 true, Outcome::Decoded, {256, 512}, {128, 256}},
        KindCase{"AvifWhole", "l.avif", [] { return test::makeHeif({.width = 64, .height = 32}, true); }, false,
                 Outcome::Decoded, {64, 32}, {64, 32}}),
    [](const auto &info) { return std::string(info.param.name); });

struct FailureCase {
    const char *name;
    const char *file;      // the name written, or nullptr for none
    std::function<ByteVector()> make;
    const char *asked;     // the name decoded
    bool allKinds;
    std::string text;      // the invalid file's text, or the Error's
    bool error;
};

class DecodeFileFailureTest : public test::TempFolder, public testing::WithParamInterface<FailureCase> {};

TEST_P(DecodeFileFailureTest, Text)
{
    const FailureCase &c = GetParam();
    if (c.file)
        test::writeBytes(c.file, c.make());
    try {
        const DecodedFile out = decodePictureFile(c.asked, {}, c.allKinds);
        EXPECT_FALSE(c.error) << "no error";
        EXPECT_EQ(out.outcome, Outcome::Invalid);
        EXPECT_EQ(out.invalidText.substr(0, c.text.size()), c.text);
        EXPECT_FALSE(out.invalidText.empty());
    } catch (const Error &e) {
        EXPECT_TRUE(c.error) << e.what();
        EXPECT_EQ(std::string(e.what()), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeFileFailureTest,
    testing::Values(
        FailureCase{"Missing", nullptr, {}, "gone.jpg", false, "Cannot open file gone.jpg", true},
        FailureCase{"UnknownWithoutTheOption", "a.png", [] { return test::makePng({}); }, "a.png", false,
                    "Unknown picture file extension (.png)", false},
        FailureCase{"NotAJpeg", "b.jpg", [] { return bytesOf("GIF89a"); }, "b.jpg", false, "JPEG error #", false},
        FailureCase{"JpegInABitmap", "c.bmp", [] { return jpeg(8, 8, 0); }, "c.bmp", false, "Bitmap image is not valid",
                    false},
        // An OS/2 header's compression 3 is its Huffman code, not bit fields.
        FailureCase{"Os2CompressedBitmap", "d.bmp",
                    [] {
                        ByteVector b = test::bmpBytes({.infoSize = 64, .width = 2, .height = 1, .bits = 16,
                                                       .compression = 3});
                        b.resize(b.size() + 16);
                        return b;
                    },
                    "d.bmp", false, "Picture layout is not supported", false},
        FailureCase{"NotAnIcon", "e.ico", [] { return bytesOf(std::string("\0\0\7\0\1\0", 6)); }, "e.ico", false,
                    "Icon image is not valid", false},
        FailureCase{"DamagedWebp", "f.webp", [] { return bytesOf(std::string("RIFF\0\0\0\0", 8)); }, "f.webp", true,
                    "WebP image is not valid", false},
        // The preview shows the decode's own text, with libpng's reason.
        FailureCase{"DamagedPng", "h.png",
                    [] {
                        ByteVector png = test::makePng({});
                        png[32] ^= 1;   // IHDR's CRC
                        return png;
                    },
                    "h.png", true, "Picture is damaged: IHDR: CRC error", false},
        // Found without regard to case, named as asked.
        FailureCase{"OtherCase", "G.JPG", [] { return bytesOf("GIF89a"); }, "g.jpg", false, "JPEG error #", false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pictavo
