#include "imaging/decode.h"
#include "imaging/jpeg.h"

#include "support/TempFolder.h"
#include "support/bytes_read.h"
#include "support/icc_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace pictavo {
namespace {

using test::ByteVector;
using test::Colour;
using test::JpegFixture;

// The same decode from an open file and from memory.
class DecodeTest : public test::TempFolder {
protected:
    DecodeResult decodeBoth(PictureKind kind, const ByteVector &file, const DecodeRequest &request,
                            DecodedPicture &out)
    {
        test::writeBytes("picture", file);
        const int fd = ::open("picture", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const DecodeResult fromFile = decoder.decode(kind, PictureInput::file(fd), request, out);
        ::close(fd);
        DecodedPicture again;
        const DecodeResult fromMemory = decoder.decode(kind, PictureInput::memory(file), request, again);
        EXPECT_EQ(fromFile.outcome, fromMemory.outcome);
        EXPECT_EQ(out.pixels, again.pixels);
        EXPECT_EQ(out.width, again.width);
        EXPECT_EQ(out.layout, again.layout);
        return fromFile;
    }

    PictureDecoder decoder;
};

struct ColourCase {
    const char *name;
    Colour colour;
    PixelLayout layout;
};

class DecodeColourTest : public DecodeTest, public testing::WithParamInterface<ColourCase> {};

// Grey pictures keep one channel; every other layout comes out as RGB, the inks of CMYK and
// YCCK ones turned to colours.
TEST_P(DecodeColourTest, LayoutAndColours)
{
    JpegFixture f;
    f.width = 24;
    f.height = 16;
    f.colour = GetParam().colour;
    f.quality = 95;
    DecodedPicture out;
    const DecodeResult result = decodeBoth(PictureKind::Jpeg, test::makeJpeg(f), {}, out);
    ASSERT_EQ(result.outcome, DecodeOutcome::Decoded);
    EXPECT_FALSE(result.incomplete);
    EXPECT_FALSE(result.brokenProfile);
    EXPECT_EQ(out.layout, GetParam().layout);
    EXPECT_EQ(out.width, 24);
    EXPECT_EQ(out.height, 16);
    ASSERT_EQ(out.pixels.size(), std::size_t{24} * 16 * out.channels());
    if (out.layout == PixelLayout::Grey) {
        EXPECT_LT(out.pixels.front(), 8);         // the gradient from black ...
        EXPECT_GT(out.pixels[23], 247);           // ... to white
        return;
    }
    const std::uint8_t *middle = &out.pixels[(8 * 24 + 12) * 3];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(middle[c], f.rgb[c], 4) << c;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DecodeColourTest,
    testing::Values(ColourCase{"Grey", Colour::Gray, PixelLayout::Grey},
                    ColourCase{"YCbCr", Colour::YCbCr, PixelLayout::Rgb},
                    ColourCase{"Rgb", Colour::Rgb, PixelLayout::Rgb},
                    ColourCase{"Cmyk", Colour::Cmyk, PixelLayout::Rgb},
                    ColourCase{"Ycck", Colour::Ycck, PixelLayout::Rgb}),
    [](const auto &info) { return std::string(info.param.name); });

// The scale is the smallest fast one at least the size asked for, upright; none asked is
// the whole.
TEST_F(DecodeTest, UprightAtTheScaleAskedFor)
{
    JpegFixture f;
    f.width = 64;
    f.height = 32;
    f.orientation = 6;   // shown 32 x 64
    const ByteVector file = test::makeJpeg(f);
    DecodedPicture out;
    ASSERT_TRUE(decodeBoth(PictureKind::Jpeg, file, {.atLeast = {8, 16}}, out).decoded());
    EXPECT_EQ(out.width, 8);
    EXPECT_EQ(out.height, 16);
    EXPECT_EQ(out.fullSize, (PictureSize{32, 64}));
    // The gradient runs across the stored rows: upright, it runs down.
    EXPECT_LT(out.pixels.front(), out.pixels.back());
    // 3/8 would do, but is slow and leaves a part pixel: 4/8.
    ASSERT_TRUE(decodeBoth(PictureKind::Jpeg, file, {.atLeast = {9, 16}}, out).decoded());
    EXPECT_EQ(out.width, 16);
    ASSERT_TRUE(decodeBoth(PictureKind::Jpeg, file, {}, out).decoded());
    EXPECT_EQ(out.width, 32);
    EXPECT_EQ(out.height, 64);
}

TEST_F(DecodeTest, Bitmaps)
{
    ByteVector file = test::bmpBytes({.width = 2, .height = 1, .bits = 24});
    file.insert(file.end(), {10, 20, 30, 40, 50, 60, 0, 0});   // B, G, R twice, row padding
    DecodedPicture out;
    ASSERT_TRUE(decodeBoth(PictureKind::Bitmap, file, {}, out).decoded());
    EXPECT_EQ(out.pixels, (ByteVector{30, 20, 10, 60, 50, 40}));
    EXPECT_EQ(out.layout, PixelLayout::Rgb);
    EXPECT_EQ(out.fullSize, (PictureSize{2, 1}));

    // Run-length codes: two of entry 1 (red) in the bottom row, the end of the bitmap, then
    // bytes that are not codes; from a file as from memory.
    ByteVector rle =
        test::bmpBytes({.width = 2, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 2, .tableBytes = 8});
    rle[14 + 40 + 4 + 2] = 255;
    rle.insert(rle.end(), {2, 1, 0, 1});
    rle.resize(rle.size() + 4096, 1);
    DecodeResult result = decodeBoth(PictureKind::Bitmap, rle, {}, out);
    ASSERT_TRUE(result.decoded());
    EXPECT_FALSE(result.incomplete);
    EXPECT_EQ(out.pixels, (ByteVector{0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0}));

    // Cut short in its second row: the first stands.
    file = test::bmpBytes({.width = 2, .height = -2, .bits = 24});
    file.insert(file.end(), {10, 20, 30, 40, 50, 60, 0, 0, 1, 2});
    result = decodeBoth(PictureKind::Bitmap, file, {}, out);
    ASSERT_TRUE(result.decoded());
    EXPECT_TRUE(result.incomplete);
    EXPECT_EQ(out.pixels, (ByteVector{30, 20, 10, 60, 50, 40, 0, 0, 0, 0, 0, 0}));
}

// A file is decoded by its own tables alone: one without quantization tables is damaged,
// also after a file that had them (libjpeg would keep those for the next file).
TEST_F(DecodeTest, NoTablesFromTheFileBefore)
{
    const ByteVector whole = test::makeJpeg({.width = 32, .height = 16, .colour = Colour::YCbCr});
    ByteVector withoutTables(whole.begin(), whole.begin() + 2);
    for (std::size_t at = 2; at + 4 <= whole.size();) {
        const std::size_t length = 2 + ((whole[at + 2] << 8) | whole[at + 3]);
        const bool scan = whole[at + 1] == 0xDA;
        if (whole[at + 1] != 0xDB)
            withoutTables.insert(withoutTables.end(), whole.begin() + at, scan ? whole.end() : whole.begin() + at + length);
        if (scan)
            break;
        at += length;
    }
    DecodedPicture out;
    EXPECT_EQ(decodeBoth(PictureKind::Jpeg, withoutTables, {}, out).outcome, DecodeOutcome::Damaged);
    ASSERT_TRUE(decoder.decode(PictureKind::Jpeg, PictureInput::memory(whole), {}, out).decoded());
    EXPECT_EQ(decoder.decode(PictureKind::Jpeg, PictureInput::memory(withoutTables), {}, out).outcome,
              DecodeOutcome::Damaged);
    JpegDecoder old;
    Image image;
    ASSERT_EQ(old.decode(whole, 8, image), 0);
    EXPECT_NE(old.decode(withoutTables, 8, image), 0);
}

// Every way a decode can end without pixels, and its text.
TEST_F(DecodeTest, Failures)
{
    DecodedPicture out;
    const ByteVector text = {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'};
    DecodeResult result = decodeBoth(PictureKind::Jpeg, text, {}, out);
    EXPECT_EQ(result.outcome, DecodeOutcome::Damaged);
    EXPECT_TRUE(out.pixels.empty());
    EXPECT_EQ(decodeFailureText(PictureKind::Jpeg, result).rfind("JPEG error #", 0), 0u);
    EXPECT_EQ(decodeBoth(PictureKind::Jpeg, {}, {}, out).outcome, DecodeOutcome::Damaged);

    // A bitmap holding a JPEG picture.
    ByteVector compressed = test::bmpBytes({.width = 2, .height = 1, .bits = 24, .compression = 4});
    compressed.resize(compressed.size() + 64);
    EXPECT_EQ(decodeBoth(PictureKind::Bitmap, compressed, {}, out).outcome, DecodeOutcome::Unsupported);
    EXPECT_EQ(decodeBoth(PictureKind::Icon, compressed, {}, out).outcome, DecodeOutcome::Unsupported);

    // Declared beyond the limit: refused from the header, with no rows to read.
    const ByteVector huge = test::bmpBytes({.width = 20000, .height = 10000, .bits = 24});
    result = decodeBoth(PictureKind::Bitmap, huge, {}, out);
    EXPECT_EQ(result.outcome, DecodeOutcome::TooLarge);
    EXPECT_EQ(decodeFailureText(PictureKind::Bitmap, result), "Picture is too large to decode");

    // A folder's descriptor opens, but does not read.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    result = decoder.decode(PictureKind::Jpeg, PictureInput::file(fd), {}, out);
    EXPECT_EQ(result.outcome, DecodeOutcome::ReadFailed);
    EXPECT_EQ(result.code, EISDIR);
    EXPECT_EQ(decoder.decode(PictureKind::Bitmap, PictureInput::file(fd), {}, out).outcome, DecodeOutcome::ReadFailed);
    ::close(fd);
}

// ---- safety: limits and reading ----

// The picture's frame header made to declare another size; the scans stay those of the
// small picture, so that a decode finds its data missing.
ByteVector declaring(ByteVector jpeg, int width, int height)
{
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        const int marker = jpeg[at + 1];
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[at + 6] = static_cast<std::uint8_t>(height);
            jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[at + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

ByteVector smallPicture(bool progressive)
{
    return test::makeJpeg({.width = 64, .height = 48, .colour = Colour::YCbCr, .progressive = progressive});
}

struct LimitCase {
    const char *name;
    bool progressive;
    int width, height;          // declared
    PictureSize atLeast;
    std::int64_t maxBufferBytes;
    DecodeOutcome outcome;
};

void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

class DecodeLimitTest : public DecodeTest, public testing::WithParamInterface<LimitCase> {};

// The pixels at the decode scale, and a progressive picture's coefficients (3 bytes a pixel
// at its full size, for 4:2:0), are checked against the limits before any scan is read.
TEST_P(DecodeLimitTest, CheckedOnTheDeclaredSize)
{
    const LimitCase &c = GetParam();
    const ByteVector file = declaring(smallPicture(c.progressive), c.width, c.height);
    DecodedPicture out;
    const DecodeResult result = decodeBoth(PictureKind::Jpeg, file,
                                           {.atLeast = c.atLeast, .maxBufferBytes = c.maxBufferBytes}, out);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == DecodeOutcome::Decoded) {
        EXPECT_TRUE(result.incomplete);   // the declared picture's data is not all there
        EXPECT_GE(out.width, c.atLeast.width);
    } else {
        EXPECT_TRUE(out.pixels.empty());
    }
}

constexpr std::int64_t Limit = MaxDecodeBufferBytes;

INSTANTIATE_TEST_SUITE_P(Limits, DecodeLimitTest, testing::Values(
    // 30000 x 30000 streams at 1/8 (3750 x 3750), but not whole (900 million pixels).
    LimitCase{"BaselineEighth", false, 30000, 30000, {1536, 1536}, Limit, DecodeOutcome::Decoded},
    LimitCase{"BaselineWhole", false, 30000, 30000, {}, Limit, DecodeOutcome::TooLarge},
    LimitCase{"LargestWhole", false, 65500, 65500, {}, Limit, DecodeOutcome::TooLarge},
    // Progressive, its 2.7 GB of coefficients count at any scale.
    LimitCase{"ProgressiveEighth", true, 30000, 30000, {1536, 1536}, Limit, DecodeOutcome::TooLarge},
    // 2000 x 2000 keeps 12 000 000 bytes of coefficients: just in, and just out.
    LimitCase{"ProgressiveJustIn", true, 2000, 2000, {250, 250}, 12'050'000, DecodeOutcome::Decoded},
    LimitCase{"ProgressiveJustOut", true, 2000, 2000, {250, 250}, 11'950'000, DecodeOutcome::TooLarge}),
    [](const auto &info) { return std::string(info.param.name); });

// Scans beyond the limit, as a few KB of empty scans can make thousands, end the decode as
// a damaged picture; the ten of a real progressive photo do not.
TEST_F(DecodeTest, ScanLimit)
{
    const ByteVector photo = smallPicture(true);
    // The last scan, from its header to the end-of-picture marker, repeated.
    std::size_t last = 0;
    for (std::size_t at = 0; at + 1 < photo.size(); ++at)
        if (photo[at] == 0xFF && photo[at + 1] == 0xDA)
            last = at;
    ASSERT_GT(last, 0u);
    const ByteVector scan(photo.begin() + static_cast<std::ptrdiff_t>(last), photo.end() - 2);
    ByteVector bomb(photo.begin(), photo.end() - 2);
    for (int i = 0; i < MaxJpegScans; ++i)
        bomb.insert(bomb.end(), scan.begin(), scan.end());
    bomb.insert(bomb.end(), {0xFF, 0xD9});

    DecodedPicture out;
    EXPECT_TRUE(decodeBoth(PictureKind::Jpeg, photo, {}, out).decoded());
    const DecodeResult result = decodeBoth(PictureKind::Jpeg, bomb, {}, out);
    EXPECT_EQ(result.outcome, DecodeOutcome::Damaged);
    EXPECT_TRUE(out.pixels.empty());
    EXPECT_TRUE(decodeBoth(PictureKind::Jpeg, bomb, {.maxScans = 2 * MaxJpegScans}, out).decoded());
}

// Before a decode takes its memory it tells how much at the most: the pixels (twice when
// they are turned) and a progressive picture's coefficients; a bitmap's rows and pixels. A
// refusal there ends the decode, and the decoder serves the next picture.
TEST_F(DecodeTest, TellsItsMemoryBeforeTakingIt)
{
    std::vector<std::int64_t> told;
    DecodeRequest request{.atLeast = {32, 24}};
    request.beforeDecoding = [&](std::int64_t bytes) { told.push_back(bytes); };
    DecodedPicture out;
    const std::int64_t pixels = 64 * 48;
    ASSERT_TRUE(decodeBoth(PictureKind::Jpeg, smallPicture(false), request, out).decoded());
    ASSERT_TRUE(decodeBoth(PictureKind::Jpeg, smallPicture(true), request, out).decoded());
    ASSERT_TRUE(decodeBoth(PictureKind::Jpeg,
                           test::makeJpeg({.width = 64, .height = 48, .orientation = 6, .colour = Colour::YCbCr}),
                           request, out).decoded());
    ByteVector bitmap = test::bmpBytes({.width = 2, .height = 1, .bits = 24});
    bitmap.insert(bitmap.end(), {10, 20, 30, 40, 50, 60, 0, 0});
    ASSERT_TRUE(decodeBoth(PictureKind::Bitmap, bitmap, request, out).decoded());
    // Each decode twice: from the file and from memory.
    ASSERT_EQ(told.size(), 8u);
    EXPECT_EQ(told[0], 3 * pixels / 4);               // at 1/2
    EXPECT_EQ(told[2], 3 * pixels / 4 + 3 * pixels);  // and the coefficients at full size, 4:2:0
    EXPECT_EQ(told[4], 2 * 3 * pixels);               // turned, whole: 24 x 32 upright is too narrow at 1/2
    EXPECT_EQ(told[6], static_cast<std::int64_t>(bitmap.size()) + 6);

    request.beforeDecoding = [](std::int64_t) { throw std::runtime_error("no room"); };
    EXPECT_THROW(decoder.decode(PictureKind::Jpeg, PictureInput::memory(smallPicture(true)), request, out),
                 std::runtime_error);
    EXPECT_TRUE(decoder.decode(PictureKind::Jpeg, PictureInput::memory(smallPicture(true)), {}, out).decoded());
    EXPECT_EQ(out.width, 64);
}

// Rows kept as a sink is given them, with the size and layout it was told first.
struct KeptRows final : RowSink {
    void begin(int w, int h, PixelLayout l) override
    {
        width = w;
        height = h;
        layout = l;
        began = true;
    }
    void row(std::uint8_t *p) override { pixels.insert(pixels.end(), p, p + std::size_t(width) * channelsOf(layout)); }
    bool began = false;
    int width = 0, height = 0;
    PixelLayout layout = PixelLayout::Rgb;
    ByteVector pixels;
};

struct RowsCase {
    const char *name;
    test::JpegFixture picture;
    bool streamed;   // else the pixels come whole, as without a sink
    std::int64_t coefficients = 0;   // a progressive picture's, at its full size
};

class DecodeRowsTest : public DecodeTest, public testing::WithParamInterface<RowsCase> {};

// A JPEG stored upright hands its rows, in sRGB, to a sink as they are decoded: the same
// pixels as a decode without one, and no memory told for them (only one row, and a
// progressive picture's coefficients). A picture to turn, or of CMYK inks, comes whole.
TEST_P(DecodeRowsTest, RowsAsTheyAreDecoded)
{
    const ByteVector file = test::makeJpeg(GetParam().picture);
    const DecodeRequest plain{.atLeast = {32, 24}};
    DecodedPicture whole;
    ASSERT_TRUE(decodeBoth(PictureKind::Jpeg, file, plain, whole).decoded());
    std::vector<std::int64_t> told;
    DecodeRequest request = plain;
    request.beforeDecoding = [&](std::int64_t bytes) { told.push_back(bytes); };
    for (const bool fromFile : {true, false}) {
        KeptRows rows;
        request.rows = &rows;
        told.clear();
        DecodedPicture out;
        test::writeBytes("picture", file);
        const int fd = ::open("picture", O_RDONLY | O_CLOEXEC);
        const DecodeResult result = decoder.decode(
            PictureKind::Jpeg, fromFile ? PictureInput::file(fd) : PictureInput::memory(file), request, out);
        ::close(fd);
        ASSERT_TRUE(result.decoded());
        EXPECT_FALSE(result.brokenProfile);
        EXPECT_EQ(out.fullSize, whole.fullSize);
        EXPECT_EQ(out.layout, whole.layout);
        ASSERT_EQ(told.size(), 1u);
        if (!GetParam().streamed) {
            EXPECT_FALSE(result.streamed);
            EXPECT_FALSE(rows.began);
            EXPECT_EQ(out.pixels, whole.pixels);
            continue;
        }
        EXPECT_TRUE(result.streamed);
        EXPECT_TRUE(out.pixels.empty());
        EXPECT_EQ(rows.width, whole.width);
        EXPECT_EQ(rows.height, whole.height);
        EXPECT_EQ(rows.layout, whole.layout);
        EXPECT_EQ(rows.pixels, whole.pixels);
        EXPECT_EQ(told[0], std::int64_t{whole.width} * whole.channels() + GetParam().coefficients);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, DecodeRowsTest,
    testing::Values(
        RowsCase{"Baseline", {.width = 64, .height = 48, .colour = Colour::YCbCr}, true},
        RowsCase{"Grey", {.width = 64, .height = 48, .colour = Colour::Gray}, true},
        // 4:2:0: 12 x 8 blocks of luma, 6 x 4 of each chroma, 128 bytes each.
        RowsCase{"Progressive", {.width = 96, .height = 64, .colour = Colour::YCbCr, .progressive = true}, true,
                 144 * 128},
        RowsCase{"DisplayP3", {.width = 64, .height = 48, .colour = Colour::YCbCr, .icc = test::displayP3Profile()},
                 true},
        RowsCase{"Turned", {.width = 48, .height = 64, .orientation = 6, .colour = Colour::YCbCr}, false},
        RowsCase{"Cmyk", {.width = 64, .height = 48, .colour = Colour::Cmyk}, false}),
    [](const auto &info) { return std::string(info.param.name); });

using test::bytesRead;

// A picture followed by a long tail of other bytes (here a hole of 1 GiB) is read as far
// as its decode goes: memory and reading grow with the picture, not the file.
TEST_F(DecodeTest, ReadAsTheDecodeAsks)
{
    const ByteVector jpeg = test::makeJpeg({.width = 640, .height = 480, .colour = Colour::YCbCr});
    test::writeBytes("tail.jpg", jpeg);
    const int fd = ::open("tail.jpg", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    DecodedPicture fromFile;
    const long long before = bytesRead();
    const DecodeResult result = decoder.decode(PictureKind::Jpeg, PictureInput::file(fd), {}, fromFile);
    const long long read = bytesRead() - before;
    ::close(fd);
    ASSERT_TRUE(result.decoded());
    EXPECT_LT(read, 1 << 20);
    DecodedPicture fromMemory;
    ASSERT_TRUE(decoder.decode(PictureKind::Jpeg, PictureInput::memory(jpeg), {}, fromMemory).decoded());
    EXPECT_EQ(fromFile.pixels, fromMemory.pixels);
}

} // namespace
} // namespace pictavo
