#pragma once

// Encoding of 8-bit RGBA rows (straight alpha) as PNG for the web copies of pictures with
// transparency: 8 bits a sample, no interlacing, the rows filtered as libpng chooses and
// compressed at zlib's level 6, and no chunk besides the image's own (no text, no time, no
// colour profile: the pixels are sRGB).

#include <cstdint>
#include <span>
#include <string>

namespace pictavo {

// The zlib level of the copies, zlib's own default. Measured on copies of screenshots and
// icons with alpha: level 9 is 1 to 19 % smaller at 3 to 5 times the time; level 3 takes
// about half the time and is up to 45 % larger on flat graphics.
inline constexpr int PngCopyLevel = 6;

// Encodes width x height pixels of channels bytes each (4: RGBA; 3: RGB; 1: grey), rows
// contiguous, into out. Returns 0, or 1 when the pixels do not fit the size or libpng
// fails; then reason, when given, says which (libpng's message).
int encodePng(std::span<const std::uint8_t> pixels, int width, int height, int channels, std::string &out,
              std::string *reason = nullptr);

} // namespace pictavo
