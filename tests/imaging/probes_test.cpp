/*
 * Checks what the bitmap, icon and metafile probes make of header bytes alone: a picture size, or
 * the text of the error they throw. Each table row holds bytes and one expected string; a
 * parameterised test hands the bytes to its probe inside a lambda, and outcome() turns the result
 * into a string to compare. The bitmap and metafile rows mostly start from a default header that
 * measures well and change a few fields, so a failing row points at those fields. One further test
 * gives the bitmap probe a file length larger than the bytes it holds.
 */
#include "imaging/probes/probes.h"

#include "platform/Error.h"
#include "support/picture_bytes.h"
#include "support/with.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pictavo {
namespace {

using test::BmpHeader;
using test::ByteVector;
using test::EmfHeader;
using test::PlaceableHeader;

// "WxH", or the error's text: one column of expectations for sizes and failures alike.
std::string outcome(const std::function<PictureSize()> &probe)
{
    // The probe comes in as a callable so that it runs inside this try. An exception that is not
    // an Error passes through and fails the test instead of being compared.
    try {
        const PictureSize size = probe();
        // A zero side is a size here and not a failure: the ZeroWidth row expects "0x2".
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    } catch (const Error &e) {
        return e.what();
    }
}

ByteVector cut(ByteVector bytes, std::size_t size)
{
    // This cuts only when size is below the current length; a larger one would append zero bytes
    // and the row would test padding instead. The vector was taken by value, so the caller's bytes
    // stay whole.
    bytes.resize(size);
    return bytes;
}

// Works for any case type with a name member. GoogleTest needs these names unique within a suite
// and made of letters, digits and underscores, so a row's name cannot hold spaces or dashes.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// ---- bitmap ----

struct BmpCase {
    std::string name;
    ByteVector bytes;
    // The height is written without its sign: a top-down bitmap stored with -3 is expected as
    // "4x3".
    std::string expected;
};

class BmpProbe : public testing::TestWithParam<BmpCase> {};

TEST_P(BmpProbe, Measures)
{
    const BmpCase &c = GetParam();
    // The second argument is the file's length. Here it equals the bytes held, so a colour table
    // left out of a row is missing from the file too.
    EXPECT_EQ(outcome([&] { return probeBmp(c.bytes, c.bytes.size()); }), c.expected);
}

// Expected when the fields are unknown or contradict each other, such as RLE on 24 bits.
constexpr const char *BmpInvalid = "Bitmap image is not valid";
// Expected when the fields are acceptable but the data ends before what they call for. The icon
// rows share it.
constexpr const char *StreamRead = "Stream read error";

constexpr const auto &with = test::with<BmpHeader>;

// The table lengths follow from the fields. Entries take 4 bytes, or 3 after a 12-byte info
// header: 8 bits need 256 * 4 = 1024, 4 bits need 16 * 4 = 64, so 63 is short. One bit is bounded
// to 2 entries, 8 bytes, whatever coloursUsed says. Three masks need 12 bytes and four need 16,
// but a version 4 header holds its own. INT32_MIN is refused as a height because its positive
// value does not fit 32 bits, while -INT32_MAX does.
INSTANTIATE_TEST_SUITE_P(
    Headers, BmpProbe,
    testing::Values(
        BmpCase{"Windows24Bit", test::bmpBytes({}), "4x2"},
        BmpCase{"TopDown", test::bmpBytes(with([](auto &h) { h.height = -3; })), "4x3"},
        BmpCase{"Os2CoreWithTable",
                test::bmpBytes(with([](auto &h) { h.infoSize = 12; h.width = 65535; h.height = 300; h.bits = 8; h.tableBytes = 256 * 3; })),
                "65535x300"},
        BmpCase{"Os2SecondVersion", test::bmpBytes(with([](auto &h) { h.infoSize = 64; })), "4x2"},
        BmpCase{"Version4", test::bmpBytes(with([](auto &h) { h.infoSize = 108; h.bits = 32; h.compression = 3; })), "4x2"},
        BmpCase{"Version5", test::bmpBytes(with([](auto &h) { h.infoSize = 124; })), "4x2"},
        BmpCase{"ColoursUsedShortTable",
                test::bmpBytes(with([](auto &h) { h.bits = 8; h.coloursUsed = 2; h.tableBytes = 8; })), "4x2"},
        BmpCase{"ColoursUsedBeyondBitCountBounded",
                test::bmpBytes(with([](auto &h) { h.bits = 1; h.coloursUsed = 0xFFFFFFFF; h.tableBytes = 8; })), "4x2"},
        BmpCase{"BitfieldMasks",
                test::bmpBytes(with([](auto &h) { h.bits = 16; h.compression = 3; h.tableBytes = 12; })), "4x2"},
        BmpCase{"AlphaBitfieldMasks",
                test::bmpBytes(with([](auto &h) { h.bits = 32; h.compression = 6; h.tableBytes = 16; })), "4x2"},
        BmpCase{"Rle8", test::bmpBytes(with([](auto &h) { h.bits = 8; h.compression = 1; h.tableBytes = 1024; })), "4x2"},
        BmpCase{"ZeroWidth", test::bmpBytes(with([](auto &h) { h.width = 0; })), "0x2"},
        BmpCase{"LargestHeight", test::bmpBytes(with([](auto &h) { h.height = -INT32_MAX; })), "4x2147483647"},

        BmpCase{"WrongSignature", [] { auto b = test::bmpBytes({}); b[1] = 'A'; return b; }(), BmpInvalid},
        BmpCase{"UnknownInfoSize", test::bmpBytes(with([](auto &h) { h.infoSize = 20; })), BmpInvalid},
        BmpCase{"TwoPlanes", test::bmpBytes(with([](auto &h) { h.planes = 2; })), BmpInvalid},
        BmpCase{"OddBitCount", test::bmpBytes(with([](auto &h) { h.bits = 7; })), BmpInvalid},
        BmpCase{"Os2Core32Bit", test::bmpBytes(with([](auto &h) { h.infoSize = 12; h.bits = 32; })), BmpInvalid},
        BmpCase{"Rle8On24Bit", test::bmpBytes(with([](auto &h) { h.compression = 1; })), BmpInvalid},
        BmpCase{"RleTopDown",
                test::bmpBytes(with([](auto &h) { h.bits = 4; h.compression = 2; h.height = -2; h.tableBytes = 64; })),
                BmpInvalid},
        BmpCase{"UnknownCompression", test::bmpBytes(with([](auto &h) { h.compression = 9; })), BmpInvalid},
        BmpCase{"NegativeWidth", test::bmpBytes(with([](auto &h) { h.width = -4; })), BmpInvalid},
        BmpCase{"SmallestHeight", test::bmpBytes(with([](auto &h) { h.height = INT32_MIN; })), BmpInvalid},

        BmpCase{"ShorterThanFileHeader", cut(test::bmpBytes({}), 13), StreamRead},
        BmpCase{"NoInfoHeaderSize", cut(test::bmpBytes({}), 16), StreamRead},
        BmpCase{"InfoHeaderCut", cut(test::bmpBytes({}), 40), StreamRead},
        BmpCase{"ColourTableMissing", test::bmpBytes(with([](auto &h) { h.bits = 8; })), StreamRead},
        BmpCase{"ColourTableCut", test::bmpBytes(with([](auto &h) { h.bits = 4; h.tableBytes = 63; })), StreamRead},
        BmpCase{"HugeColourTable", test::bmpBytes(with([](auto &h) { h.coloursUsed = 0xFFFFFFFF; })), StreamRead},
        BmpCase{"MasksMissing", test::bmpBytes(with([](auto &h) { h.bits = 32; h.compression = 3; h.tableBytes = 11; })),
                StreamRead},
        // The alpha mask is the fourth: one to four bytes short of it is still short.
        BmpCase{"AlphaMaskCutByOne",
                test::bmpBytes(with([](auto &h) { h.bits = 32; h.compression = 6; h.tableBytes = 15; })), StreamRead},
        BmpCase{"AlphaMaskMissing",
                test::bmpBytes(with([](auto &h) { h.bits = 32; h.compression = 6; h.tableBytes = 12; })), StreamRead}),
    caseName<BmpCase>);

TEST(BmpProbeFileSize, ColourTableIsCheckedAgainstTheFileNotTheHeaderBytes)
{
    // Eight bits call for 1024 bytes of table, and none are put after the header.
    const ByteVector header = test::bmpBytes(with([](auto &h) { h.bits = 8; }));
    // The length alone satisfies the check, although the table is not among the bytes passed.
    EXPECT_EQ(outcome([&] { return probeBmp(header, header.size() + 1024); }), "4x2");
    // One byte less leaves the last entry incomplete.
    EXPECT_EQ(outcome([&] { return probeBmp(header, header.size() + 1023); }), StreamRead);
}

// ---- icon ----

struct IcoCase {
    std::string name;
    ByteVector bytes;
    std::string expected;
};

class IcoProbe : public testing::TestWithParam<IcoCase> {};

TEST_P(IcoProbe, Measures)
{
    // Unlike the bitmap probe, this one gets no separate file length.
    EXPECT_EQ(outcome([&] { return probeIco(GetParam().bytes); }), GetParam().expected);
}

// The header is six bytes: a zero word, a type and an image count, low byte first. Types 0 and 1
// pass and 2 is refused; the high byte counts as well, so 1, 1 reads as 257 and fails. The answer
// stays 32x32 even when 65535 images are announced and three bytes follow.
INSTANTIATE_TEST_SUITE_P(Headers, IcoProbe,
                         testing::Values(IcoCase{"Icon", {0, 0, 1, 0, 1, 0}, "32x32"},
                                         IcoCase{"StockIcon", {0, 0, 0, 0, 0, 0}, "32x32"},
                                         IcoCase{"ImagesNotExamined", {0, 0, 1, 0, 0xFF, 0xFF, 1, 2, 3}, "32x32"},
                                         IcoCase{"Cursor", {0, 0, 2, 0, 1, 0}, "Icon image is not valid"},
                                         IcoCase{"HighTypeByte", {0, 0, 1, 1, 1, 0}, "Icon image is not valid"},
                                         IcoCase{"FiveBytes", {0, 0, 1, 0, 1}, StreamRead},
                                         IcoCase{"Empty", {}, StreamRead}),
                         caseName<IcoCase>);

// ---- metafile ----

struct MetafileCase {
    std::string name;
    ByteVector bytes;
    std::string expected;
};

class MetafileProbe : public testing::TestWithParam<MetafileCase> {};

TEST_P(MetafileProbe, Measures)
{
    // Nothing tells the probe which kind of metafile it gets; it has to find that out from the
    // bytes.
    EXPECT_EQ(outcome([&] { return probeMetafile(GetParam().bytes); }), GetParam().expected);
}

// Cut and empty input give this text too, where bitmaps and icons report a stream read error.
constexpr const char *MetafileInvalid = "Metafile is not valid";

// Each axis is scaled by its own device ratio and rounded to nearest: 1013 hundredths are 10.13 mm
// * 4 = 40.52, so 41, while 1012 give 40.48, so 40. The widest frame spans 4294967295 hundredths,
// more than 32 signed bits hold, and at 1 pixel per millimetre gives 42949673.
constexpr const auto &emf = test::with<EmfHeader>;
// Sizes come out at 96 pixels per inch: 15 units at 1000 per inch are 1.44, so 1, and 16 are
// 1.536, so 2. A zero inch counts as 1440. A reversed box is measured by its absolute extent: 500
// to -500 is 1000 units, 96 pixels. The placeable header takes 22 bytes, and neither it alone nor
// the metafile after it alone is accepted.
constexpr const auto &wmf = test::with<PlaceableHeader>;

// The reference device of the default header has 4 pixels per millimetre: a frame
// 100 mm wide (10000 hundredths) is 400 pixels.
INSTANTIATE_TEST_SUITE_P(
    Headers, MetafileProbe,
    testing::Values(
        MetafileCase{"Enhanced", test::emfBytes({}), "400x200"},
        MetafileCase{"EnhancedOffsetFrame", test::emfBytes(emf([](auto &h) { h.left = 500; h.right = 10500; h.top = -100; h.bottom = 4900; })),
                     "400x200"},
        MetafileCase{"EnhancedRoundsUp", test::emfBytes(emf([](auto &h) { h.right = 1013; h.bottom = 1012; })), "41x40"},
        MetafileCase{"EnhancedDeviceAspect",
                     test::emfBytes(emf([](auto &h) { h.devicePxW = 1920; h.deviceMmW = 508; h.devicePxH = 1080; h.deviceMmH = 286; h.right = 21000; h.bottom = 29700; })),
                     "794x1122"},
        MetafileCase{"EnhancedWidestFrame",
                     test::emfBytes(emf([](auto &h) { h.left = INT32_MIN; h.right = INT32_MAX; h.devicePxW = 1; h.deviceMmW = 1; })),
                     "42949673x200"},
        MetafileCase{"EnhancedBeyondPictureSide",
                     test::emfBytes(emf([](auto &h) { h.left = INT32_MIN; h.right = INT32_MAX; h.devicePxW = INT32_MAX; h.deviceMmW = 1; })),
                     MetafileInvalid},
        MetafileCase{"EnhancedZeroDeviceMillimetres", test::emfBytes(emf([](auto &h) { h.deviceMmH = 0; })), MetafileInvalid},
        MetafileCase{"EnhancedZeroDevicePixels", test::emfBytes(emf([](auto &h) { h.devicePxW = 0; })), MetafileInvalid},
        MetafileCase{"EnhancedNegativeDevice", test::emfBytes(emf([](auto &h) { h.deviceMmW = -250; })), MetafileInvalid},
        MetafileCase{"EnhancedCut", cut(test::emfBytes({}), 60), MetafileInvalid},
        MetafileCase{"EnhancedWrongSignature", [] { auto b = test::emfBytes({}); b[40] = 'X'; return b; }(), MetafileInvalid},

        MetafileCase{"Placeable", test::placeableBytes({}), "96x48"},
        MetafileCase{"PlaceableZeroInchIsTwips", test::placeableBytes(wmf([](auto &h) { h.inch = 0; })), "96x48"},
        MetafileCase{"PlaceableNegativeBox",
                     test::placeableBytes(wmf([](auto &h) { h.left = 500; h.right = -500; h.top = -32768; h.bottom = 32767; h.inch = 1000; })),
                     "96x6291"},
        MetafileCase{"PlaceableRounds", test::placeableBytes(wmf([](auto &h) { h.right = 15; h.bottom = 16; h.inch = 1000; })), "1x2"},
        MetafileCase{"PlaceableBadChecksum", test::placeableBytes(wmf([](auto &h) { h.checksumFlip = 1; })), MetafileInvalid},
        MetafileCase{"PlaceableBadMetafileHeader", test::placeableBytes(wmf([](auto &h) { h.headerWords = 3; })), MetafileInvalid},
        MetafileCase{"PlaceableWithoutMetafile", cut(test::placeableBytes({}), 22), MetafileInvalid},
        MetafileCase{"PlainWindowsMetafile",
                     [] { const auto b = test::placeableBytes({}); return ByteVector(b.begin() + 22, b.end()); }(),
                     MetafileInvalid},
        MetafileCase{"Empty", {}, MetafileInvalid},
        MetafileCase{"Text", {'h', 'e', 'l', 'l', 'o'}, MetafileInvalid}),
    caseName<MetafileCase>);

} // namespace
} // namespace pictavo
