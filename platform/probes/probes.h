#pragma once

// One probe per picture format: header bytes in, width and height out. Each throws Error
// with the picture loader's text when the bytes do not hold a picture of its kind.

#include <cstdint>
#include <memory>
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

// The EXIF orientation (1 to 8) of an APP1 segment's payload ("Exif\0\0" then TIFF),
// or 0 when it has none or the block is damaged. Bounds-checked, both byte orders.
int exifOrientation(Bytes app1);

// Whether a picture stored with this EXIF orientation is shown with width and height
// swapped (orientations 5 to 8).
inline bool orientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// Reads a JPEG file's headers from the open file descriptor (from its current position),
// up to the first scan, and never its scan data. An empty file is 0 x 0. Orientations 5 to 8 swap width and height.
// Throws Error("JPEG error #" + code) for an error libjpeg reports.
PictureSize probeJpegFile(int fd);
// The same, for a file whose size the caller has already taken with fstat.
PictureSize probeJpegFile(int fd, std::uint64_t fileSize);

// The JPEG header reader for one file after another: its libjpeg decompressor is made once
// and reset between files, since making one costs more than reading a file's headers.
class JpegHeaderReader {
public:
    JpegHeaderReader();
    ~JpegHeaderReader();
    JpegHeaderReader(const JpegHeaderReader &) = delete;
    JpegHeaderReader &operator=(const JpegHeaderReader &) = delete;

    // As probeJpegFile.
    PictureSize probe(int fd, std::uint64_t fileSize);

private:
    struct Decompressor;
    std::unique_ptr<Decompressor> decompressor;
};

} // namespace pictavo
