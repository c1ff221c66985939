// Makes a folder of screenshots with transparency for the web copies benchmark of pictures
// with alpha: web_copies_alpha FOLDER [COUNT [WIDTH HEIGHT [png|avif|webp]]]. 2000 x 1500
// by default: a window on a transparent background, its soft shadow half transparent, with a
// title bar, panels, lines of text-like marks and a photo-like area (slight noise over a
// gradient). Written by libpng, or as lossy AVIF (libheif's AV1 encoder) or lossy WebP (VP8
// with an ALPH chunk); the pictures differ in their marks.

#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> screenshot(int width, int height, unsigned seed)
{
    std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 4, 0);
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const int left = width / 20, top = height / 18, right = width - width / 20, bottom = height - height / 14;
    const int shadow = std::max(4, width / 100);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *q = &p[(static_cast<std::size_t>(y) * width + x) * 4];
            const int dx = std::max({left - x, x - right + 1, 0});
            const int dy = std::max({top - y, y - bottom + 1, 0});
            if (dx > 0 || dy > 0) {
                // The shadow: black, fading out.
                const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
                if (d < shadow)
                    q[3] = static_cast<std::uint8_t>(110 * (1 - d / shadow));
                continue;
            }
            q[3] = 255;
            std::uint8_t r = 246, g = 246, b = 248;
            if (y < top + 36) {
                r = 52, g = 56, b = 70;   // title bar
            } else if (x < left + (right - left) / 5) {
                r = 228, g = 231, b = 236;   // side panel
            } else if (x > (left + right) / 2 && y > (top + bottom) / 2) {
                // A photo in the window.
                const int n = static_cast<int>(next() % 9) - 4;
                r = static_cast<std::uint8_t>(std::clamp(x * 255 / width + n, 0, 255));
                g = static_cast<std::uint8_t>(std::clamp(y * 255 / height + n, 0, 255));
                b = static_cast<std::uint8_t>(std::clamp(120 + n, 0, 255));
            }
            q[0] = r, q[1] = g, q[2] = b;
        }
    // Lines of text-like marks: short dark runs on every 22nd row band of the window.
    for (int y = top + 60; y + 12 < bottom; y += 22)
        for (int x = left + 20; x + 40 < right;) {
            const int run = 6 + static_cast<int>(next() % 60);
            if (next() % 5 != 0)
                for (int yy = y; yy < y + 11; ++yy)
                    for (int xx = x; xx < std::min(x + run, right - 20); ++xx) {
                        std::uint8_t *q = &p[(static_cast<std::size_t>(yy) * width + xx) * 4];
                        q[0] = q[1] = q[2] = 40;
                    }
            x += run + 6;
        }
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3 && argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: web_copies_alpha FOLDER [COUNT [WIDTH HEIGHT [png|avif|webp]]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = argc >= 3 ? std::atoi(argv[2]) : 20;
    const int width = argc >= 5 ? std::atoi(argv[3]) : 2000;
    const int height = argc >= 5 ? std::atoi(argv[4]) : 1500;
    const std::string kind = argc == 6 ? argv[5] : "png";
    if (count <= 0 || width <= 0 || height <= 0 || (kind != "png" && kind != "avif" && kind != "webp")) {
        std::fprintf(stderr, "web_copies_alpha: COUNT, WIDTH and HEIGHT must be positive numbers, the kind "
                             "png, avif or webp\n");
        return 2;
    }
    if (::mkdir(folder.c_str(), 0755) != 0) {
        std::perror(folder.c_str());
        return 1;
    }
    try {
        for (int i = 0; i < count; ++i) {
            pictavo::test::KindFixture shot{.width = width, .height = height, .alpha = true};
            shot.rgba = screenshot(width, height, static_cast<unsigned>(i + 1));
            char name[32];
            std::snprintf(name, sizeof name, "/shot-%03d.%s", i + 1, kind.c_str());
            pictavo::test::writeBytes(folder + name, kind == "avif"   ? pictavo::test::makeHeif(shot, true)
                                                     : kind == "webp" ? pictavo::test::makeWebp(shot)
                                                                      : pictavo::test::makePng(shot));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "web_copies_alpha: %s\n", e.what());
        return 1;
    }
    return 0;
}
