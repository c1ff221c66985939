#pragma once

// Small JPEG files made in memory for tests and benchmarks, with an optional EXIF block
// (written when there is an orientation, a GPS entry or a time).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

// How the picture's colours are stored. Cmyk and Ycck hold the inks inverted, as Adobe
// writes them (255 is no ink), with an Adobe marker.
enum class Colour { Gray, YCbCr, Rgb, Cmyk, Ycck };

struct JpegFixture {
    int width = 16;
    int height = 8;
    int orientation = 0;          // the EXIF Orientation tag; 0 writes none
    bool gps = false;             // a GPSInfo entry in IFD0, pointing to a small GPS block
    std::size_t ifdGap = 0;       // bytes between the TIFF header and IFD0
    bool bigEndian = false;       // the EXIF block's byte order ("MM" rather than "II")
    bool jfif = true;             // a JFIF APP0 segment before the EXIF block
    std::size_t exifPadding = 0;  // extra bytes in the EXIF block, as a camera's thumbnail
    int quality = 75;
    Colour colour = Colour::Gray; // Gray: a horizontal grey gradient; otherwise a plain rgb
    std::uint8_t rgb[3] = {200, 40, 90};
    std::vector<std::uint8_t> icc{};  // a colour profile, in APP2 ICC_PROFILE segments
    bool progressive = false;
    // The times, as the texts of their ASCII entries (a zero byte is added): IFD0's DateTime
    // and the Exif IFD's DateTimeOriginal, SubSecTimeOriginal and OffsetTimeOriginal. Empty
    // texts write no entry; the Exif IFD is written when one of its entries is.
    std::string dateTime{};
    std::string original{};
    std::string subSeconds{};
    std::string offset{};
    std::size_t exifIfdGap = 0; // bytes between the GPS block (or IFD0) and the Exif IFD
    bool hasExif() const
    {
        return orientation != 0 || gps || !dateTime.empty() || !original.empty() || !subSeconds.empty() ||
               !offset.empty();
    }
};

// The APP1 payload of the EXIF block the fixture asks for: "Exif\0\0" and the TIFF block.
std::vector<std::uint8_t> exifBlock(const JpegFixture &fixture);
// The bytes of a baseline JPEG picture as described.
std::vector<std::uint8_t> makeJpeg(const JpegFixture &fixture);
void writeJpeg(const std::string &path, const JpegFixture &fixture);
// Writes bytes as the whole file at path; throws std::runtime_error when it cannot.
void writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes);

} // namespace pictavo::test
