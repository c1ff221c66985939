#include "platform/probes/probes.h"

#include "platform/probes/bytes.h"

#include <cstring>

namespace pictavo {

namespace {

constexpr std::size_t ExifPrefixSize = 6; // "Exif\0\0"
constexpr std::size_t TiffHeaderSize = 8;
constexpr std::size_t EntrySize = 12;
constexpr std::uint16_t TiffMagic = 42;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;

struct Tiff {
    Bytes data;
    bool bigEndian;

    std::uint16_t u16(std::size_t at) const { return bigEndian ? bytes::be16(data, at) : bytes::le16(data, at); }
    std::uint32_t u32(std::size_t at) const { return bigEndian ? bytes::be32(data, at) : bytes::le32(data, at); }
};

} // namespace

// APP1 payload of an EXIF block, in the TIFF block's byte order from offset 6 on:
//
// | offset      | size | meaning                                              |
// |-------------|------|------------------------------------------------------|
// | 0           | 6    | "Exif\0\0"                                           |
// | 6           | 2    | byte order, "II" little-endian or "MM" big-endian    |
// | 8           | 2    | 42                                                   |
// | 10          | 4    | IFD0 offset, from offset 6                           |
// | 6 + ifd     | 2    | number of entries                                    |
// | 6 + ifd + 2 | 12 n | entries: tag 2, type 2, count 4, value or offset 4   |
//
// The Orientation entry is tag 0x0112, type SHORT, count 1, its value in the first two
// bytes of the value field. The block may be cut short (only its start is kept): every
// offset is checked against what there is, and anything missing or out of range gives 0.
int exifOrientation(Bytes app1)
{
    if (app1.size() < ExifPrefixSize + TiffHeaderSize || std::memcmp(app1.data(), "Exif\0\0", ExifPrefixSize) != 0)
        return 0;
    const Bytes data = app1.subspan(ExifPrefixSize);
    Tiff tiff{data, false};
    if (data[0] == 'I' && data[1] == 'I')
        tiff.bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        tiff.bigEndian = true;
    else
        return 0;
    if (tiff.u16(2) != TiffMagic)
        return 0;

    const std::uint64_t ifd = tiff.u32(4);
    if (ifd < TiffHeaderSize || ifd + 2 > data.size())
        return 0;
    const std::uint64_t count = tiff.u16(static_cast<std::size_t>(ifd));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + i * EntrySize;
        if (entry + EntrySize > data.size())
            return 0;
        const auto at = static_cast<std::size_t>(entry);
        if (tiff.u16(at) != OrientationTag)
            continue;
        if (tiff.u16(at + 2) != ShortType || tiff.u32(at + 4) != 1)
            return 0;
        const std::uint16_t value = tiff.u16(at + 8);
        return value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}

} // namespace pictavo
