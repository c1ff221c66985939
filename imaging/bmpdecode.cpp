#include "imaging/bmpdecode.h"

#include "imaging/probes/bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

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

namespace {

// What the headers tell of the colour table and the pixel rows.
struct Layout {
    std::uint32_t pixelsAt = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;
    bool topDown = false;
    std::size_t tableAt = 0;
    std::size_t entrySize = 4;
    std::size_t colours = 0;
    std::size_t stride = 0;
};

// The fields of the OS/2 core header or of a Windows header; false for any other header and
// for a compressed file.
bool readHeader(std::span<const std::uint8_t> file, Layout &layout)
{
    using namespace bytes;
    if (file.size() < 26 || file[0] != 'B' || file[1] != 'M')
        return false;
    layout.pixelsAt = le32(file, 10);
    const std::uint32_t headerSize = le32(file, 14);
    layout.tableAt = 14 + static_cast<std::size_t>(headerSize);
    if (headerSize == 12) {
        layout.width = le16(file, 18);
        layout.height = le16(file, 20);
        layout.bits = le16(file, 24);
        layout.entrySize = 3;
        layout.colours = layout.bits <= 8 ? (std::size_t{1} << layout.bits) : 0;
        return true;
    }
    if (headerSize < 40 || headerSize > 1024 || file.size() < 54)
        return false;
    layout.width = les32(file, 18);
    layout.height = les32(file, 22);
    layout.bits = le16(file, 28);
    if (le32(file, 30) != 0)
        return false;
    if (layout.height < 0) {
        layout.topDown = true;
        layout.height = -layout.height;
    }
    layout.colours = le32(file, 46);
    if (layout.bits <= 8 && (layout.colours == 0 || layout.colours > (std::size_t{1} << layout.bits)))
        layout.colours = std::size_t{1} << layout.bits;
    return true;
}

// Whether the layout is one that is decoded and the file holds its colour table and every
// row; fits the colour table to the bytes before the rows and sets the rows' stride.
bool fitsFile(std::span<const std::uint8_t> file, Layout &layout)
{
    const int bits = layout.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (layout.width <= 0 || layout.height <= 0 || layout.width * layout.height > MaxDecodedPixels)
        return false;
    if (bits > 8)
        layout.colours = 0;
    // The colour table ends where the rows begin (an OS/2 file may hold fewer entries than
    // its depth allows); an index beyond it is black.
    if (layout.colours > 0 && layout.pixelsAt >= layout.tableAt)
        layout.colours = std::min<std::size_t>(layout.colours, (layout.pixelsAt - layout.tableAt) / layout.entrySize);
    if (layout.tableAt + layout.colours * layout.entrySize > file.size())
        return false;
    layout.stride = ((static_cast<std::size_t>(layout.width) * bits + 31) / 32) * 4;
    return layout.pixelsAt <= file.size() &&
           (file.size() - layout.pixelsAt) / layout.stride >= static_cast<std::size_t>(layout.height);
}

// One stored row's pixels as RGB.
void decodeRow(std::span<const std::uint8_t> file, const Layout &layout, const std::uint8_t *row, std::uint8_t *dst)
{
    const int bits = layout.bits;
    for (std::int64_t x = 0; x < layout.width; ++x, dst += 3) {
        if (bits <= 8) {
            const std::size_t bit = static_cast<std::size_t>(x) * bits;
            const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= layout.colours) {
                dst[0] = dst[1] = dst[2] = 0;
                continue;
            }
            const std::uint8_t *entry = file.data() + layout.tableAt + index * layout.entrySize;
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

// The longest header read before the rest (a Windows header's known fields).
constexpr std::size_t HeaderBytes = 54;

// The file length that holds the colour table and the rows a header declares, whichever
// ends later (the rows may lie before the table).
std::uint64_t extentOf(const Layout &layout)
{
    if (layout.width <= 0 || layout.height <= 0 || layout.bits <= 0 || layout.bits > 32)
        return 0;
    const std::uint64_t stride = ((static_cast<std::uint64_t>(layout.width) * layout.bits + 31) / 32) * 4;
    const std::uint64_t rowsEnd = layout.pixelsAt + stride * static_cast<std::uint64_t>(layout.height);
    const std::uint64_t tableEnd = layout.tableAt + (layout.bits <= 8 ? layout.colours * layout.entrySize : 0);
    return std::max(rowsEnd, tableEnd);
}

} // namespace

DecodeResult BmpDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    out = {};
    std::span<const std::uint8_t> bytes = input.bytes();
    if (input.isFile()) {
        file.resize(HeaderBytes);
        const std::int64_t got = input.read(0, file.data(), file.size());
        if (got < 0)
            return {DecodeOutcome::ReadFailed, errno};
        file.resize(static_cast<std::size_t>(got));
        bytes = file;
    }
    Layout layout;
    if (!readHeader(bytes, layout))
        return {DecodeOutcome::Unsupported};
    if (layout.width * layout.height > request.maxPixels)
        return {DecodeOutcome::TooLarge};
    if (request.beforeDecoding)
        request.beforeDecoding(static_cast<std::int64_t>(extentOf(layout)) + 3 * layout.width * layout.height);
    if (input.isFile()) {
        // Only the bytes up to the end of the rows, and no more than the file holds.
        struct stat st {};
        const std::uint64_t fileSize = ::fstat(input.fd(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        if (const std::uint64_t wanted = std::min(extentOf(layout), fileSize); wanted > file.size()) {
            const std::size_t got = file.size();
            file.resize(wanted);
            const std::int64_t rest = input.read(got, file.data() + got, file.size() - got);
            if (rest < 0)
                return {DecodeOutcome::ReadFailed, errno};
            file.resize(got + static_cast<std::size_t>(rest));
        }
        bytes = file;
    }
    if (!decodeBmp(bytes, out.width, out.height, out.pixels))
        return {DecodeOutcome::Unsupported};
    out.layout = PixelLayout::Rgb;
    out.fullSize = {out.width, out.height};
    return {};
}

bool decodeBmp(std::span<const std::uint8_t> file, int &width, int &height,
               std::vector<std::uint8_t> &rgb)
{
    Layout layout;
    if (!readHeader(file, layout) || !fitsFile(file, layout))
        return false;
    const std::int64_t w = layout.width;
    const std::int64_t h = layout.height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h) * 3);
    for (std::int64_t y = 0; y < h; ++y) {
        const std::size_t storedRow = layout.topDown ? y : h - 1 - y;
        decodeRow(file, layout, file.data() + layout.pixelsAt + storedRow * layout.stride,
                  out.data() + static_cast<std::size_t>(y * w) * 3);
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    rgb = std::move(out);
    return true;
}

} // namespace pictavo
