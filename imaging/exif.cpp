// The one EXIF reader: the Orientation and GPSInfo entries of IFD0, from a payload read a
// range at a time (ExifBytes), or from a whole payload in memory through the same source
// adapter as the probes'.

#include "imaging/jpeg.h"

#include "imaging/probes/bytes.h"
#include "imaging/probes/source_exif.h"

#include <algorithm>
#include <cstring>

namespace pictavo {

namespace {

constexpr std::size_t ExifPrefixSize = 6; // "Exif\0\0"
constexpr std::size_t TiffHeaderSize = 8;
constexpr std::size_t EntrySize = 12;
// Entries are read this many at a time: IFD0 of a camera's block holds about a dozen.
constexpr std::size_t EntriesPerRead = 32;
constexpr std::uint16_t TiffMagic = 42;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t GpsInfoTag = 0x8825;
constexpr std::uint16_t ShortType = 3;

struct Order {
    bool bigEndian;

    std::uint16_t u16(Bytes b, std::size_t at) const { return bigEndian ? bytes::be16(b, at) : bytes::le16(b, at); }
    std::uint32_t u32(Bytes b, std::size_t at) const { return bigEndian ? bytes::be32(b, at) : bytes::le32(b, at); }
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
// bytes of the value field; only the first such entry counts. A GPSInfo entry (tag 0x8825)
// points to the GPS block: its presence is what is reported. IFD0 may lie anywhere in the
// block; its entries are read from there and nothing else past the TIFF header.
namespace {

// The tags of the TIFF block that begins at base of the payload.
ExifTags tiffTagsAt(ExifBytes &payload, std::size_t base)
{
    ExifTags tags;
    const std::size_t size = payload.size();
    const Bytes tiff = payload.get(base, TiffHeaderSize);
    if (tiff.empty())
        return tags;
    Order order{false};
    if (tiff[0] == 'I' && tiff[1] == 'I')
        order.bigEndian = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        order.bigEndian = true;
    else
        return tags;
    if (order.u16(tiff, 2) != TiffMagic)
        return tags;

    const std::uint64_t ifd = order.u32(tiff, 4);
    if (ifd < TiffHeaderSize || base + ifd + 2 > size)
        return tags;
    const auto ifdAt = static_cast<std::size_t>(base + ifd);
    const Bytes countBytes = payload.get(ifdAt, 2);
    if (countBytes.empty())
        return tags;
    const std::size_t count = order.u16(countBytes, 0);
    // Entries that lie past the payload's end are not there: the scan stops at the first.
    const std::size_t present = std::min(count, (size - ifdAt - 2) / EntrySize);
    bool orientationSeen = false;
    for (std::size_t first = 0; first < present; first += EntriesPerRead) {
        const std::size_t n = std::min(EntriesPerRead, present - first);
        const Bytes entries = payload.get(ifdAt + 2 + first * EntrySize, n * EntrySize);
        if (entries.empty())
            return tags;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = i * EntrySize;
            const std::uint16_t tag = order.u16(entries, at);
            if (tag == GpsInfoTag) {
                tags.hasGps = true;
            } else if (tag == OrientationTag && !orientationSeen) {
                orientationSeen = true;
                const std::uint16_t value = order.u16(entries, at + 8);
                if (order.u16(entries, at + 2) == ShortType && order.u32(entries, at + 4) == 1 && value >= 1 &&
                    value <= 8)
                    tags.orientation = value;
            }
        }
    }
    return tags;
}

} // namespace

ExifTags exifTags(ExifBytes &payload)
{
    const Bytes prefix = payload.get(0, ExifPrefixSize);
    if (prefix.empty() || std::memcmp(prefix.data(), "Exif\0\0", ExifPrefixSize) != 0)
        return {};
    return tiffTagsAt(payload, ExifPrefixSize);
}

ExifTags tiffTags(ExifBytes &payload)
{
    return tiffTagsAt(payload, 0);
}

ExifTags exifTags(Bytes payload)
{
    PictureBytes memory(payload);
    SourcePayload whole(memory, 0, payload.size());
    return exifTags(whole);
}

} // namespace pictavo
