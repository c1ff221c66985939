// Makes a folder of phone-like HEIC photos for the HEIC web copies benchmark:
// web_copies_heic FOLDER [COUNT [WIDTH HEIGHT]]. 12 megapixels (4032 x 3024) by default,
// with noise as a photo's detail; every fourth is stored turned (irot, shown upright
// 3024 x 4032). Two pictures are made by libheif's encoder, the rest are copies of them.

#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: web_copies_heic FOLDER [COUNT [WIDTH HEIGHT]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = argc >= 3 ? std::atoi(argv[2]) : 20;
    const int width = argc == 5 ? std::atoi(argv[3]) : 4032;
    const int height = argc == 5 ? std::atoi(argv[4]) : 3024;
    if (count <= 0 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "web_copies_heic: COUNT, WIDTH and HEIGHT must be positive numbers\n");
        return 2;
    }
    if (::mkdir(folder.c_str(), 0755) != 0) {
        std::perror(folder.c_str());
        return 1;
    }
    try {
        const pictavo::test::KindFixture photo{.width = width, .height = height, .noise = 24};
        pictavo::test::KindFixture turned = photo;
        turned.orientation = 6;
        const pictavo::test::KindBytes made[] = {pictavo::test::makeHeif(photo), pictavo::test::makeHeif(turned)};
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%04d.HEIC", i + 1);
            pictavo::test::writeBytes(folder + name, made[i % 4 == 3 ? 1 : 0]);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "web_copies_heic: %s\n", e.what());
        return 1;
    }
    return 0;
}
