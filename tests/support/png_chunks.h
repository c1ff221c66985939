#pragma once

// PNG files changed chunk by chunk, for tests: chunks made with their CRC (or a wrong one)
// and put in after the header, an animation's control chunk, an EXIF block that records an
// orientation.

#include "support/picture_bytes.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pictavo::test {

inline std::uint32_t pngCrc(const ByteVector &typeAndData)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : typeAndData)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A chunk: its length, type, data and CRC (off by one when rightCrc is false).
inline ByteVector pngChunk(std::string_view type, const ByteVector &data, bool rightCrc = true)
{
    ByteVector typeAndData(type.begin(), type.end());
    typeAndData.insert(typeAndData.end(), data.begin(), data.end());
    ByteVector out;
    putBe(out, data.size(), 4);
    out.insert(out.end(), typeAndData.begin(), typeAndData.end());
    putBe(out, pngCrc(typeAndData) + (rightCrc ? 0 : 1), 4);
    return out;
}

// The file with the chunks put in after its IHDR chunk (which ends at byte 33).
inline ByteVector withChunksAfterHeader(ByteVector png, const std::vector<ByteVector> &chunks)
{
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        png.insert(png.begin() + 33, it->begin(), it->end());
    return png;
}

// An animation's control chunk: this many frames, played forever.
inline ByteVector animationControl(std::uint32_t frames)
{
    ByteVector data;
    putBe(data, frames, 4);
    putBe(data, 0, 4);
    return pngChunk("acTL", data);
}

// A big-endian TIFF block whose one entry is this Orientation.
inline ByteVector tiffWithOrientation(int orientation)
{
    ByteVector out = {'M', 'M', 0, 42};
    putBe(out, 8, 4);
    putBe(out, 1, 2);        // one entry
    putBe(out, 0x0112, 2);   // Orientation
    putBe(out, 3, 2);        // SHORT
    putBe(out, 1, 4);
    putBe(out, static_cast<std::uint64_t>(orientation) << 16, 4);
    putBe(out, 0, 4);        // no next directory
    return out;
}

} // namespace pictavo::test
