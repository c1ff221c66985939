#include "imaging/bmpdecode.h"

#include "support/picture_bytes.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace pictavo
