// Listing a picture folder: the reading, filtering and sorting that every folder change and
// every album request does, on folders of 10,000 and 100,000 pictures. Also the cost of one
// atomic file replacement, of which an album request makes five.

#include "bench_folder.h"
#include "imaging/kinds.h"
#include "platform/files.h"
#include "platform/folder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// A temporary folder of empty picture files in mixed case and extension, with one other
// file for every ten pictures; removed when the program ends.
class PictureFolder {
public:
    explicit PictureFolder(int pictures)
    {
        static constexpr const char *Forms[] = {"IMG_%06d.JPG", "img_%06d.jpg", "Photo %06d.jpeg", "scan_%06d.BMP"};
        char name[64];
        for (int i = 0; i < pictures; ++i) {
            std::snprintf(name, sizeof name, Forms[i % 4], i);
            touch(name);
            if (i % 10 == 0) {
                std::snprintf(name, sizeof name, "notes_%06d.txt", i);
                touch(name);
            }
        }
    }
    std::string path() const { return root.string(); }

private:
    void touch(const char *name) const
    {
        const int fd = ::open((root / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot make a picture file");
        ::close(fd);
    }

    pictavo::bench::BenchFolder folder;
    const std::filesystem::path &root = folder.path();
};

template <int Pictures>
void listPicturesBench(benchmark::State &state)
{
    static const PictureFolder folder(Pictures);
    std::size_t listed = 0;
    for (auto _ : state) {
        const std::vector<std::string> names = pictavo::listPictures(folder.path());
        listed = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    if (listed != Pictures)
        state.SkipWithError("the listing lost pictures");
    state.counters["pictures"] = static_cast<double>(listed);
}
BENCHMARK_TEMPLATE(listPicturesBench, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(listPicturesBench, 100000)->Unit(benchmark::kMillisecond);

template <int Pictures>
void nameIndexBench(benchmark::State &state)
{
    static const PictureFolder folder(Pictures);
    for (auto _ : state) {
        const pictavo::NameIndex index(folder.path());
        benchmark::DoNotOptimize(index.resolve("img_000001.jpg"));
    }
}
BENCHMARK_TEMPLATE(nameIndexBench, 10000)->Unit(benchmark::kMillisecond);

// The second argument: 0 waits for the disk (the catalogue), 1 does not (the album's files),
// 2 as 1 with bytes the file already holds.
void replaceFileBench(benchmark::State &state)
{
    static const PictureFolder folder(0);
    const std::string target = pictavo::joinPath(folder.path(), "Pics.INC");
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    const pictavo::ReplaceOptions options{.sync = state.range(1) == 0, .skipIfSame = state.range(1) == 2};
    if (pictavo::replaceFile(target, bytes) != 0)
        state.SkipWithError("replacement failed");
    for (auto _ : state) {
        if (pictavo::replaceFile(target, bytes, options) != 0)
            state.SkipWithError("replacement failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(replaceFileBench)->ArgsProduct({{4096, 1 << 20}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

} // namespace
