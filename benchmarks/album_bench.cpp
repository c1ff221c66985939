// The album generator over large folders: building the fragments and the page in memory,
// and the whole creation command over a folder of small JPEG pictures. Each runs at two
// sizes, so the fitted complexity shows that the work grows linearly with the pictures.

#include "album/Album.h"
#include "core/Common.h"
#include "core/VInfoF.h"
#include "bench_folder.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "support/jpeg_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using pictavo::LineList;
using pictavo::TPicRec;

// Numbers start at 100000, so they stay six digits wide up to 900,000 pictures and the names keep
// one length whatever the count.
std::vector<TPicRec> pictureList(int count)
{
    std::vector<TPicRec> list;
    // One reservation up front means the list never has to move its records while it fills.
    list.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        list.push_back(TPicRec{"IMG " + std::to_string(100000 + k) + ".JPG",
                               "A description of picture " + std::to_string(k) + " with some words", 0});
    return list;
}

void buildPage(benchmark::State &state)
{
    const std::vector<TPicRec> list = pictureList(static_cast<int>(state.range(0)));
    pictavo::VInfoFState v;
    v.MajorVersion = "3";
    v.MinorVersion = "0";
    // The list, the version and the template are made once before the loop, so their cost is not
    // in the timing.
    const LineList templ = pictavo::defaultTemplate("Title", v);
    for (auto _ : state) {
        const std::string thumbs = pictavo::thumbnailFragment(list, true);
        // Sizes are made up from the index, so no picture file is needed: widths run from 800 to
        // 1499 and start over, index 699 giving 1499 and index 700 giving 800 again.
        const std::string pics = pictavo::pictureFragment(list, true, [](std::size_t index, const std::string &) {
            return pictavo::PictureSize{static_cast<std::int32_t>(800 + index % 700), 600};
        });
        const std::string footer = pictavo::footerFragment(v, "d", "t");
        pictavo::TextFragment thumbFragment(thumbs), pictureFragment(pics), footerFragment(footer);
        pictavo::StringSink page;
        // Fragments go by position in this list, and the null leaves the third place without one.
        pictavo::assemblePage(templ, {&thumbFragment, &pictureFragment, nullptr, &footerFragment}, page);
        benchmark::DoNotOptimize(page.text.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(buildPage)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Stands in for the user: every message is dropped, so a refusal shows only in the result of
// CreateAlbum, and the listing is a fixed one taken before the timing.
class Ui : public pictavo::AlbumUi {
public:
    explicit Ui(std::vector<std::string> names) : names(std::move(names)) {}
    void information(const std::string &) override {}
    void plainMessage(const std::string &) override {}
    void errorBox(const std::string &) override {}
    std::vector<std::string> listedNames() override { return names; }

private:
    std::vector<std::string> names;
};

// The "&Create Album" command over a folder of count pictures, each of them measured.
void createAlbum(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const pictavo::bench::BenchFolder temp;
    const std::filesystem::path &folder = temp.path();
    // Kept for the end of the run, because the working directory is process-wide and later
    // benchmarks share it.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const std::vector<std::uint8_t> landscape = pictavo::test::makeJpeg({.width = 64, .height = 48});
    const std::vector<std::uint8_t> portrait = pictavo::test::makeJpeg({.width = 48, .height = 64});
    for (int k = 0; k < count; ++k) {
        // Both pictures are encoded once and their bytes reused; every third file is a portrait,
        // so 1000 files hold 334 of them.
        const auto &bytes = k % 3 == 0 ? portrait : landscape;
        std::FILE *f = std::fopen(("IMG_" + std::to_string(100000 + k) + ".JPG").c_str(), "wb");
        if (f == nullptr) {
            // After this the timed loop makes no pass, while the code below still restores the
            // working directory.
            state.SkipWithError("cannot write the pictures");
            break;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    pictavo::State s;
    pictavo::SetPicDirPaths(s, folder.string());
    pictavo::GetVersionInfo(s);
    s.main.Page = {"Title", "index.html", true};
    // The folder is listed only now, when the pictures have been written.
    Ui ui(pictavo::listPictures(folder.string()));
    for (auto _ : state) {
        if (!pictavo::CreateAlbum(s, ui))
            state.SkipWithError("refused");
    }
    state.SetComplexityN(count);

    // Must come before temp is destroyed: its destructor removes the folder, and a process left
    // inside a removed folder could not read its current path at the next run.
    std::filesystem::current_path(previous);
}
BENCHMARK(createAlbum)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace
