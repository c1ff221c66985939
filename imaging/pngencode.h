#pragma once

// Encoding of 8-bit RGBA rows (straight alpha) as PNG for the web copies of pictures with
// transparency: 8 bits a sample, no interlacing, each row with the filter libpng would
// choose by default, all of them compressed by libdeflate as one IDAT chunk, and no chunk
// besides the image's own (no text, no time, no colour profile: the pixels are sRGB).

#include <cstdint>
#include <span>
#include <string>

namespace pictavo {

// libdeflate's level for the copies. Measured on the copies of 20 screenshots of 2560 x 1600
// with alpha: level 6 is 1.3 % smaller than zlib's level 6 (libpng's own), in a third of
// its time; levels 5 and 4 are 0.8 and 2.7 % larger than zlib's, level 7 3.1 % smaller at
// 1.4 times level 6's time.
inline constexpr int PngCopyLevel = 6;

// Encodes width x height pixels of channels bytes each (4: RGBA; 3: RGB; 1: grey), rows
// contiguous, into out. Returns 0, or 1 when the pixels do not fit the size or libpng
// fails.
int encodePng(std::span<const std::uint8_t> pixels, int width, int height, int channels, std::string &out);

} // namespace pictavo
