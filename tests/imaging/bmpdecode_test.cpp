#include "imaging/bmpdecode.h"

#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::BmpHeader;
using test::ByteVector;
using test::putLe;

// A 3 x 2 picture whose pixels are each a colour of the palette (index = y * 3 + x, so 1-
// and 4-bit layouts hold the low bits).
const ByteVector palette = {   // B, G, R, 0
    0, 0, 255, 0,   0, 255, 0, 0,   255, 0, 0, 0,   8, 16, 24, 0,
    255, 255, 255, 0,   0, 0, 0, 0,   99, 98, 97, 0,   1, 2, 3, 0};

struct Layout {
    const char *name;
    std::uint32_t infoSize;
    int bits;
    bool topDown;
};

int indexAt(int x, int y, int bits)
{
    return (y * 3 + x) % (1 << std::min(bits, 3));
}

// The file for a layout, and the RGB rows it should decode to.
ByteVector bitmapFile(const Layout &l, std::vector<std::uint8_t> &expected)
{
    const bool paletted = l.bits <= 8;
    const std::size_t entry = l.infoSize == 12 ? 3 : 4;
    const std::size_t colours = paletted ? std::min<std::size_t>(8, std::size_t{1} << l.bits) : 0;
    BmpHeader h{.infoSize = l.infoSize, .width = 3, .height = l.topDown ? -2 : 2,
                .bits = static_cast<std::uint16_t>(l.bits),
                .coloursUsed = static_cast<std::uint32_t>(colours),
                .tableBytes = colours * entry};
    ByteVector file = test::bmpBytes(h);
    for (std::size_t i = 0; i < colours; ++i)
        for (std::size_t c = 0; c < entry; ++c)
            file[14 + l.infoSize + i * entry + c] = palette[i * 4 + c];
    expected.clear();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::uint8_t *p = &palette[indexAt(x, y, 8) % 8 * 4];
            if (paletted)
                p = &palette[indexAt(x, y, l.bits) * 4];
            if (l.bits == 16)   // 5 bits a channel: the palette colour's top bits, widened
                for (int c = 2; c >= 0; --c)
                    expected.push_back(static_cast<std::uint8_t>((p[c] & 0xF8) | (p[c] >> 5)));
            else
                expected.insert(expected.end(), {p[2], p[1], p[0]});
        }
    for (int stored = 0; stored < 2; ++stored) {
        const int y = l.topDown ? stored : 1 - stored;
        ByteVector row;
        if (paletted) {
            row.assign((3 * l.bits + 7) / 8, 0);
            for (int x = 0; x < 3; ++x) {
                const int bit = x * l.bits;
                row[bit / 8] |= static_cast<std::uint8_t>(indexAt(x, y, l.bits) << (8 - l.bits - bit % 8));
            }
        } else {
            for (int x = 0; x < 3; ++x) {
                const std::uint8_t *p = &palette[indexAt(x, y, 8) % 8 * 4];
                if (l.bits == 16)
                    putLe(row, ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3), 2);
                else
                    row.insert(row.end(), {p[0], p[1], p[2]});
                if (l.bits == 32)
                    row.push_back(0);
            }
        }
        row.resize((row.size() + 3) / 4 * 4, 0);
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

class BmpLayouts : public testing::TestWithParam<Layout> {};

TEST_P(BmpLayouts, DecodesUprightRgb)
{
    std::vector<std::uint8_t> expected;
    const ByteVector file = bitmapFile(GetParam(), expected);
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(decodeBmp(file, width, height, rgb));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(rgb, expected);

    // One byte short of the last row: not decoded.
    ByteVector cut(file.begin(), file.end() - 1);
    EXPECT_FALSE(decodeBmp(cut, width, height, rgb));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpLayouts,
    testing::Values(Layout{"bits24", 40, 24, false}, Layout{"bits24TopDown", 40, 24, true},
                    Layout{"bits32", 40, 32, false}, Layout{"bits16", 40, 16, false},
                    Layout{"bits8", 40, 8, false}, Layout{"bits4TopDown", 40, 4, true},
                    Layout{"bits1", 40, 1, false}, Layout{"os2Core8", 12, 8, false},
                    Layout{"v5Header24", 124, 24, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BmpDecode, OtherLayoutsAreLeftAlone)
{
    std::vector<std::uint8_t> expected;
    const ByteVector good = bitmapFile({"", 40, 24, false}, expected);
    auto with = [&](std::size_t at, std::uint32_t value, int size) {
        ByteVector f = good;
        for (int i = 0; i < size; ++i)
            f.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return f;
    };
    int width = 7, height = 7;
    std::vector<std::uint8_t> rgb = {1};
    for (const ByteVector &f : {with(30, 1, 4) /* RLE8 */, with(30, 3, 4) /* bit fields */,
                                with(28, 2, 2) /* 2 bits */, with(18, 0, 4) /* no width */,
                                with(10, 0xFFFFFF00u, 4) /* rows beyond the end */,
                                with(14, 20, 4) /* unknown header */, with(0, 'X', 1)})
        EXPECT_FALSE(decodeBmp(f, width, height, rgb));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(rgb, std::vector<std::uint8_t>{1});
}

// ---- run-length codes, bit fields and files cut short ----
//
// The expected pixels are those Qt's bitmap reader shows for the same files (which the
// editor's preview used), where it defines them: the pixels the codes leave undrawn and the
// rows a file cut short lacks are the colour-table entry 0 (black here) or black, where Qt
// leaves them unset. Where Qt is wrong the decoder is not: 5-bit and 4-bit channels reach
// 255 (Qt: 248, 240), masks wider than 8 bits keep their top bits (Qt: black), and an
// absolute run of RLE4 past its row's end is dropped, as in RLE8 (Qt: written into the
// next row).

// The 16 colours of the colour table, R, G, B.
constexpr std::uint8_t Colours[16][3] = {
    {0, 0, 0},     {255, 0, 0},   {0, 255, 0},    {0, 0, 255},     {255, 255, 0},  {0, 255, 255},
    {255, 0, 255}, {128, 128, 128}, {10, 20, 30}, {200, 100, 50},  {1, 2, 3},      {250, 240, 230},
    {99, 88, 77},  {40, 50, 60},  {70, 80, 90},   {255, 255, 255}};

struct Stored {
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
    std::uint32_t compression;
    ByteVector pixels;                 // the pixel rows or codes, as stored
    std::vector<std::uint32_t> masks = {};   // red, green, blue (and alpha)
    std::uint32_t infoSize = 40;       // the masks in the header from 52 bytes on
};

// The bitmap file: headers, the masks after a 40-byte header, the colour table for up to 8
// bits a pixel, the pixels.
ByteVector storedFile(const Stored &s)
{
    const bool paletted = s.bits <= 8;
    const std::size_t after = (s.infoSize == 40 ? s.masks.size() * 4 : 0) + (paletted ? 16 * 4 : 0);
    ByteVector file = test::bmpBytes({.infoSize = s.infoSize, .width = s.width, .height = s.height, .bits = s.bits,
                                      .compression = s.compression, .coloursUsed = paletted ? 16u : 0u,
                                      .tableBytes = after});
    for (std::size_t i = 0; i < s.masks.size(); ++i)
        for (int b = 0; b < 4; ++b)
            file[54 + i * 4 + b] = static_cast<std::uint8_t>(s.masks[i] >> (8 * b));
    if (paletted) {
        const std::size_t table = 14 + s.infoSize;
        for (std::size_t i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c)
                file[table + i * 4 + c] = Colours[i][2 - c];
    }
    file.insert(file.end(), s.pixels.begin(), s.pixels.end());
    return file;
}

// Rows of colour-table indices, top to bottom, one hex digit a pixel, as RGB.
ByteVector shownIndices(std::initializer_list<const char *> rows)
{
    ByteVector out;
    for (const char *row : rows)
        for (const char *c = row; *c; ++c) {
            const int index = *c <= '9' ? *c - '0' : *c - 'a' + 10;
            out.insert(out.end(), Colours[index], Colours[index] + 3);
        }
    return out;
}

ByteVector le16s(std::initializer_list<std::uint32_t> values)
{
    ByteVector out;
    for (const std::uint32_t v : values)
        putLe(out, v, 2);
    return out;
}

ByteVector le32s(std::initializer_list<std::uint32_t> values)
{
    ByteVector out;
    for (const std::uint32_t v : values)
        putLe(out, v, 4);
    return out;
}

struct ShownCase {
    std::string name;
    Stored stored;
    PixelLayout layout;
    ByteVector shown;      // top to bottom
    bool incomplete = false;
};

void PrintTo(const ShownCase &c, std::ostream *os)
{
    *os << c.name;
}

class BmpShown : public testing::TestWithParam<ShownCase> {};

TEST_P(BmpShown, AsTheEditorShowedIt)
{
    const ShownCase &c = GetParam();
    const ByteVector file = storedFile(c.stored);
    DecodedPicture out;
    const DecodeResult result = decodeBitmap(file, out);
    ASSERT_EQ(result.outcome, DecodeOutcome::Decoded);
    EXPECT_EQ(result.incomplete, c.incomplete);
    EXPECT_EQ(out.width, c.stored.width);
    EXPECT_EQ(out.height, std::abs(c.stored.height));
    EXPECT_EQ(out.layout, c.layout);
    EXPECT_EQ(out.pixels, c.shown);
}

constexpr auto Rgb = PixelLayout::Rgb;

ByteVector codes(std::initializer_list<std::uint8_t> bytes)
{
    return ByteVector(bytes);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpShown, testing::Values(
    // Runs, ends of rows, the end of the bitmap; rows bottom-up.
    ShownCase{"Rle8Runs", {4, 3, 8, 1, codes({4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 1, 4, 3, 5, 0, 1})}, Rgb,
              shownIndices({"4555", "2233", "1111"})},
    // Absolute runs padded to an even number of bytes.
    ShownCase{"Rle8Absolute", {5, 2, 8, 1, codes({0, 3, 1, 2, 3, 0, 2, 4, 0, 0, 0, 5, 5, 6, 7, 8, 9, 0, 0, 1})}, Rgb,
              shownIndices({"56789", "12344"})},
    // A move right and up leaves its pixels undrawn, as the rows the end of the bitmap skips.
    ShownCase{"Rle8Move", {6, 4, 8, 1, codes({2, 1, 0, 2, 2, 1, 2, 3, 0, 0, 6, 5, 0, 1})}, Rgb,
              shownIndices({"000000", "555555", "000033", "110000"})},
    // A run past the row's end is dropped, not carried into the next row.
    ShownCase{"Rle8RunPastTheRow", {4, 3, 8, 1, codes({7, 1, 0, 0, 3, 2, 0, 0, 4, 3, 0, 1})}, Rgb,
              shownIndices({"3333", "2220", "1111"})},
    ShownCase{"Rle8AbsolutePastTheRow", {3, 2, 8, 1, codes({0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 3, 6, 0, 1})}, Rgb,
              shownIndices({"666", "123"})},
    ShownCase{"Rle8RowsWithoutEnds", {4, 3, 8, 1, codes({4, 1, 4, 2, 4, 3, 0, 1})}, Rgb,
              shownIndices({"0000", "0000", "1111"})},
    // Moves beyond the picture stop at its last column and row.
    ShownCase{"Rle8MovePastTheRight", {4, 3, 8, 1, codes({1, 1, 0, 2, 9, 0, 1, 2, 0, 0, 4, 3, 0, 1})}, Rgb,
              shownIndices({"0000", "3333", "1002"})},
    ShownCase{"Rle8MovePastTheTop", {4, 3, 8, 1, codes({1, 1, 0, 2, 1, 9, 1, 2, 0, 1})}, Rgb,
              shownIndices({"0020", "0000", "1000"})},
    ShownCase{"Rle8TopDown", {4, -2, 8, 1, codes({4, 1, 0, 0, 4, 2, 0, 1})}, Rgb, shownIndices({"1111", "2222"})},
    // Codes cut short: what they drew stands.
    ShownCase{"Rle8CutShort", {4, 3, 8, 1, codes({4, 1, 0, 0, 2, 2})}, Rgb, shownIndices({"0000", "2200", "1111"}),
              true},
    // RLE4: a run's two indices by turns, the high nibble first.
    ShownCase{"Rle4Runs", {6, 2, 4, 2, codes({6, 0x12, 0, 0, 3, 0x34, 3, 0x56, 0, 1})}, Rgb,
              shownIndices({"343565", "121212"})},
    ShownCase{"Rle4Absolute",
              {7, 2, 4, 2, codes({0, 5, 0x12, 0x34, 0x50, 0, 2, 0x77, 0, 0, 0, 7, 0x9a, 0xbc, 0xde, 0xf0, 0, 1})}, Rgb,
              shownIndices({"9abcdef", "1234577"})},
    ShownCase{"Rle4AbsolutePastTheRow", {4, 2, 4, 2, codes({9, 0x12, 0, 0, 0, 6, 0x34, 0x56, 0x78, 0, 0, 1})}, Rgb,
              shownIndices({"3456", "1212"})},
    // Bit fields of 16 bits: 5-6-5, 4-4-4, a zero mask; 5 bits of 31 are 255.
    ShownCase{"BitFields565", {2, 1, 16, 3, le16s({0xF800, 0xFFFF}), {0xF800, 0x07E0, 0x001F}}, Rgb,
              {255, 0, 0, 255, 255, 255}},
    ShownCase{"BitFields444", {3, 1, 16, 3, le16s({0x0F00, 0x00F0, 0x0A5F, 0}), {0x0F00, 0x00F0, 0x000F}}, Rgb,
              {255, 0, 0, 0, 255, 0, 0xAA, 0x55, 0xFF}},
    ShownCase{"BitFieldsZeroMask", {2, 1, 16, 3, le16s({0xFFFF, 0x1234}), {0xF800, 0, 0x001F}}, Rgb,
              {255, 0, 255, 0x10, 0, 0xA5}},
    // A version 4 header holds the masks, with the alpha.
    ShownCase{"BitFields565InTheHeader", {2, 1, 16, 3, le16s({0xF800, 0x001F}), {0xF800, 0x07E0, 0x001F, 0}, 108},
              Rgb, {255, 0, 0, 0, 0, 255}},
    // Of 32 bits: shifted, wider than 8 bits (their top 8 kept), with alpha.
    ShownCase{"BitFields32Shifted", {2, 1, 32, 3, le32s({0xFF000000, 0x12345678}), {0xFF000000, 0xFF0000, 0xFF00}},
              Rgb, {255, 0, 0, 0x12, 0x34, 0x56}},
    ShownCase{"BitFields32TenBits",
              {3, 1, 32, 3, le32s({0x3FF00000, 0x000FFC00, 0x20080201}), {0x3FF00000, 0x000FFC00, 0x000003FF}}, Rgb,
              {255, 0, 0, 0, 255, 0, 0x80, 0x80, 0x80}},
    ShownCase{"BitFields32Alpha",
              {2, 1, 32, 3, le32s({0x80FF0000, 0x00112233}), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 108},
              PixelLayout::Rgba, {255, 0, 0, 0x80, 0x11, 0x22, 0x33, 0}},
    ShownCase{"Plain32AlphaOfTheHeader",
              {2, 1, 32, 0, le32s({0x80FF0000, 0x00112233}), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 108},
              PixelLayout::Rgba, {255, 0, 0, 0x80, 0x11, 0x22, 0x33, 0}},
    ShownCase{"Plain32WithoutAlpha", {2, 1, 32, 0, le32s({0x80FF0000, 0x00112233})}, Rgb,
              {255, 0, 0, 0x11, 0x22, 0x33}},
    // Cut short: the whole rows there, bottom-up or top-down, the rest black.
    ShownCase{"Cut24", {2, 3, 24, 0, codes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0})}, Rgb,
              {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0}, true},
    ShownCase{"Cut24InARow", {2, -2, 24, 0, codes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0})}, Rgb,
              {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0}, true},
    ShownCase{"Cut16", {2, 2, 16, 3, le16s({0xF800, 0x07E0}), {0xF800, 0x07E0, 0x001F}}, Rgb,
              {0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0}, true},
    // Of 8 bits a pixel, the indices of a row cut short are shown.
    ShownCase{"Cut8InARow", {3, 3, 8, 0, codes({1, 2, 3, 0, 4})}, Rgb, shownIndices({"000", "400", "123"}), true},
    ShownCase{"Cut4InARow", {7, 2, 4, 0, codes({0x12, 0x34, 0x56, 0x70, 0x9a})}, Rgb,
              shownIndices({"0000000", "1234567"}), true}),
    [](const auto &info) { return info.param.name; });

TEST(BmpDecode, NotShown)
{
    DecodedPicture out;
    // No byte of the pixels.
    EXPECT_EQ(decodeBitmap(storedFile({3, 2, 24, 0, {}}), out).outcome, DecodeOutcome::Damaged);
    // Bit fields of 8 or 24 bits, an embedded JPEG, masks cut short.
    EXPECT_EQ(decodeBitmap(storedFile({4, 1, 8, 3, codes({1, 2, 3, 4}), {0xFF0000, 0xFF00, 0xFF}}), out).outcome,
              DecodeOutcome::Unsupported);
    EXPECT_EQ(decodeBitmap(storedFile({1, 1, 24, 3, codes({1, 2, 3, 0}), {0xFF0000, 0xFF00, 0xFF}}), out).outcome,
              DecodeOutcome::Unsupported);
    EXPECT_EQ(decodeBitmap(storedFile({1, 1, 24, 4, codes({1, 2, 3, 0})}), out).outcome, DecodeOutcome::Unsupported);
    ByteVector masksCut = test::bmpBytes({.width = 1, .height = 1, .bits = 32, .compression = 3, .tableBytes = 8});
    EXPECT_EQ(decodeBitmap(masksCut, out).outcome, DecodeOutcome::Unsupported);
    EXPECT_TRUE(out.pixels.empty());
}

} // namespace
} // namespace pictavo
