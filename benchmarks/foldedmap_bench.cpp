// Finding names without regard to case: a table made of 10,000 and 100,000 picture names and
// every name looked up once, lower-cased, in the listing order, as measuring and checking an
// album do; and the same through a name index, which also settles names that fold alike.

#include "platform/foldedmap.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> pictureNames(int pictures)
{
    static constexpr const char *Forms[] = {"IMG_%06d.JPG", "img_%06d.jpg", "Photo %06d.jpeg", "scan_%06d.BMP"};
    std::vector<std::string> names;
    char name[64];
    for (int i = 0; i < pictures; ++i) {
        std::snprintf(name, sizeof name, Forms[i % 4], i);
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(), pictavo::listingLess);
    return names;
}

std::vector<std::string> lowered(const std::vector<std::string> &names)
{
    std::vector<std::string> out;
    for (const std::string &name : names)
        out.push_back(pictavo::lowerAscii(name));
    return out;
}

template <int Pictures>
void foldedMapBench(benchmark::State &state)
{
    static const std::vector<std::string> names = pictureNames(Pictures);
    static const std::vector<std::string> queries = lowered(names);
    for (auto _ : state) {
        pictavo::FoldedMap<std::size_t> map(names.size());
        for (std::size_t k = 0; k < names.size(); ++k)
            map.emplace(names[k], k);
        for (const std::string &query : queries)
            benchmark::DoNotOptimize(map.find(query));
    }
}
BENCHMARK_TEMPLATE(foldedMapBench, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(foldedMapBench, 100000)->Unit(benchmark::kMillisecond);

template <int Pictures>
void nameIndexOfNamesBench(benchmark::State &state)
{
    static const std::vector<std::string> names = pictureNames(Pictures);
    static const std::vector<std::string> queries = lowered(names);
    for (auto _ : state) {
        const pictavo::NameIndex index(names);
        for (const std::string &query : queries)
            benchmark::DoNotOptimize(index.resolve(query));
    }
}
BENCHMARK_TEMPLATE(nameIndexOfNamesBench, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(nameIndexOfNamesBench, 100000)->Unit(benchmark::kMillisecond);

} // namespace
