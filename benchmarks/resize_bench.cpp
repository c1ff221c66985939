// The three reductions the web copies of a 2048 x 1536 photo go through, from its decode at
// 5/8 (1280 x 960): to the 2x copy, from that to the 1x copy, and from that to the thumbnail.

#include "imaging/resize.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using pictavo::ResizeFilter;

std::vector<std::uint8_t> noise(int width, int height)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 12345;
    for (std::uint8_t &byte : rgb) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return rgb;
}

void reduce(benchmark::State &state, int width, int height, int targetWidth, int targetHeight)
{
    const std::vector<std::uint8_t> source = noise(width, height);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        pictavo::resizeRgb(source, width, height, targetWidth, targetHeight, ResizeFilter::Lanczos3, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{targetWidth} * targetHeight);
}

void DecodeTo2x(benchmark::State &state) { reduce(state, 1280, 960, 1067, 800); }
void TwoXTo1x(benchmark::State &state) { reduce(state, 1067, 800, 533, 400); }
void OneXToThumbnail(benchmark::State &state) { reduce(state, 533, 400, 150, 113); }

BENCHMARK(DecodeTo2x)->Unit(benchmark::kMillisecond);
BENCHMARK(TwoXTo1x)->Unit(benchmark::kMillisecond);
BENCHMARK(OneXToThumbnail)->Unit(benchmark::kMillisecond);

} // namespace
