#pragma once

// Encoding of 8-bit RGB rows as baseline JPEG for the album's web copies: YCbCr with 4:2:0
// chroma (grey rows as one grey channel), optimized Huffman tables, the JFIF header and no
// other marker (no EXIF, no comment, no colour profile).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pictavo {

// The quality of the album's web copies.
inline constexpr int WebCopyQuality = 82;

// A JPEG encoder for one picture after another, on one thread at a time; its libjpeg state
// is made at the first use and kept.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // Encodes width x height pixels (rows contiguous, 3 bytes a pixel, or 1 of grey when
    // channels is 1) into out. Returns 0, or libjpeg's message code.
    int encode(std::span<const std::uint8_t> rgb, int width, int height, int quality,
               std::string &out, int channels = 3);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace pictavo
