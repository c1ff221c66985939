// PNG encoding: the rows filtered here, the filtered rows compressed as one zlib stream by
// libdeflate (a small stream also by zlib, the smaller kept), and the three chunks (IHDR,
// one IDAT, IEND) written here with libdeflate's CRC-32.

#include "imaging/pngencode.h"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Shorts8 = std::int16_t __attribute__((vector_size(16)));
constexpr std::size_t Block = 16;

enum Filter : std::uint8_t { None, Sub, Up, Average, Paeth, FilterCount };

Bytes16 load16(const std::uint8_t *p)
{
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store16(std::uint8_t *p, Bytes16 v)
{
    std::memcpy(p, &v, sizeof v);
}

// The Paeth predictor of eight bytes from their left, upper and upper left neighbours:
// whichever of the three is nearest to left + up - upper left, the left on a tie, then the
// upper one.
Bytes8 paethOf(Bytes8 left, Bytes8 up, Bytes8 upLeft)
{
    const Shorts8 a = __builtin_convertvector(left, Shorts8);
    const Shorts8 b = __builtin_convertvector(up, Shorts8);
    const Shorts8 c = __builtin_convertvector(upLeft, Shorts8);
    const Shorts8 pa0 = b - c;
    const Shorts8 pb0 = a - c;
    const Shorts8 pc0 = pa0 + pb0;
    const Shorts8 pa = pa0 < 0 ? -pa0 : pa0;
    const Shorts8 pb = pb0 < 0 ? -pb0 : pb0;
    const Shorts8 pc = pc0 < 0 ? -pc0 : pc0;
    const Shorts8 chosen = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    return __builtin_convertvector(chosen, Bytes8);
}

// What a filtered row is judged by: each byte read as signed, summed in magnitude, and
// nonZero more for each byte that is not zero. The smaller, the better the row compresses,
// as a rule: by magnitude alone for zlib (libpng's own choice); libdeflate, which takes
// shorter matches than zlib's filtered strategy does, compresses rows of more zeros better
// (32 a byte: on the copies of screenshots, 2x copies 1.2 % smaller than by magnitude alone).
std::uint64_t rowCost(const std::uint8_t *row, std::size_t size, unsigned nonZero)
{
    std::uint64_t sum = 0;
    std::uint64_t zeros = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums = zero;
    __m128i zeroCounts = zero;
    for (; i + Block <= size; i += Block) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
        zeroCounts = _mm_add_epi64(zeroCounts, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, zero), one), zero));
    }
    const auto total = [](__m128i v) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    };
    sum = total(sums);
    zeros = total(zeroCounts);
#endif
    for (; i < size; ++i) {
        sum += row[i] < 128 ? row[i] : 256 - row[i];
        zeros += row[i] == 0;
    }
    return sum + nonZero * (size - zeros);
}

// The rows of a picture filtered for compression, each as its filter's byte and its filtered
// bytes. Each row gets the filter of the least cost (rowCost), the first of None, Sub, Up,
// Average and Paeth on a tie (by magnitude alone, the choice libpng makes by default). The rows
// are copied behind a block of zeros and padded to whole blocks, so that every filter runs
// on blocks of sixteen bytes with the left neighbours at a fixed offset.
class RowFilter {
public:
    RowFilter(std::size_t rowBytes, int bytesPerPixel, unsigned nonZero)
        : rowBytes(rowBytes), bpp(static_cast<std::size_t>(bytesPerPixel)), nonZero(nonZero),
          padded((rowBytes + Block - 1) / Block * Block), rows(2 * (Block + padded), 0)
    {
        for (auto &c : candidates)
            c.resize(padded);
    }

    // Filters row (rowBytes bytes) against the previous one into out (1 + rowBytes bytes).
    void filter(const std::uint8_t *row, std::uint8_t *out)
    {
        std::uint8_t *cur = rows.data() + (current ? Block + padded : 0) + Block;
        const std::uint8_t *prev = rows.data() + (current ? 0 : Block + padded) + Block;
        current = !current;
        std::memcpy(cur, row, rowBytes);
        for (std::size_t i = 0; i < padded; i += Block) {
            const Bytes16 x = load16(cur + i);
            const Bytes16 a = load16(cur + i - bpp);
            const Bytes16 b = load16(prev + i);
            const Bytes16 c = load16(prev + i - bpp);
            store16(candidates[Sub].data() + i, x - a);
            store16(candidates[Up].data() + i, x - b);
            store16(candidates[Average].data() + i, x - ((a & b) + ((a ^ b) >> 1)));
            Bytes8 lo[3];
            Bytes8 hi[3];
            for (int k = 0; k < 3; ++k) {
                const Bytes16 v = k == 0 ? a : k == 1 ? b : c;
                std::memcpy(&lo[k], &v, 8);
                std::memcpy(&hi[k], reinterpret_cast<const std::uint8_t *>(&v) + 8, 8);
            }
            Bytes16 predictor;
            const Bytes8 plo = paethOf(lo[0], lo[1], lo[2]);
            const Bytes8 phi = paethOf(hi[0], hi[1], hi[2]);
            std::memcpy(&predictor, &plo, 8);
            std::memcpy(reinterpret_cast<std::uint8_t *>(&predictor) + 8, &phi, 8);
            store16(candidates[Paeth].data() + i, x - predictor);
        }
        Filter best = None;
        std::uint64_t least = rowCost(cur, rowBytes, nonZero);
        for (const Filter f : {Sub, Up, Average, Paeth}) {
            const std::uint64_t m = rowCost(candidates[f].data(), rowBytes, nonZero);
            if (m < least) {
                least = m;
                best = f;
            }
        }
        out[0] = best;
        std::memcpy(out + 1, best == None ? cur : candidates[best].data(), rowBytes);
    }

private:
    std::size_t rowBytes;
    std::size_t bpp;
    unsigned nonZero;
    std::size_t padded;
    std::vector<std::uint8_t> rows;   // two rows, each behind a block of zeros
    bool current = false;
    std::array<std::vector<std::uint8_t>, FilterCount> candidates;
};

void putBigEndian(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Closes the chunk whose length field starts at chunk and whose data is size bytes: its
// length, and the CRC of its type and data after them.
void closeChunk(std::uint8_t *chunk, std::size_t size)
{
    putBigEndian(chunk, static_cast<std::uint32_t>(size));
    putBigEndian(chunk + 8 + size, libdeflate_crc32(0, chunk + 4, 4 + size));
}

// The signature and IHDR, before IDAT: each chunk is its length, type, data and CRC.
constexpr std::size_t Ihdr = 8;
constexpr std::size_t Idat = Ihdr + 12 + 13;

void writeHeader(std::uint8_t *png, int width, int height, int channels)
{
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::memcpy(png, signature, sizeof signature);
    std::memcpy(png + Ihdr + 4, "IHDR", 4);
    putBigEndian(png + Ihdr + 8, static_cast<std::uint32_t>(width));
    putBigEndian(png + Ihdr + 12, static_cast<std::uint32_t>(height));
    png[Ihdr + 16] = 8;                                          // bits a sample
    png[Ihdr + 17] = channels == 4 ? 6 : channels == 3 ? 2 : 0;  // RGBA, RGB, grey
    // Compression and filter method 0, no interlacing.
    png[Ihdr + 18] = png[Ihdr + 19] = png[Ihdr + 20] = 0;
    closeChunk(png + Ihdr, 13);
}

// A picture's rows: height rows of rowBytes bytes, channels bytes a pixel.
struct Rows {
    const std::uint8_t *pixels;
    int height;
    std::size_t rowBytes;
    int channels;
};

// The rows filtered with that cost of a non-zero byte into filtered, one row after another.
void filterRows(const Rows &rows, unsigned nonZero, std::uint8_t *filtered)
{
    RowFilter filter(rows.rowBytes, rows.channels, nonZero);
    for (int y = 0; y < rows.height; ++y)
        filter.filter(rows.pixels + rows.rowBytes * y, filtered + (rows.rowBytes + 1) * y);
}

// libdeflate's cost of a non-zero byte (rowCost). A stream under SmallStream and at most an
// eighth of its rows is made by zlib too: smooth pictures, which zlib's filtered strategy
// sometimes compresses better and in little time (the rows of the thumbnail of a
// screenshot, which compress to about half, would take zlib 2 ms and gain nothing).
constexpr unsigned DeflateNonZeroCost = 32;
constexpr std::size_t SmallStream = 64 * 1024;

// The rows filtered and compressed as libpng does (by magnitude alone, zlib's filtered
// strategy at PngCopyLevel), into stream in place of its size bytes when that is smaller;
// returns the size of the stream kept. filtered is room for the filtered rows.
std::size_t smallerByZlib(const Rows &rows, std::uint8_t *filtered, std::uint8_t *stream, std::size_t size)
{
    const std::size_t filteredBytes = (rows.rowBytes + 1) * rows.height;
    filterRows(rows, 0, filtered);
    std::vector<std::uint8_t> smaller(size);
    z_stream z{};
    if (deflateInit2(&z, PngCopyLevel, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK)
        return size;
    z.next_in = filtered;
    z.avail_in = static_cast<uInt>(filteredBytes);
    z.next_out = smaller.data();
    z.avail_out = static_cast<uInt>(size);
    const bool ended = deflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out < size;
    const std::size_t made = z.total_out;
    deflateEnd(&z);
    if (!ended)
        return size;
    std::memcpy(stream, smaller.data(), made);
    return made;
}

struct FreeCompressor {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

} // namespace

int encodePng(std::span<const std::uint8_t> pixels, int width, int height, int channels, std::string &out,
              std::string *reason)
{
    out.clear();
    const auto failed = [&](const char *why) {
        if (reason)
            *reason = why;
        return 1;
    };
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4) ||
        pixels.size() != static_cast<std::size_t>(width) * height * channels)
        return failed("the pixels do not fit the size");
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(PngCopyLevel));
    if (!compressor)
        return failed("Out of memory");
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    const std::size_t filteredBytes = (rowBytes + 1) * height;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
    if (bound > 0x7fffffff)
        return failed("the picture is too large for one PNG data chunk");
    // The filtered rows, then room for their stream, left as they come (of the room, only
    // the pages written are ever mapped).
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(filteredBytes + bound);
    std::uint8_t *filtered = scratch.get();
    std::uint8_t *stream = scratch.get() + filteredBytes;
    const Rows rows{pixels.data(), height, rowBytes, channels};
    filterRows(rows, DeflateNonZeroCost, filtered);
    std::size_t compressed = libdeflate_zlib_compress(compressor.get(), filtered, filteredBytes, stream, bound);
    if (compressed == 0)
        return failed("the compressor found no room for the data");
    if (compressed < SmallStream && compressed * 8 <= filteredBytes)
        compressed = smallerByZlib(rows, filtered, stream, compressed);
    const std::size_t data = Idat + 8;
    out.resize(data + compressed + 4 + 12);
    auto *png = reinterpret_cast<std::uint8_t *>(out.data());
    std::memcpy(png + data, stream, compressed);
    writeHeader(png, width, height, channels);
    std::memcpy(png + Idat + 4, "IDAT", 4);
    closeChunk(png + Idat, compressed);
    std::uint8_t *iend = png + data + compressed + 4;
    std::memcpy(iend + 4, "IEND", 4);
    closeChunk(iend, 0);
    return 0;
}

} // namespace pictavo
