// Resizing to an exact size with a separable filter: a whole picture (RGB, grey, RGBA with
// straight alpha), or its rows as a decoder gives them (RowResizer), with the same weights.

#include "imaging/resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo {

namespace {

// The source pixels and weights (summing to 1) that make one target pixel along an axis.
struct Taps {
    std::vector<int> first;        // per target pixel, the first source pixel
    std::vector<int> count;        // per target pixel, how many follow
    std::vector<float> weights;    // per target pixel, count weights, at offset index * stride
    int stride = 0;
};

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x)
{
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

Taps areaTaps(int source, int target)
{
    Taps t;
    const double scale = static_cast<double>(source) / target;
    t.stride = static_cast<int>(std::ceil(scale)) + 2;
    t.first.resize(target);
    t.count.resize(target);
    t.weights.assign(static_cast<std::size_t>(target) * t.stride, 0.0f);
    for (int i = 0; i < target; ++i) {
        const double from = i * scale;
        const double to = std::min<double>(source, (i + 1) * scale);
        const int first = std::min(source - 1, static_cast<int>(std::floor(from)));
        const int last = std::max(first, std::min(source - 1, static_cast<int>(std::ceil(to)) - 1));
        t.first[i] = first;
        t.count[i] = last - first + 1;
        double sum = 0.0;
        for (int j = first; j <= last; ++j) {
            const double w = std::max(0.0, std::min<double>(j + 1, to) - std::max<double>(j, from));
            t.weights[static_cast<std::size_t>(i) * t.stride + (j - first)] = static_cast<float>(w);
            sum += w;
        }
        for (int k = 0; k < t.count[i]; ++k)
            t.weights[static_cast<std::size_t>(i) * t.stride + k] /= static_cast<float>(sum > 0 ? sum : 1);
    }
    return t;
}

Taps lanczosTaps(int source, int target)
{
    Taps t;
    const double scale = static_cast<double>(source) / target;
    const double widen = std::max(1.0, scale);
    const double reach = 3.0 * widen;
    t.stride = static_cast<int>(std::ceil(reach)) * 2 + 2;
    t.first.resize(target);
    t.count.resize(target);
    t.weights.assign(static_cast<std::size_t>(target) * t.stride, 0.0f);
    std::vector<double> w(t.stride);
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int first = std::max(0, static_cast<int>(std::ceil(centre - reach)));
        const int last = std::min(source - 1, static_cast<int>(std::floor(centre + reach)));
        double sum = 0.0;
        int n = 0;
        for (int j = first; j <= last && n < t.stride; ++j, ++n) {
            w[n] = lanczos3((j - centre) / widen);
            sum += w[n];
        }
        t.first[i] = first;
        t.count[i] = std::max(n, 1);
        if (n == 0) {
            t.first[i] = std::clamp(static_cast<int>(std::lround(centre)), 0, source - 1);
            w[0] = sum = 1.0;
        }
        for (int k = 0; k < t.count[i]; ++k)
            t.weights[static_cast<std::size_t>(i) * t.stride + k] = static_cast<float>(w[k] / sum);
    }
    return t;
}

Taps tapsFor(ResizeFilter filter, int source, int target)
{
    return filter == ResizeFilter::Area ? areaTaps(source, target) : lanczosTaps(source, target);
}

// The rows being filtered are floats, one a channel, each row padded to whole blocks. A
// tap reads a pixel of three or four channels as four lanes (for three, the fourth is the
// next pixel's first channel, or padding, and is never kept), so one multiply-add does the
// tap for the whole pixel; the pass down works on blocks of sixteen floats.
using Pixel = float __attribute__((vector_size(16)));
constexpr std::size_t BlockFloats = 16;

// Sixteen bytes as floats, and sixteen floats rounded and clamped to bytes.
#if defined(__SSE2__)
void bytesToFloats(const std::uint8_t *src, float *dst)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i lo = _mm_unpacklo_epi8(b, zero);
    const __m128i hi = _mm_unpackhi_epi8(b, zero);
    _mm_storeu_ps(dst, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
    _mm_storeu_ps(dst + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
    _mm_storeu_ps(dst + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
    _mm_storeu_ps(dst + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
}

// Truncating after adding a half rounds; the saturating packs clamp to 0..255.
void floatsToBytes(const float *src, std::uint8_t *dst)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(src), half));
    const __m128i b = _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(src + 4), half));
    const __m128i c = _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(src + 8), half));
    const __m128i d = _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(src + 12), half));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
                     _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
}
#else
void bytesToFloats(const std::uint8_t *src, float *dst)
{
    for (std::size_t i = 0; i < BlockFloats; ++i)
        dst[i] = src[i];
}

void floatsToBytes(const float *src, std::uint8_t *dst)
{
    for (std::size_t i = 0; i < BlockFloats; ++i)
        dst[i] = static_cast<std::uint8_t>(std::clamp(src[i] + 0.5f, 0.0f, 255.0f));
}
#endif

std::size_t paddedRow(std::size_t floats)
{
    return (floats + 1 + BlockFloats - 1) / BlockFloats * BlockFloats;
}

// A row of bytes as floats, into a padded row.
void toFloats(const std::uint8_t *src, std::size_t count, float *dst)
{
    std::size_t i = 0;
    for (; i + BlockFloats <= count; i += BlockFloats)
        bytesToFloats(src + i, dst + i);
    for (; i < count; ++i)
        dst[i] = src[i];
}

// Each weight in all four lanes, so that a tap is one multiply with no shuffle.
std::vector<Pixel> weightsInEveryLane(const Taps &taps)
{
    std::vector<Pixel> weights(taps.weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = Pixel{} + taps.weights[i];
    return weights;
}

// One target pixel from a source row of pixels of C channels (3 or 4). Two sums, for the
// even and the odd taps, so that each add need not wait for the one before.
template <int C>
Pixel filterPixel(const float *src, const Taps &taps, const std::vector<Pixel> &weights, int x)
{
    const Pixel *w = weights.data() + static_cast<std::size_t>(x) * taps.stride;
    const float *p = src + static_cast<std::size_t>(taps.first[x]) * C;
    const int count = taps.count[x];
    Pixel even = {0, 0, 0, 0};
    Pixel odd = {0, 0, 0, 0};
    int k = 0;
    for (; k + 1 < count; k += 2, p += 2 * C) {
        Pixel a;
        Pixel b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + C, sizeof b);
        even += w[k] * a;
        odd += w[k + 1] * b;
    }
    if (k < count) {
        Pixel a;
        std::memcpy(&a, p, sizeof a);
        even += w[k] * a;
    }
    return even + odd;
}

// Two target pixels of as many taps each, the same sums in the same order as filterPixel
// makes them, side by side: the adds of one pixel need not wait for each other.
template <int C>
void filterTwoPixels(const float *src, const Taps &taps, const std::vector<Pixel> &weights, int x, Pixel *sums)
{
    const Pixel *w = weights.data() + static_cast<std::size_t>(x) * taps.stride;
    const Pixel *v = w + taps.stride;
    const float *p = src + static_cast<std::size_t>(taps.first[x]) * C;
    const float *q = src + static_cast<std::size_t>(taps.first[x + 1]) * C;
    const int count = taps.count[x];
    Pixel evenP = {0, 0, 0, 0};
    Pixel oddP = evenP;
    Pixel evenQ = evenP;
    Pixel oddQ = evenP;
    int k = 0;
    for (; k + 1 < count; k += 2, p += 2 * C, q += 2 * C) {
        Pixel a;
        Pixel b;
        Pixel c;
        Pixel d;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + C, sizeof b);
        std::memcpy(&c, q, sizeof c);
        std::memcpy(&d, q + C, sizeof d);
        evenP += w[k] * a;
        oddP += w[k + 1] * b;
        evenQ += v[k] * c;
        oddQ += v[k + 1] * d;
    }
    if (k < count) {
        Pixel a;
        Pixel c;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&c, q, sizeof c);
        evenP += w[k] * a;
        evenQ += v[k] * c;
    }
    sums[0] = evenP + oddP;
    sums[1] = evenQ + oddQ;
}

// One target row from a source row of pixels of C channels (3 or 4), two pixels at a time
// where they have as many taps. The pixels are written left to right, each (of three
// channels) over the previous one's fourth lane.
template <int C>
void filterRow(const float *src, const Taps &taps, const std::vector<Pixel> &weights,
               int targetWidth, float *dst)
{
    int x = 0;
    while (x < targetWidth) {
        if (x + 2 <= targetWidth && taps.count[x] == taps.count[x + 1]) {
            Pixel sums[2];
            filterTwoPixels<C>(src, taps, weights, x, sums);
            for (int i = 0; i < 2; ++i, ++x)
                std::memcpy(dst + static_cast<std::size_t>(x) * C, &sums[i], sizeof sums[i]);
        } else {
            const Pixel sum = filterPixel<C>(src, taps, weights, x);
            std::memcpy(dst + static_cast<std::size_t>(x) * C, &sum, sizeof sum);
            ++x;
        }
    }
}

// The same for one channel: the lanes hold four taps.
template <>
void filterRow<1>(const float *src, const Taps &taps, const std::vector<Pixel> &, int targetWidth, float *dst)
{
    for (int x = 0; x < targetWidth; ++x) {
        const float *w = taps.weights.data() + static_cast<std::size_t>(x) * taps.stride;
        const float *p = src + taps.first[x];
        const int count = taps.count[x];
        Pixel sums = {0, 0, 0, 0};
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            Pixel a;
            Pixel b;
            std::memcpy(&a, p + k, sizeof a);
            std::memcpy(&b, w + k, sizeof b);
            sums += a * b;
        }
        float sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        for (; k < count; ++k)
            sum += w[k] * p[k];
        dst[x] = sum;
    }
}

// The most source rows a target row is made from: how many rows filtered across are kept.
int mostTaps(const Taps &taps)
{
    int most = 1;
    for (const int count : taps.count)
        most = std::max(most, count);
    return most;
}

// Each of four RGBA pixels of sums, of colours weighted by their alpha, divided by its
// alpha again; those whose alpha rounds to none become transparent black.
void unpremultiply(Pixel *pixels)
{
    const Pixel alphas = {pixels[0][3], pixels[1][3], pixels[2][3], pixels[3][3]};
    const Pixel zero = {0, 0, 0, 0};
    const Pixel scales = alphas >= 0.5f ? 255.0f / alphas : zero;
    for (int p = 0; p < 4; ++p)
        pixels[p] *= Pixel{scales[p], scales[p], scales[p], 1.0f};
}

// Pixels of RGBA floats, each colour weighted by its alpha (0 to 1).
void premultiply(float *row, std::size_t floats)
{
    for (std::size_t p = 0; p + 4 <= floats; p += 4) {
        Pixel v;
        std::memcpy(&v, row + p, sizeof v);
        const float alpha = v[3] * (1.0f / 255.0f);
        v *= Pixel{alpha, alpha, alpha, 1.0f};
        std::memcpy(row + p, &v, sizeof v);
    }
}

// A row of RGBA bytes as floats, each colour weighted by its alpha, a block at a time while
// the block is in registers' reach.
void toPremultipliedFloats(const std::uint8_t *src, std::size_t count, float *dst)
{
    std::size_t i = 0;
    for (; i + BlockFloats <= count; i += BlockFloats) {
        bytesToFloats(src + i, dst + i);
        premultiply(dst + i, BlockFloats);
    }
    for (; i < count; ++i)
        dst[i] = src[i];
    premultiply(dst + count / BlockFloats * BlockFloats, count % BlockFloats);
}

// One target row from count rows filtered across, each block of sixteen floats summed down
// its column in registers, then rounded and clamped to bytes (RGBA blocks of premultiplied
// colours divided by their alpha first).
template <bool Premultiplied>
void filterDown(const float *const *rows, const float *w, int count, std::size_t rowFloats, std::uint8_t *dst)
{
    for (std::size_t i = 0; i < rowFloats; i += BlockFloats) {
        Pixel a = {0, 0, 0, 0};
        Pixel b = a;
        Pixel c = a;
        Pixel d = a;
        for (int k = 0; k < count; ++k) {
            const float *r = rows[k] + i;
            Pixel ra;
            Pixel rb;
            Pixel rc;
            Pixel rd;
            std::memcpy(&ra, r, sizeof ra);
            std::memcpy(&rb, r + 4, sizeof rb);
            std::memcpy(&rc, r + 8, sizeof rc);
            std::memcpy(&rd, r + 12, sizeof rd);
            a += w[k] * ra;
            b += w[k] * rb;
            c += w[k] * rc;
            d += w[k] * rd;
        }
        Pixel block[4] = {a, b, c, d};
        if constexpr (Premultiplied)
            unpremultiply(block);
        float sums[BlockFloats];
        std::memcpy(sums, block, sizeof sums);
        std::uint8_t bytes[BlockFloats];
        floatsToBytes(sums, bytes);
        if (i + BlockFloats <= rowFloats)
            std::memcpy(dst + i, bytes, BlockFloats);
        else
            std::memcpy(dst + i, bytes, rowFloats - i);
    }
}

} // namespace

void resizeRgb(std::span<const std::uint8_t> rgb, int width, int height, int targetWidth,
               int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out)
{
    resizePixels(rgb, width, height, 3, targetWidth, targetHeight, filter, out);
}

// Each source row is filtered across into a ring, kept as long as a target row may need it;
// a target row is filtered down as soon as its last source row is in.
struct RowResizer::State {
    std::vector<std::uint8_t> &out;
    bool premultiplied;
    int channels;
    int targetWidth;
    Taps across;
    Taps down;
    std::vector<Pixel> acrossWeights;
    std::size_t sourceFloats;
    std::size_t rowFloats;
    std::size_t ringRow;
    int ringRows;
    std::vector<float> ring;
    std::vector<float> source;
    std::vector<const float *> rows;
    int rowsIn = 0;        // source rows pushed so far
    int nextTarget = 0;    // the next target row to make

    State(int width, int height, int channels, int targetWidth, int targetHeight, ResizeFilter filter,
          std::vector<std::uint8_t> &out, bool premultiplied)
        : out(out), premultiplied(premultiplied), channels(channels), targetWidth(targetWidth),
          across(tapsFor(filter, width, targetWidth)), down(tapsFor(filter, height, targetHeight)),
          acrossWeights(channels == 1 ? std::vector<Pixel>() : weightsInEveryLane(across)),
          sourceFloats(static_cast<std::size_t>(width) * channels),
          rowFloats(static_cast<std::size_t>(targetWidth) * channels), ringRow(paddedRow(rowFloats)),
          ringRows(mostTaps(down)), ring(ringRow * ringRows), source(paddedRow(sourceFloats)),
          rows(static_cast<std::size_t>(ringRows))
    {
        out.resize(rowFloats * targetHeight);
    }

    float *ringRowOf(int row) { return ring.data() + static_cast<std::size_t>(row % ringRows) * ringRow; }

    void filterAcross(const std::uint8_t *row)
    {
        if (premultiplied)
            toPremultipliedFloats(row, sourceFloats, source.data());
        else
            toFloats(row, sourceFloats, source.data());
        float *to = ringRowOf(rowsIn++);
        if (channels == 1)
            filterRow<1>(source.data(), across, acrossWeights, targetWidth, to);
        else if (channels == 4)
            filterRow<4>(source.data(), across, acrossWeights, targetWidth, to);
        else
            filterRow<3>(source.data(), across, acrossWeights, targetWidth, to);
    }

    void filterDownReady()
    {
        const int targetHeight = static_cast<int>(down.first.size());
        for (; nextTarget < targetHeight; ++nextTarget) {
            const int first = down.first[nextTarget];
            const int count = down.count[nextTarget];
            if (first + count > rowsIn)
                return;
            for (int k = 0; k < count; ++k)
                rows[k] = ringRowOf(first + k);
            const float *weights = down.weights.data() + static_cast<std::size_t>(nextTarget) * down.stride;
            std::uint8_t *to = out.data() + static_cast<std::size_t>(nextTarget) * rowFloats;
            if (premultiplied)
                filterDown<true>(rows.data(), weights, count, rowFloats, to);
            else
                filterDown<false>(rows.data(), weights, count, rowFloats, to);
        }
    }
};

RowResizer::RowResizer(int width, int height, int channels, int targetWidth, int targetHeight, ResizeFilter filter,
                       std::vector<std::uint8_t> &out, bool straightAlpha)
    : state(std::make_unique<State>(width, height, channels, targetWidth, targetHeight, filter, out, straightAlpha))
{
}

RowResizer::~RowResizer() = default;

void RowResizer::push(const std::uint8_t *row)
{
    state->filterAcross(row);
    state->filterDownReady();
}

std::int64_t RowResizer::bytesAtMost(int width, int height, int channels, int targetWidth, int targetHeight)
{
    // Lanczos's taps, the widest: a reach of three target pixels each side.
    const auto taps = [](int source, int target) {
        const double reduction = std::max(1.0, static_cast<double>(source) / std::max(target, 1));
        return static_cast<std::int64_t>(std::ceil(3.0 * reduction)) * 2 + 2;
    };
    const std::int64_t across = taps(width, targetWidth);
    const std::int64_t down = taps(height, targetHeight);
    const auto padded = [&](int pixels) {
        return static_cast<std::int64_t>(paddedRow(static_cast<std::size_t>(pixels) * channels));
    };
    // The ring of rows and the source row, as floats; each axis's taps (first, count and
    // weights, across also in every lane).
    const std::int64_t rows = 4 * (down * padded(targetWidth) + padded(width));
    const std::int64_t tables = std::int64_t{targetWidth} * (8 + across * (4 + 16)) + std::int64_t{targetHeight} * (8 + down * 4);
    return rows + tables;
}

bool RowResizer::done() const
{
    return state->nextTarget == static_cast<int>(state->down.first.size());
}

void ResizedRows::begin(int width, int height, PixelLayout layout)
{
    resizer.emplace(width, height, channelsOf(layout), size.width, size.height, ResizeFilter::Lanczos3, out);
}

void ResizedRows::row(std::uint8_t *pixels)
{
    if (!resizer->done())
        resizer->push(pixels);
}

namespace {

void resize(std::span<const std::uint8_t> pixels, int width, int height, int channels, int targetWidth,
            int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out, bool straightAlpha)
{
    RowResizer resizer(width, height, channels, targetWidth, targetHeight, filter, out, straightAlpha);
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    for (int y = 0; y < height && !resizer.done(); ++y)
        resizer.push(pixels.data() + static_cast<std::size_t>(y) * row);
}

} // namespace

void resizePixels(std::span<const std::uint8_t> pixels, int width, int height, int channels, int targetWidth,
                  int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out)
{
    resize(pixels, width, height, channels, targetWidth, targetHeight, filter, out, false);
}

void resizeStraightAlpha(std::span<const std::uint8_t> rgba, int width, int height, int targetWidth,
                         int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out)
{
    resize(rgba, width, height, 4, targetWidth, targetHeight, filter, out, true);
}

} // namespace pictavo
