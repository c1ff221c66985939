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

// The copies' lossy quality (libwebp's 0 to 100) and method (0 fast to 6 slow and small).
// Measured on copies of screenshots with alpha from lossy AVIF and WebP originals against
// the PNG copies of the same pixels (benchmarks/web-copies/alpha-lossy.sh, README.md):
// quality 90 keeps the 1x and 2x copies within about one CIEDE2000 unit of them.
inline constexpr int WebpCopyQuality = 90;
inline constexpr int WebpCopyMethod = 4;
// The lossless levels (libwebp's 0 fast to 9 slow and small) of a copy: a quick one first,
// about as fast as the lossy encoding, and the thorough one only where that is already the
// smaller (on copies of lossy pictures it seldom is: their noise costs lossless dearly).
inline constexpr int WebpLosslessFirstLevel = 1;
inline constexpr int WebpLosslessLevel = 6;

// Encodes width x height RGBA pixels (4 bytes each, rows contiguous) into out, lossy at
// effort as its quality, or lossless at effort as its level. Returns 0, or 1 when the
// pixels do not fit the size, effort is out of range or libwebp fails; then reason, when
// given, says which.
int encodeWebp(std::span<const std::uint8_t> pixels, int width, int height, WebpEncoding encoding, int effort,
               std::string &out, std::string *reason = nullptr);

// A copy's encodings, kept from one copy to the next, and the one that is the copy.
struct WebpCopy {
    std::string lossy;
    std::string lossless;
    WebpEncoding encoding = WebpEncoding::Lossy;
    const std::string &bytes() const { return encoding == WebpEncoding::Lossy ? lossy : lossless; }
};

// Encodes a copy: lossy at WebpCopyQuality, and lossless at WebpLosslessFirstLevel; where
// the lossless one is the smaller, at WebpLosslessLevel too, and the smallest is the copy (the
// lossy one where they weigh the same). Returns 0, or 1 as encodeWebp does.
int encodeWebpCopy(std::span<const std::uint8_t> pixels, int width, int height, WebpCopy &copy,
                   std::string *reason = nullptr);

// What libwebp's encoder holds at the most while it encodes a copy of this size (its
// thorough lossless level, the most), measured at 37 bytes a pixel on a copy of 1536 x 800.
inline std::int64_t webpEncoderBytes(int width, int height)
{
    return std::int64_t{40} * width * height;
}

} // namespace pictavo
