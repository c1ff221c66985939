#pragma once

// Encoding of 8-bit RGBA rows (straight alpha) as WebP for the web copies of lossy pictures
// with transparency: lossy (VP8, its alpha kept losslessly in an ALPH chunk) or lossless
// (VP8L), on one thread, the colours under transparent pixels kept as they are (so that a
// copy is the same bytes from the same pixels), and no chunk besides the image's own (no
// EXIF, no XMP, no colour profile: the pixels are sRGB).

#include <cstdint>
#include <span>
#include <string>

namespace pictavo {

enum class WebpEncoding { Lossy, Lossless };

// The copies' lossy quality (libwebp's 0 to 100). Measured on copies of screenshots with
// alpha from lossy AVIF and WebP originals against the PNG copies of the same pixels
// (benchmarks/web-copies/alpha-lossy.sh): see README.md.
inline constexpr int WebpCopyQuality = 90;
// libwebp's method (0 fast to 6 slow and small) for the lossy copies, and its level
// (0 to 9) for the lossless ones.
inline constexpr int WebpCopyMethod = 4;
inline constexpr int WebpLosslessLevel = 6;

// Encodes width x height RGBA pixels (4 bytes each, rows contiguous) into out, lossy at
// quality or lossless at WebpLosslessLevel (quality unused). Returns 0, or 1 when the pixels
// do not fit the size or libwebp fails; then reason, when given, says which.
int encodeWebp(std::span<const std::uint8_t> pixels, int width, int height, WebpEncoding encoding, int quality,
               std::string &out, std::string *reason = nullptr);

} // namespace pictavo
