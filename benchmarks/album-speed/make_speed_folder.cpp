// Makes a folder of camera-like JPEG pictures for the whole-album speed benchmark:
// album_speed_folder [--taken] FOLDER [COUNT [OTHERS]]. Each picture is small but carries an
// EXIF block of 10 to 40 KB, as a camera's embedded thumbnail does; about one in five is
// stored sideways with orientation 6. With --taken, each block also records when the
// picture was taken, as a camera does (DateTime, and DateTimeOriginal with its subseconds
// and offset), in an order other than the names'. OTHERS empty files that are not pictures
// (raw files, side-car notes) are added between them, for a folder the listing has to sift.

#include "support/jpeg_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {

// The EXIF text of the time seconds after 2024-05-01 00:00:00.
std::string exifTime(long seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "2024:05:%02ld %02ld:%02ld:%02ld", 1 + seconds / 86400 % 28, seconds / 3600 % 24,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const bool taken = argc > 1 && std::string_view(argv[1]) == "--taken";
    if (taken) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: album_speed_folder [--taken] FOLDER [COUNT [OTHERS]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = argc >= 3 ? std::atoi(argv[2]) : 10000;
    const int others = argc == 4 ? std::atoi(argv[3]) : 0;
    if (count <= 0 || others < 0) {
        std::fprintf(stderr, "album_speed_folder: COUNT must be a positive number, OTHERS not negative\n");
        return 2;
    }
    if (::mkdir(folder.c_str(), 0755) != 0) {
        std::perror(folder.c_str());
        return 1;
    }
    // Frames of the usual aspects: 4:3 either way, 3:2, 16:9 and square.
    struct Frame {
        int width, height;
    };
    constexpr Frame frames[] = {{400, 300}, {300, 400}, {360, 240}, {400, 225}, {320, 320}};
    try {
        for (int i = 0; i < count; ++i) {
            const Frame frame = frames[static_cast<unsigned>(i * 7) % std::size(frames)];
            pictavo::test::JpegFixture f;
            f.width = frame.width;
            f.height = frame.height;
            f.orientation = i % 5 == 2 ? 6 : 1;
            f.bigEndian = i % 3 == 0;
            f.exifPadding = 10 * 1024 + static_cast<std::size_t>(i) * 7919 % (30 * 1024);
            if (taken) {
                // A minute apart, shuffled against the names.
                const long minute = static_cast<long>(i) * 7919 % count;
                f.dateTime = exifTime(minute * 60 + 30);
                f.original = exifTime(minute * 60);
                f.subSeconds = std::to_string(i % 100);
                f.offset = "+02:00";
            }
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%05d.JPG", i + 1);
            pictavo::test::writeJpeg(folder + name, f);
        }
        constexpr const char *otherNames[] = {"/IMG_%06d.CR2", "/IMG_%06d.xmp", "/notes-%06d.txt"};
        for (int i = 0; i < others; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, otherNames[i % std::size(otherNames)], i + 1);
            std::FILE *file = std::fopen((folder + name).c_str(), "wb");
            if (!file || std::fclose(file) != 0) {
                std::perror(name + 1);
                return 1;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "album_speed_folder: %s\n", e.what());
        return 1;
    }
    return 0;
}
