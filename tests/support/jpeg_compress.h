#pragma once

// The fixtures' JPEG compressor into memory: libjpeg's set-up and tear-down in one place.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace pictavo::test {

// setUp gives the picture's size and colour space and sets the parameters (it calls
// jpeg_set_defaults); body then writes the markers and every scanline.
std::vector<std::uint8_t> compressJpeg(const std::function<void(jpeg_compress_struct &)> &setUp,
                                       const std::function<void(jpeg_compress_struct &)> &body);

} // namespace pictavo::test
