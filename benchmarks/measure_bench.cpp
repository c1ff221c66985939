// Measuring camera-like JPEG pictures (a 20 KB EXIF block, one in five turned by its
// orientation), against the least a measurement can cost: opening the file, reading up to
// the frame header with the same small reads and skips, and closing it.

#include "core/Common.h"
#include "bench_folder.h"
#include "support/jpeg_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int PictureCount = 1000;

// A folder of pictures that lives as long as the program.
class PictureFolder {
public:
    PictureFolder()
    {
        for (int k = 0; k < PictureCount; ++k) {
            pictavo::test::JpegFixture f;
            f.width = 320;
            f.height = 240;
            f.orientation = k % 5 == 0 ? 6 : 1;
            f.bigEndian = k % 2 == 0;
            f.exifPadding = 20000;
            f.quality = 90;
            names.push_back("IMG_" + std::to_string(10000 + k) + ".JPG");
            paths.push_back((root / names.back()).string());
            pictavo::test::writeJpeg(paths.back(), f);
        }
    }
    pictavo::bench::BenchFolder folder;
    const std::filesystem::path &root = folder.path();
    std::vector<std::string> names;
    std::vector<std::string> paths;
};

const PictureFolder &pictures()
{
    static const PictureFolder folder;
    return folder;
}

void measureJpegFiles(benchmark::State &state)
{
    const PictureFolder &folder = pictures();
    std::int64_t turned = 0;
    for (auto _ : state) {
        turned = 0;
        for (std::size_t k = 0; k < folder.paths.size(); ++k) {
            const pictavo::PictureSize size = pictavo::measureResolvedFile(folder.names[k], folder.paths[k]);
            turned += size.width < size.height;
        }
        benchmark::DoNotOptimize(turned);
    }
    state.counters["turned"] = static_cast<double>(turned);
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(state.iterations()) * PictureCount,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(measureJpegFiles)->Unit(benchmark::kMillisecond);

// Open, read 4 KiB chunks, walk the marker segments (skipping a segment's rest with lseek)
// up to the frame header, close.
std::int32_t frameWidthOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::uint8_t buffer[4096];
    std::size_t size = 0;
    std::size_t at = 2; // after SOI
    std::int32_t width = -1;
    off_t bufferStart = 0;
    for (;;) {
        if (at + 9 > size) {
            // Refill from the segment's position.
            bufferStart += static_cast<off_t>(at);
            if (::lseek(fd, bufferStart, SEEK_SET) < 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 9)
                break;
            size = static_cast<std::size_t>(n);
            at = 0;
        }
        const std::uint8_t marker = buffer[at + 1];
        const std::size_t length = (static_cast<std::size_t>(buffer[at + 2]) << 8) | buffer[at + 3];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            width = (buffer[at + 7] << 8) | buffer[at + 8];
            break;
        }
        at += 2 + length;
    }
    ::close(fd);
    return width;
}

void openReadToFrameClose(benchmark::State &state)
{
    const PictureFolder &folder = pictures();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const std::string &path : folder.paths)
            sum += frameWidthOf(path);
        if (sum != 320 * PictureCount)
            state.SkipWithError("frame header not found");
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(state.iterations()) * PictureCount,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(openReadToFrameClose)->Unit(benchmark::kMillisecond);

} // namespace
