#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "platform/Error.h"

#include <cstdint>
#include <cstdlib>

namespace pictavo {

namespace {

constexpr const char *InvalidText = "Metafile is not valid";

constexpr std::size_t EmfHeaderSize = 88;
constexpr std::uint32_t EmfHeaderRecord = 1;
constexpr std::uint32_t EmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t PlaceableHeaderSize = 22;
constexpr std::size_t WmfHeaderSize = 18;
constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr std::uint16_t TwipsPerInch = 1440;

// round(value * mul / div) to the nearest integer, halves away from zero; div > 0,
// mul >= 0. Works on magnitudes in 64 bits unsigned, which hold |value| * mul + div / 2
// for 32-bit inputs. Throws when the result does not fit a picture side.
std::int32_t scaleRounded(std::int64_t value, std::int64_t mul, std::int64_t div)
{
    const bool negative = value < 0;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -value : value);
    const std::uint64_t d = static_cast<std::uint64_t>(div);
    const std::uint64_t q = (magnitude * static_cast<std::uint64_t>(mul) + d / 2) / d;
    if (q > static_cast<std::uint64_t>(INT32_MAX))
        throw Error(InvalidText);
    const auto result = static_cast<std::int32_t>(q);
    return negative ? -result : result;
}

// Enhanced metafile header record (EMR_HEADER), little-endian:
//
// | offset | size | meaning                                                    |
// |--------|------|------------------------------------------------------------|
// | 0      | 4    | record type, 1                                             |
// | 4      | 4    | record size                                                |
// | 8      | 16   | bounds in device units                                     |
// | 24     | 16   | frame left, top, right, bottom, hundredths of a millimetre |
// | 40     | 4    | signature " EMF" (0x464D4520)                              |
// | 44     | 4    | version                                                    |
// | 48     | 4    | file size                                                  |
// | 52     | 4    | number of records                                          |
// | 56     | 4    | handles, reserved                                          |
// | 60     | 8    | description length and offset                              |
// | 68     | 4    | palette entries                                            |
// | 72     | 8    | reference device width, height in pixels                   |
// | 80     | 8    | reference device width, height in millimetres              |
//
// The frame's right and bottom edges belong to it, yet its span is taken as right - left
// (and bottom - top), the way the reference device maps millimetres to pixels.
bool isEnhanced(Bytes b)
{
    return b.size() >= 44 && bytes::le32(b, 0) == EmfHeaderRecord && bytes::le32(b, 40) == EmfSignature;
}

PictureSize enhancedSize(Bytes b)
{
    using namespace bytes;
    if (b.size() < EmfHeaderSize)
        throw Error(InvalidText);
    const std::int64_t left = les32(b, 24);
    const std::int64_t top = les32(b, 28);
    const std::int64_t right = les32(b, 32);
    const std::int64_t bottom = les32(b, 36);
    const std::int64_t devicePxW = les32(b, 72);
    const std::int64_t devicePxH = les32(b, 76);
    const std::int64_t deviceMmW = les32(b, 80);
    const std::int64_t deviceMmH = les32(b, 84);
    if (devicePxW <= 0 || devicePxH <= 0 || deviceMmW <= 0 || deviceMmH <= 0)
        throw Error(InvalidText);
    return {scaleRounded(right - left, devicePxW, deviceMmW * 100),
            scaleRounded(bottom - top, devicePxH, deviceMmH * 100)};
}

// Placeable Windows metafile header, then the metafile's own header, little-endian:
//
// | offset | size | meaning                                                  |
// |--------|------|----------------------------------------------------------|
// | 0      | 4    | key 0x9AC6CDD7                                           |
// | 4      | 2    | handle, 0                                                |
// | 6      | 8    | bounding box left, top, right, bottom, signed 16-bit     |
// | 14     | 2    | units per inch (0 read as 1440, twips)                   |
// | 16     | 4    | reserved                                                 |
// | 20     | 2    | checksum: XOR of the ten 16-bit words at 0 to 19         |
// | 22     | 2    | metafile type: 1 in memory, 2 on disk                    |
// | 24     | 2    | header size in 16-bit words, 9                           |
// | 26     | 2    | version 0x0100 or 0x0300                                 |
// | 28     | 12   | size, objects, largest record, parameters                |
bool isPlaceable(Bytes b)
{
    return b.size() >= 4 && bytes::le32(b, 0) == PlaceableKey;
}

PictureSize placeableSize(Bytes b)
{
    using namespace bytes;
    if (b.size() < PlaceableHeaderSize + WmfHeaderSize)
        throw Error(InvalidText);
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= le16(b, at);
    if (checksum != le16(b, 20))
        throw Error(InvalidText);
    const std::uint16_t type = le16(b, 22);
    const std::uint16_t headerWords = le16(b, 24);
    const std::uint16_t version = le16(b, 26);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        throw Error(InvalidText);

    const std::int64_t left = les16(b, 6);
    const std::int64_t top = les16(b, 8);
    const std::int64_t right = les16(b, 10);
    const std::int64_t bottom = les16(b, 12);
    const std::uint16_t stated = le16(b, 14);
    const std::int64_t inch = stated == 0 ? TwipsPerInch : stated;
    return {scaleRounded(std::abs(right - left), ScreenPixelsPerInch, inch),
            scaleRounded(std::abs(bottom - top), ScreenPixelsPerInch, inch)};
}

} // namespace

PictureSize probeMetafile(Bytes header)
{
    if (isEnhanced(header))
        return enhancedSize(header);
    if (isPlaceable(header))
        return placeableSize(header);
    throw Error(InvalidText);
}

} // namespace pictavo
