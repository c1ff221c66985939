#pragma once

// Encoding of 8-bit RGBA rows (straight alpha) as PNG for the web copies of pictures with
// transparency: 8 bits a sample, no interlacing, each row with the filter that suits
// libdeflate best, all of them compressed by libdeflate as one IDAT chunk (a small picture
// also as libpng would, by zlib, the smaller kept), and no chunk besides the image's own
// (no text, no time, no colour profile: the pixels are sRGB).

#include <cstdint>
#include <span>
#include <string>

namespace pictavo {

// The compression level of the copies, libdeflate's (and zlib's for a small one). Measured
// on the copies of 20 screenshots of 2560 x 1600 with alpha, against libpng's zlib level 6:
// level 6 is 2.7 % smaller in all and smaller copy by copy, in about a third of the time;
// with libpng's choice of filters, levels 5 and 4 are 0.8 and 2.7 % larger than zlib's,
// level 7 is 1.8 % smaller than level 6 at 1.8 times its time.
inline constexpr int PngCopyLevel = 6;

// Encodes width x height pixels of channels bytes each (4: RGBA; 3: RGB; 1: grey), rows
// contiguous, into out. Returns 0, or 1 when the pixels do not fit the size or cannot be
// compressed; then reason, when given, says which.
int encodePng(std::span<const std::uint8_t> pixels, int width, int height, int channels, std::string &out,
              std::string *reason = nullptr);

} // namespace pictavo
