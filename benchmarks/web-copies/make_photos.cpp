// Makes a folder of camera-like JPEG photos for the web copies benchmark:
//   web_copies_photos FOLDER COUNT [WIDTH HEIGHT]
// photo0001.jpg ...: noise, gradients, fine detail and an EXIF block with a GPS position;
// every fifth photo stored sideways (EXIF orientation 6).

#include "support/photo_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    pictavo::test::PhotoFixture f;
    if (argc == 5) {
        f.width = std::atoi(argv[3]);
        f.height = std::atoi(argv[4]);
    }
    for (int i = 1; i <= count; ++i) {
        f.seed = static_cast<unsigned>(i);
        f.orientation = i % 5 == 0 ? 6 : 1;
        char name[32];
        std::snprintf(name, sizeof name, "photo%04d.jpg", i);
        pictavo::test::writePhotoJpeg(folder + "/" + name, f);
    }
    return 0;
}
