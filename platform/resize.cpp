/*
 * Scales packed 8-bit RGB in two separable passes, first across each source row and then down the
 * columns. The weights for both axes are worked out before a pixel is touched, so the two filters
 * differ only in their tap tables and share the same loops. Source rows are filtered across on
 * demand, as the target rows reach them, and wait as floats in a ring buffer. Rounding to bytes
 * happens once, after the second pass, so the first pass loses no precision to it.
 */
#include "platform/resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace pictavo {

namespace {

// The source pixels and weights (summing to 1) that make one target pixel along an axis.
struct Taps {
    std::vector<int> first;        // per target pixel, the first source pixel
    std::vector<int> count;        // per target pixel, how many follow
    // Targets with fewer than stride taps leave the end of their slot unused, so readers must stop
    // at count.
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

// Weights each source pixel by how much of it the target pixel covers. For 5 to 2 the scale is
// 2.5: target 0 covers 0 to 2.5, giving overlaps 1, 1, 0.5 and weights 0.4, 0.4, 0.2.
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
        // The minus 1 leaves out a pixel that begins exactly where the span ends: for to = 4 the
        // last pixel is 3.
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
    // Shrinking stretches the kernel so that it takes in all the source detail; enlarging keeps it
    // at 3 source pixels each way.
    const double widen = std::max(1.0, scale);
    const double reach = 3.0 * widen;
    t.stride = static_cast<int>(std::ceil(reach)) * 2 + 2;
    t.first.resize(target);
    t.count.resize(target);
    t.weights.assign(static_cast<std::size_t>(target) * t.stride, 0.0f);
    std::vector<double> w(t.stride);
    for (int i = 0; i < target; ++i) {
        // Pixel centres, not corners, are lined up. For 100 to 50, target 10 has centre 20.5 and
        // reach 6, so it takes pixels 15 to 26.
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
        // Taps beyond the image edge were dropped, so dividing by the sum keeps the brightness
        // there.
        for (int k = 0; k < t.count[i]; ++k)
            t.weights[static_cast<std::size_t>(i) * t.stride + k] = static_cast<float>(w[k] / sum);
    }
    return t;
}

Taps tapsFor(ResizeFilter filter, int source, int target)
{
    return filter == ResizeFilter::Area ? areaTaps(source, target) : lanczosTaps(source, target);
}

std::uint8_t toByte(float v)
{
    // Lanczos has negative weights, so sums can leave 0 to 255; the clamp must come before the
    // cast, which truncates and thus rounds after adding 0.5.
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

} // namespace

// All sizes must be positive. out is resized before rgb is read, so rgb must not view out's
// storage.
void resizeRgb(std::span<const std::uint8_t> rgb, int width, int height, int targetWidth,
               int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out)
{
    const Taps across = tapsFor(filter, width, targetWidth);
    const Taps down = tapsFor(filter, height, targetHeight);
    const std::size_t rowFloats = static_cast<std::size_t>(targetWidth) * 3;

    // Rows filtered across, kept in a ring as long as a target row may need them.
    int window = 1;
    for (int y = 0; y < targetHeight; ++y)
        window = std::max(window, down.count[y]);
    std::vector<float> ring(rowFloats * window);
    int nextRow = 0;   // the next source row to filter across

    auto filterAcross = [&](int row) {
        const std::uint8_t *src = rgb.data() + static_cast<std::size_t>(row) * width * 3;
        // With a window of 3, row 5 takes slot 2 from row 2. That row is finished with, because
        // first never goes back between target rows and no target needs more than window rows.
        float *dst = ring.data() + static_cast<std::size_t>(row % window) * rowFloats;
        for (int x = 0; x < targetWidth; ++x) {
            const float *w = across.weights.data() + static_cast<std::size_t>(x) * across.stride;
            const std::uint8_t *p = src + static_cast<std::size_t>(across.first[x]) * 3;
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < across.count[x]; ++k, p += 3) {
                r += w[k] * p[0];
                g += w[k] * p[1];
                b += w[k] * p[2];
            }
            dst[x * 3] = r;
            dst[x * 3 + 1] = g;
            dst[x * 3 + 2] = b;
        }
    };

    out.resize(rowFloats * targetHeight);
    std::vector<float> sum(rowFloats);
    for (int y = 0; y < targetHeight; ++y) {
        const int first = down.first[y];
        const int count = down.count[y];
        // Rows already in the ring are not filtered again.
        nextRow = std::max(nextRow, first);
        while (nextRow < first + count)
            filterAcross(nextRow++);
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float *w = down.weights.data() + static_cast<std::size_t>(y) * down.stride;
        for (int k = 0; k < count; ++k) {
            const float *row = ring.data() + static_cast<std::size_t>((first + k) % window) * rowFloats;
            const float wk = w[k];
            for (std::size_t i = 0; i < rowFloats; ++i)
                sum[i] += wk * row[i];
        }
        std::uint8_t *dst = out.data() + static_cast<std::size_t>(y) * rowFloats;
        for (std::size_t i = 0; i < rowFloats; ++i)
            dst[i] = toByte(sum[i]);
    }
}

} // namespace pictavo
