// Measures every video of a folder as the album does (the listing with the option Videos,
// then the measuring on the pool, each video by its header) and prints "WIDTH HEIGHT" a
// video, as the limit program prints a picture's: the measuring alone, for run.sh to time
// beside it.
//
//   measure_videos [--threads N] FOLDER

#include "core/Common.h"
#include "core/measuring.h"
#include "imaging/kinds.h"
#include "platform/Error.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    unsigned threads = 0;
    int at = 1;
    if (argc == 4 && std::string(argv[1]) == "--threads") {
        threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        at = 3;
    }
    if (argc != at + 1) {
        std::fprintf(stderr, "usage: measure_videos [--threads N] FOLDER\n");
        return 2;
    }
    const std::string folder = argv[at];
    try {
        pictavo::State s;
        s.main.Page.Videos = true;
        for (const std::string &name : pictavo::listPictures(folder, false, true))
            s.common.PicList.push_back({name, "", 0});
        const auto sizes = pictavo::measurePictures(s, folder, {.threads = threads, .listedPlain = true});
        std::string out;
        for (const pictavo::PictureSize &size : sizes)
            out += std::to_string(size.width) + " " + std::to_string(size.height) + "\n";
        std::fputs(out.c_str(), stdout);
    } catch (const pictavo::Error &e) {
        std::fprintf(stderr, "measure_videos: %s\n", e.what());
        return 1;
    }
    return 0;
}
