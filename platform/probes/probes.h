#pragma once

// One probe per picture format: header bytes in, width and height out. Each throws Error
// with the picture loader's text when the bytes do not hold a picture of its kind.

#include <cstdint>
#include <span>
#include <string>

namespace pictavo {

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

inline constexpr std::int32_t StandardIconSize = 32;
inline constexpr std::int32_t ScreenPixelsPerInch = 96;

using Bytes = std::span<const std::uint8_t>;

// A bitmap file's header and colour table; fileSize is the whole file's length, so a
// colour table that the file does not hold is found without reading it.
PictureSize probeBmp(Bytes header, std::uint64_t fileSize);
PictureSize probeIco(Bytes header);
// Enhanced or placeable Windows metafile, decided by the content.
PictureSize probeMetafile(Bytes header);

} // namespace pictavo
