// The bitmap decoder: the headers read, then the pixel rows as stored (1 to 32 bits a pixel,
// bit fields) or drawn by their run-length codes (RLE8, RLE4), into RGB or RGBA rows top to
// bottom; a file cut short gives the rows it holds.

#include "imaging/bmpdecode.h"

#include "imaging/probes/bytes.h"
#include "platform/files.h"

#include <algorithm>
#include <bit>
#include <cerrno>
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
//            28 u16 bits a pixel, 30 u32 compression, 46 u32 colours used;
//            54 u32 red, 58 green, 62 blue mask (bit fields: in the header of 52 bytes and
//            more, else just after the 40 of it), 66 u32 alpha mask (in a header of 56 bytes
//            and more, or after the colour masks for the compression 6);
//            colour table of 4-byte BGRx entries after the header (and the masks)
// Compression: 0 none, 1 RLE8 (8 bits), 2 RLE4 (4 bits), 3 bit fields (16 and 32 bits),
// 6 bit fields with alpha. Rows are padded to a multiple of 4 bytes.
//
// Run-length codes, two bytes at a time, the rows bottom-up as stored (top-down in a file of
// negative height): n > 0, v: n pixels of index v (RLE4: the nibbles of v by turns, the high
// one first); 0, 0: the end of a row; 0, 1: the end of the bitmap; 0, 2, dx, dy: a move
// right and up, kept within the picture; 0, n >= 3: n indices as stored, padded to an even
// number of bytes. Pixels past a row's end are dropped (a row never runs into the next).

namespace {

// Where each colour lies in a pixel of 16 or 32 bits, as its mask gives it.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

Channel channelOf(std::uint32_t mask)
{
    if (mask == 0)
        return {};
    const int shift = std::countr_zero(mask);
    return {mask, shift, 32 - std::countl_zero(mask >> shift)};
}

// A channel's value widened (its bits repeated: 5 bits of 31 are 255) or narrowed to 8 bits.
std::uint8_t scaled(const Channel &c, std::uint32_t pixel)
{
    if (c.bits == 0)
        return 0;
    std::uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.bits >= 8)
        return static_cast<std::uint8_t>(v >> (c.bits - 8));
    v <<= 8 - c.bits;
    for (int filled = c.bits; filled < 8; filled *= 2)
        v |= v >> filled;
    return static_cast<std::uint8_t>(v);
}

enum class Packing { Rows, Rle8, Rle4 };

// What the headers tell of the colour table and the pixel rows.
struct Layout {
    std::uint32_t pixelsAt = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;
    bool topDown = false;
    Packing packing = Packing::Rows;
    std::size_t tableAt = 0;
    std::size_t entrySize = 4;
    std::size_t colours = 0;
    std::size_t stride = 0;
    Channel red, green, blue, alpha;   // of 16 and 32 bits
    int channels() const { return alpha.bits > 0 ? 4 : 3; }
};

// The masks of 16 and 32 bits: the file's for bit fields, else 5-5-5 and 8-8-8 (with the
// alpha of a header that has one, for 32 bits). False when the masks are cut short.
bool readMasks(std::span<const std::uint8_t> file, std::uint32_t compression, std::uint32_t headerSize,
               Layout &layout)
{
    using namespace bytes;
    const bool fields = compression == 3 || compression == 6;
    const bool alphaThere = compression == 6 || headerSize >= 56;
    if ((fields || alphaThere) && file.size() < 70)
        return false;
    if (fields) {
        layout.red = channelOf(le32(file, 54));
        layout.green = channelOf(le32(file, 58));
        layout.blue = channelOf(le32(file, 62));
        if (headerSize < 52)
            layout.tableAt += compression == 6 ? 16 : 12;
    } else if (layout.bits == 16) {
        layout.red = channelOf(0x7C00);
        layout.green = channelOf(0x03E0);
        layout.blue = channelOf(0x001F);
    } else {
        layout.red = channelOf(0xFF0000);
        layout.green = channelOf(0xFF00);
        layout.blue = channelOf(0xFF);
    }
    if (alphaThere && (fields || layout.bits == 32))
        layout.alpha = channelOf(le32(file, 66));
    return true;
}

// The fields of the OS/2 core header or of a Windows header; false for any other header and
// for a compression that is not decoded.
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
    const std::uint32_t compression = le32(file, 30);
    // The OS/2 header's compression 3 is its Huffman code; 4 and 5 are embedded JPEG and PNG.
    const bool fields = (compression == 3 || compression == 6) && headerSize != 64;
    if (fields && layout.bits != 16 && layout.bits != 32)
        return false;
    if (compression == 1 || compression == 2) {
        if (layout.bits != (compression == 1 ? 8 : 4))
            return false;
        layout.packing = compression == 1 ? Packing::Rle8 : Packing::Rle4;
    } else if (compression != 0 && !fields) {
        return false;
    }
    if (layout.height < 0) {
        layout.topDown = true;
        layout.height = -layout.height;
    }
    layout.colours = le32(file, 46);
    if (layout.bits <= 8 && (layout.colours == 0 || layout.colours > (std::size_t{1} << layout.bits)))
        layout.colours = std::size_t{1} << layout.bits;
    return layout.bits <= 8 || readMasks(file, compression, headerSize, layout);
}

// The bytes of run-length codes read at the most: two a pixel (runs of one), and a row's
// and the bitmap's ends. Codes beyond them (moves that go nowhere) are not read.
std::uint64_t rleBytesAtMost(const Layout &layout)
{
    return 2 * (static_cast<std::uint64_t>(layout.width) + 1) * static_cast<std::uint64_t>(layout.height) + 2;
}

// Whether the layout is one that is decoded and the file holds its colour table; fits the
// colour table to the bytes before the rows and sets the rows' stride.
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
    return true;
}

// One colour-table entry as RGB: black for an index beyond the table.
void putIndex(std::span<const std::uint8_t> file, const Layout &layout, unsigned index, std::uint8_t *dst)
{
    if (index >= layout.colours) {
        dst[0] = dst[1] = dst[2] = 0;
        return;
    }
    const std::uint8_t *entry = file.data() + layout.tableAt + index * layout.entrySize;
    dst[0] = entry[2];
    dst[1] = entry[1];
    dst[2] = entry[0];
}

// One stored row's pixels as RGB, or RGBA with an alpha mask.
void decodeRow(std::span<const std::uint8_t> file, const Layout &layout, const std::uint8_t *row, std::uint8_t *dst)
{
    const int bits = layout.bits;
    const int channels = layout.channels();
    for (std::int64_t x = 0; x < layout.width; ++x, dst += channels) {
        if (bits <= 8) {
            const std::size_t bit = static_cast<std::size_t>(x) * bits;
            putIndex(file, layout, (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1), dst);
        } else if (bits == 24) {
            const std::uint8_t *p = row + x * 3;
            dst[0] = p[2];
            dst[1] = p[1];
            dst[2] = p[0];
        } else {
            const std::uint8_t *p = row + x * (bits / 8);
            const std::uint32_t v = bits == 16 ? p[0] | (p[1] << 8)
                                               : p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
            dst[0] = scaled(layout.red, v);
            dst[1] = scaled(layout.green, v);
            dst[2] = scaled(layout.blue, v);
            if (channels == 4)
                dst[3] = scaled(layout.alpha, v);
        }
    }
}

// The rows the file holds whole, decoded; the rows past them are what zero bytes give (the
// colour-table entry 0, or black), as the editor showed a bitmap cut short, but for a row of
// 8 bits a pixel cut short, whose indices there are shown. False when it holds no byte of
// its rows.
bool decodeRows(std::span<const std::uint8_t> file, const Layout &layout, std::uint8_t *out, bool &incomplete)
{
    const std::size_t held = layout.pixelsAt < file.size() ? file.size() - layout.pixelsAt : 0;
    if (held == 0)
        return false;
    const std::int64_t h = layout.height;
    const std::int64_t present = std::min<std::int64_t>(h, static_cast<std::int64_t>(held / layout.stride));
    incomplete = present < h;
    std::vector<std::uint8_t> zeros(incomplete ? layout.stride : 0, 0);
    const std::size_t outRow = static_cast<std::size_t>(layout.width) * layout.channels();
    for (std::int64_t stored = 0; stored < h; ++stored) {
        const std::int64_t y = layout.topDown ? stored : h - 1 - stored;
        const std::uint8_t *row = file.data() + layout.pixelsAt + stored * layout.stride;
        if (stored == present && layout.bits == 8) {
            std::copy_n(row, held % layout.stride, zeros.begin());
            decodeRow(file, layout, zeros.data(), out + static_cast<std::size_t>(y) * outRow);
            std::fill(zeros.begin(), zeros.end(), 0);
            continue;
        }
        decodeRow(file, layout, stored < present ? row : zeros.data(), out + static_cast<std::size_t>(y) * outRow);
    }
    return true;
}

// Pixels drawn by run-length codes at x, y (stored rows, from the first stored).
class RunPainter {
public:
    RunPainter(std::span<const std::uint8_t> file, const Layout &layout, std::uint8_t *out)
        : file(file), layout(layout), out(out)
    {
    }
    // The next pixel of the row; one past its end is dropped.
    void put(unsigned index)
    {
        if (x < layout.width && y < layout.height) {
            const std::int64_t shown = layout.topDown ? y : layout.height - 1 - y;
            putIndex(file, layout, index, out + static_cast<std::size_t>(shown * layout.width + x) * 3);
        }
        x = std::min(x + 1, layout.width);
    }
    void endRow()
    {
        x = 0;
        ++y;
    }
    // A move right and up the picture, kept within it.
    void move(int dx, int dy)
    {
        x = std::min(x + dx, layout.width - 1);
        y = std::min(y + dy, layout.height - 1);
    }
    bool pastTheEnd() const { return y >= layout.height; }

private:
    std::span<const std::uint8_t> file;
    const Layout &layout;
    std::uint8_t *out;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// The pixels of RLE8 or RLE4 codes; the pixels no code draws are the colour-table entry 0.
// Returns false when the codes end, cut short, before the end of the bitmap.
bool decodeRuns(std::span<const std::uint8_t> file, const Layout &layout, std::uint8_t *out)
{
    const std::size_t pixels = static_cast<std::size_t>(layout.width * layout.height);
    for (std::size_t i = 0; i < pixels; ++i)
        putIndex(file, layout, 0, out + i * 3);
    const bool four = layout.packing == Packing::Rle4;
    const auto nibble = [four](std::uint8_t v, std::size_t i) { return four ? (i % 2 ? v & 15u : v >> 4u) : v; };
    RunPainter paint(file, layout, out);
    const std::size_t end = file.size();
    std::size_t at = layout.pixelsAt;
    while (!paint.pastTheEnd()) {
        if (at + 2 > end)
            return false;
        const std::uint8_t count = file[at];
        const std::uint8_t value = file[at + 1];
        at += 2;
        if (count > 0) {
            for (std::size_t i = 0; i < count; ++i)
                paint.put(nibble(value, i));
        } else if (value == 0) {
            paint.endRow();
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (at + 2 > end)
                return false;
            paint.move(file[at], file[at + 1]);
            at += 2;
        } else {
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            for (std::size_t i = 0; i < value; ++i) {
                const std::size_t byte = at + (four ? i / 2 : i);
                if (byte >= end)
                    return false;
                paint.put(four ? nibble(file[byte], i) : file[byte]);
            }
            at += bytes + bytes % 2;
        }
    }
    return true;
}

// The longest header read before the rest (a Windows header's known fields and the masks).
constexpr std::size_t HeaderBytes = 70;

// The file length that holds the colour table and the rows a header declares, whichever
// ends later (the rows may lie before the table); for run-length codes, as many as are read.
std::uint64_t extentOf(const Layout &layout)
{
    if (layout.width <= 0 || layout.height <= 0 || layout.bits <= 0 || layout.bits > 32)
        return 0;
    const std::uint64_t stride = ((static_cast<std::uint64_t>(layout.width) * layout.bits + 31) / 32) * 4;
    const std::uint64_t rows =
        layout.packing == Packing::Rows ? stride * static_cast<std::uint64_t>(layout.height) : rleBytesAtMost(layout);
    const std::uint64_t tableEnd = layout.tableAt + (layout.bits <= 8 ? layout.colours * layout.entrySize : 0);
    return std::max(layout.pixelsAt + rows, tableEnd);
}

// Reads the rest of a file the decode needs (up to the extent its header gives, no more than
// the file holds) after the header already in file; 0 or the errno.
int readRest(const PictureInput &input, const Layout &layout, std::vector<std::uint8_t> &file)
{
    FileInfo info;
    const std::uint64_t fileSize = openFileInfo(input.fd(), info) == 0 ? info.size : 0;
    if (const std::uint64_t wanted = std::min(extentOf(layout), fileSize); wanted > file.size()) {
        const std::size_t got = file.size();
        file.resize(wanted);
        const std::int64_t rest = input.read(got, file.data() + got, file.size() - got);
        if (rest < 0)
            return errno;
        file.resize(got + static_cast<std::size_t>(rest));
    }
    return 0;
}

} // namespace

DecodeResult decodeBitmap(std::span<const std::uint8_t> file, DecodedPicture &out)
{
    out = {};
    Layout layout;
    if (!readHeader(file, layout) || !fitsFile(file, layout))
        return {DecodeOutcome::Unsupported};
    if (layout.packing == Packing::Rle8 || layout.packing == Packing::Rle4)
        file = file.first(std::min<std::uint64_t>(file.size(), extentOf(layout)));
    const int channels = layout.channels();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(layout.width * layout.height) * channels);
    DecodeResult result;
    if (layout.packing == Packing::Rows) {
        if (!decodeRows(file, layout, pixels.data(), result.incomplete))
            return {DecodeOutcome::Damaged, 0, "the file ends before its pixels"};
    } else {
        result.incomplete = !decodeRuns(file, layout, pixels.data());
    }
    out.width = static_cast<int>(layout.width);
    out.height = static_cast<int>(layout.height);
    out.layout = channels == 4 ? PixelLayout::Rgba : PixelLayout::Rgb;
    out.pixels = std::move(pixels);
    out.fullSize = {out.width, out.height};
    return result;
}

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
    if (!readHeader(bytes, layout) || layout.width <= 0 || layout.height <= 0)
        return {DecodeOutcome::Unsupported};
    if (layout.width * layout.height > request.maxPixels)
        return {DecodeOutcome::TooLarge};
    if (request.beforeDecoding)
        request.beforeDecoding(static_cast<std::int64_t>(extentOf(layout)) +
                               layout.channels() * layout.width * layout.height);
    if (input.isFile()) {
        if (const int error = readRest(input, layout, file); error != 0)
            return {DecodeOutcome::ReadFailed, error};
        bytes = file;
    }
    return decodeBitmap(bytes, out);
}

bool decodeBmp(std::span<const std::uint8_t> file, int &width, int &height,
               std::vector<std::uint8_t> &rgb)
{
    DecodedPicture picture;
    const DecodeResult result = decodeBitmap(file, picture);
    if (!result.decoded() || result.incomplete)
        return false;
    if (picture.layout == PixelLayout::Rgba) {
        std::size_t to = 0;
        for (std::size_t i = 0; i < picture.pixels.size(); i += 4, to += 3)
            std::copy_n(&picture.pixels[i], 3, &picture.pixels[to]);
        picture.pixels.resize(to);
    }
    width = picture.width;
    height = picture.height;
    rgb = std::move(picture.pixels);
    return true;
}

} // namespace pictavo
