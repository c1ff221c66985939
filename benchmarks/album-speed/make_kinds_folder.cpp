// Makes a folder of pictures of mixed kinds for the whole-album speed benchmark:
// album_kinds_folder FOLDER [COUNT]. A fifth each are JPEG (camera-like, as
// album_speed_folder makes them), PNG (screenshots with a colour profile, some with an
// eXIf orientation), WebP (half of them VP8X with a profile and an EXIF orientation), HEIC
// and AVIF (phone-like: a colour profile and an EXIF item, one in five turned by irot).
// Each kind's files are copies of a few pictures made once by the kind's encoder.

#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

using pictavo::test::KindBytes;
using pictavo::test::KindFixture;

struct Frame {
    int width, height;
};
constexpr Frame Frames[] = {{400, 300}, {300, 400}, {360, 240}, {400, 224}, {320, 320}};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: album_kinds_folder FOLDER [COUNT]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = argc == 3 ? std::atoi(argv[2]) : 10000;
    if (count <= 0) {
        std::fprintf(stderr, "album_kinds_folder: COUNT must be a positive number\n");
        return 2;
    }
    if (::mkdir(folder.c_str(), 0755) != 0) {
        std::perror(folder.c_str());
        return 1;
    }
    try {
        // Per kind, one picture for each frame; the fifth frame's is turned (or, for a
        // WebP, carries no EXIF chunk).
        std::vector<std::vector<KindBytes>> made(5);
        for (std::size_t v = 0; v < std::size(Frames); ++v) {
            const Frame frame = Frames[v];
            const bool turned = v == 2;
            pictavo::test::JpegFixture jpeg;
            jpeg.width = frame.width;
            jpeg.height = frame.height;
            jpeg.orientation = turned ? 6 : 1;
            jpeg.exifPadding = 10 * 1024 + v * 5000;
            made[0].push_back(pictavo::test::makeJpeg(jpeg));
            const KindFixture kind{.width = frame.width, .height = frame.height, .orientation = turned ? 6 : 0,
                                   .profileBytes = 560};
            made[1].push_back(pictavo::test::makePng({.width = frame.width, .height = frame.height,
                                                      .orientation = turned ? 6 : 0, .profileBytes = 3000}));
            made[2].push_back(pictavo::test::makeWebp(v % 2 == 0 ? kind : KindFixture{frame.width, frame.height}));
            made[3].push_back(pictavo::test::makeHeif(kind, false, turned ? 6 : 1));
            made[4].push_back(pictavo::test::makeHeif(kind, true, turned ? 6 : 1));
        }
        constexpr const char *names[] = {"/IMG_%05d.JPG", "/Screenshot_%05d.png", "/IMG_%05d.webp",
                                         "/IMG_%05d.HEIC", "/IMG_%05d.avif"};
        for (int i = 0; i < count; ++i) {
            const int kind = i % 5;
            char name[40];
            std::snprintf(name, sizeof name, names[kind], i + 1);
            pictavo::test::writeBytes(folder + name, made[kind][static_cast<std::size_t>(i / 5) % std::size(Frames)]);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "album_kinds_folder: %s\n", e.what());
        return 1;
    }
    return 0;
}
