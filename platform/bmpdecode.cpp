#include "platform/bmpdecode.h"

#include "platform/probes/bytes.h"

#include <algorithm>
#include <cstdlib>

namespace pictavo {

// The layout read, from the file's start:
//   offset size meaning
//   0      2    "BM"
//   10     4    offset of the pixel rows
//   14     4    header size: 12 (OS/2 core) or 40 and more (Windows)
//   core:    18 u16 width, 20 u16 height, 22 u16 planes, 24 u16 bits a pixel;
//            colour table of 3-byte BGR entries after the header
//   Windows: 18 s32 width, 22 s32 height (negative: rows top-down), 26 u16 planes,
//            28 u16 bits a pixel, 30 u32 compression (0: none), 46 u32 colours used;
//            colour table of 4-byte BGRx entries after the header
// Rows are padded to a multiple of 4 bytes.

bool decodeBmp(std::span<const std::uint8_t> file, int &width, int &height,
               std::vector<std::uint8_t> &rgb)
{
    using namespace bytes;
    if (file.size() < 26 || file[0] != 'B' || file[1] != 'M')
        return false;
    const std::uint32_t pixelsAt = le32(file, 10);
    const std::uint32_t headerSize = le32(file, 14);
    std::int64_t w = 0;
    std::int64_t h = 0;
    int bits = 0;
    std::size_t tableAt = 14 + static_cast<std::size_t>(headerSize);
    std::size_t entrySize = 4;
    std::size_t colours = 0;
    bool topDown = false;
    if (headerSize == 12) {
        w = le16(file, 18);
        h = le16(file, 20);
        bits = le16(file, 24);
        entrySize = 3;
        colours = bits <= 8 ? (std::size_t{1} << bits) : 0;
    } else if (headerSize >= 40 && headerSize <= 1024 && file.size() >= 54) {
        w = les32(file, 18);
        h = les32(file, 22);
        bits = le16(file, 28);
        if (le32(file, 30) != 0)
            return false;
        if (h < 0) {
            topDown = true;
            h = -h;
        }
        colours = le32(file, 46);
        if (bits <= 8 && (colours == 0 || colours > (std::size_t{1} << bits)))
            colours = std::size_t{1} << bits;
    } else {
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (w <= 0 || h <= 0 || w * h > MaxDecodedPixels)
        return false;
    if (bits > 8)
        colours = 0;
    // The colour table ends where the rows begin (an OS/2 file may hold fewer entries than
    // its depth allows); an index beyond it is black.
    if (colours > 0 && pixelsAt >= tableAt)
        colours = std::min<std::size_t>(colours, (pixelsAt - tableAt) / entrySize);
    if (tableAt + colours * entrySize > file.size())
        return false;
    const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
    if (pixelsAt > file.size() || (file.size() - pixelsAt) / stride < static_cast<std::size_t>(h))
        return false;

    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h) * 3);
    for (std::int64_t y = 0; y < h; ++y) {
        const std::size_t storedRow = topDown ? y : h - 1 - y;
        const std::uint8_t *row = file.data() + pixelsAt + storedRow * stride;
        std::uint8_t *dst = out.data() + static_cast<std::size_t>(y * w) * 3;
        for (std::int64_t x = 0; x < w; ++x, dst += 3) {
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= colours) {
                    dst[0] = dst[1] = dst[2] = 0;
                    continue;
                }
                const std::uint8_t *entry = file.data() + tableAt + index * entrySize;
                dst[0] = entry[2];
                dst[1] = entry[1];
                dst[2] = entry[0];
            } else if (bits == 16) {
                const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
                for (int c = 0; c < 3; ++c) {
                    const unsigned five = (v >> (10 - 5 * c)) & 31;
                    dst[c] = static_cast<std::uint8_t>((five << 3) | (five >> 2));
                }
            } else {
                const std::uint8_t *p = row + x * (bits / 8);
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
            }
        }
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    rgb = std::move(out);
    return true;
}

} // namespace pictavo
