#pragma once

// Small JPEG files made in memory for tests and benchmarks, with an optional EXIF block.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

struct JpegFixture {
    int width = 16;
    int height = 8;
    int orientation = 0;          // the EXIF Orientation tag; 0 writes no EXIF block
    bool bigEndian = false;       // the EXIF block's byte order ("MM" rather than "II")
    bool jfif = true;             // a JFIF APP0 segment before the EXIF block
    std::size_t exifPadding = 0;  // extra bytes in the EXIF block, as a camera's thumbnail
    int quality = 75;
};

// The bytes of a baseline JPEG picture as described.
std::vector<std::uint8_t> makeJpeg(const JpegFixture &fixture);
void writeJpeg(const std::string &path, const JpegFixture &fixture);

} // namespace pictavo::test
