// Merging a catalogue of 10,000 records into a list of 10,000 pictures: the pure merge, and
// LoadDescriptions from a catalogue file.

#include "core/Common.h"
#include "platform/files.h"
#include "bench_folder.h"
#include "platform/folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using pictavo::TPicRec;

// Both builders use this count, so each picture has exactly one record and each record one
// picture.
constexpr int Pictures = 10000;

// Camera-style names; the records carry them upper-cased and in reverse order, so every
// match needs the folding and none is found by position.
std::vector<TPicRec> pictureList()
{
    std::vector<TPicRec> list;
    list.reserve(Pictures);
    for (int k = 0; k < Pictures; ++k)
        list.push_back(TPicRec{"img_" + std::to_string(100000 + k) + ".jpg", std::string(), 0});
    return list;
}

// Counts down, so the first record is IMG_109999.JPG while the first picture in the list is
// img_100000.jpg, whose record comes last.
std::vector<TPicRec> catalogRecords()
{
    std::vector<TPicRec> records;
    records.reserve(Pictures);
    for (int k = Pictures - 1; k >= 0; --k)
        records.push_back(TPicRec{"IMG_" + std::to_string(100000 + k) + ".JPG",
                                  "A description of picture " + std::to_string(k) + " with some words", 0});
    return records;
}

void mergeCatalog(benchmark::State &state)
{
    const std::vector<TPicRec> records = catalogRecords();
    const std::vector<TPicRec> fresh = pictureList();
    for (auto _ : state) {
        // The merge fills the list in place, so each iteration needs a copy without descriptions.
        // The copying is kept out of the measured time.
        state.PauseTiming();
        std::vector<TPicRec> list = fresh;
        state.ResumeTiming();
        pictavo::mergeDescriptions(list, records);
        benchmark::DoNotOptimize(list.data());
        // The first picture's record is the last of the 10,000, so a description here shows that
        // the merge got as far as the end of the records.
        if (list.front().Description.empty())
            state.SkipWithError("nothing merged");
    }
}
BENCHMARK(mergeCatalog)->Unit(benchmark::kMillisecond);

// Writes the catalogue once and then times only the loading of it into a list whose descriptions
// are empty again at each iteration.
void loadDescriptions(benchmark::State &state)
{
    const pictavo::bench::BenchFolder temp;
    const std::string folder = temp.path().string();
    pictavo::State s;
    // Has to come before the catalogue is written, since CatalogPath is taken from this state.
    pictavo::SetPicDirPaths(s, folder);
    if (pictavo::replaceFile(s.common.CatalogPath, pictavo::encodeCatalog(catalogRecords())) != 0) {
        state.SkipWithError("cannot write the catalogue");
        // An early return is enough here: temp removes the folder in its destructor and nothing
        // else has to be restored.
        return;
    }
    const std::vector<TPicRec> fresh = pictureList();
    for (auto _ : state) {
        state.PauseTiming();
        s.common.PicList = fresh;
        state.ResumeTiming();
        pictavo::LoadDescriptions(s);
        benchmark::DoNotOptimize(s.common.PicList.data());
        // Here the last picture is checked, img_109999.jpg, whose record is the first one encoded.
        if (s.common.PicList.back().Description.empty())
            state.SkipWithError("nothing merged");
    }
}
BENCHMARK(loadDescriptions)->Unit(benchmark::kMillisecond);

} // namespace
