// Makes a folder of camera-like JPEG photos for the web copies benchmark:
//   web_copies_photos FOLDER COUNT [WIDTH HEIGHT [FIRST_SEED]]
// photo0001.jpg ...: noise, gradients, fine detail and an EXIF block with a GPS position;
// every fifth photo stored sideways (EXIF orientation 6). Photo i is made from seed
// FIRST_SEED + i (FIRST_SEED 0 by default), so that makers given other seeds make other photos.

#include "support/photo_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT [WIDTH HEIGHT [FIRST_SEED]]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    const unsigned firstSeed = argc == 6 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 0;
    pictavo::test::PhotoFixture f;
    if (argc >= 5) {
        f.width = std::atoi(argv[3]);
        f.height = std::atoi(argv[4]);
    }
    for (int i = 1; i <= count; ++i) {
        f.seed = firstSeed + static_cast<unsigned>(i);
        f.orientation = i % 5 == 0 ? 6 : 1;
        char name[32];
        std::snprintf(name, sizeof name, "photo%04d.jpg", i);
        pictavo::test::writePhotoJpeg(folder + "/" + name, f);
    }
    return 0;
}
