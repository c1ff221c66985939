#pragma once

// Camera-like photos made in memory, for the web copies' tests and benchmarks: smooth
// gradients, soft shapes, fine stripes and sensor noise, in colour, with an EXIF block as
// cameras write it (orientation, a GPS position, a thumbnail's worth of bytes).

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

struct PhotoFixture {
    int width = 2048;             // the frame as stored
    int height = 1536;
    unsigned seed = 1;
    int orientation = 1;          // EXIF Orientation; 0 writes no EXIF block
    bool gps = true;              // IFD0 points to a GPS block with a position
    std::size_t exifPadding = 12000;
    int quality = 92;
};

// The stored frame's pixels: width x height, 3 bytes a pixel.
std::vector<std::uint8_t> photoPixels(int width, int height, unsigned seed);
// A JPEG camera file of those pixels.
std::vector<std::uint8_t> makePhotoJpeg(const PhotoFixture &fixture);
void writePhotoJpeg(const std::string &path, const PhotoFixture &fixture);

} // namespace pictavo::test
