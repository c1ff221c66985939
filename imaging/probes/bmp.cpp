#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "platform/Error.h"

#include <algorithm>
#include <cstdint>

namespace pictavo {

namespace {

constexpr const char *InvalidText = "Bitmap image is not valid";
constexpr const char *StreamReadText = "Stream read error";

constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiRle8 = 1;
constexpr std::uint32_t BiRle4 = 2;
constexpr std::uint32_t BiBitfields = 3;
constexpr std::uint32_t BiAlphaBitfields = 6;

bool validBitCount(std::uint16_t bits, bool core)
{
    switch (bits) {
    case 1:
    case 4:
    case 8:
    case 24:
        return true;
    case 16:
    case 32:
        return !core;
    default:
        return false;
    }
}

bool validCompression(std::uint32_t compression, std::uint16_t bits, bool topDown)
{
    switch (compression) {
    case BiRgb:
        return true;
    case BiRle8:
        return bits == 8 && !topDown;
    case BiRle4:
        return bits == 4 && !topDown;
    case BiBitfields:
    case BiAlphaBitfields:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

bool knownInfoSize(std::uint32_t size)
{
    switch (size) {
    case 12:  // OS/2 1.x core header
    case 40:  // Windows 3 info header
    case 52:  // with RGB masks
    case 56:  // with RGBA masks
    case 64:  // OS/2 2.x header
    case 108: // version 4
    case 124: // version 5
        return true;
    default:
        return false;
    }
}

} // namespace

// File header, 14 bytes, little-endian:
//
// | offset | size | meaning                                   |
// |--------|------|-------------------------------------------|
// | 0      | 2    | signature "BM"                            |
// | 2      | 4    | file size (not trusted)                   |
// | 6      | 4    | reserved                                  |
// | 10     | 4    | offset of the pixel data                  |
// | 14     | 4    | info header size: 12, 40, 52, 56, 64, 108, 124 |
//
// OS/2 core info header (size 12), colour table entries of 3 bytes:
//
// | offset | size | meaning                  |
// |--------|------|--------------------------|
// | 18     | 2    | width, unsigned          |
// | 20     | 2    | height, unsigned         |
// | 22     | 2    | planes, 1                |
// | 24     | 2    | bits per pixel           |
//
// Windows info header (size 40 and up; the OS/2 2.x header shares its first 40 bytes),
// colour table entries of 4 bytes:
//
// | offset | size | meaning                                               |
// |--------|------|-------------------------------------------------------|
// | 18     | 4    | width, signed                                         |
// | 22     | 4    | height, signed; negative for rows stored top-down     |
// | 26     | 2    | planes, 1                                             |
// | 28     | 2    | bits per pixel                                        |
// | 30     | 4    | compression                                           |
// | 34     | 4    | image size                                            |
// | 38     | 8    | pixels per metre, x and y                             |
// | 46     | 4    | colours used (0: all that the bit count allows)       |
// | 50     | 4    | colours important                                     |
//
// A 40-byte header with bit-field compression is followed by its colour masks (12 bytes,
// 16 with an alpha mask); the colour table follows the header and masks. The table is not
// read: the file's size tells whether it is complete.
PictureSize probeBmp(Bytes header, std::uint64_t fileSize)
{
    using namespace bytes;
    // The header bytes the file really holds.
    const std::uint64_t headerBytesInFile = std::min<std::uint64_t>(header.size(), fileSize);
    if (headerBytesInFile < 14)
        throw Error(StreamReadText);
    if (header[0] != 'B' || header[1] != 'M')
        throw Error(InvalidText);
    if (headerBytesInFile < 18)
        throw Error(StreamReadText);
    const std::uint32_t infoSize = le32(header, 14);
    if (!knownInfoSize(infoSize))
        throw Error(InvalidText);
    if (headerBytesInFile < 14 + static_cast<std::uint64_t>(infoSize))
        throw Error(StreamReadText);

    const bool core = infoSize == 12;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = BiRgb;
    std::uint64_t colours = 0;
    if (core) {
        width = le16(header, 18);
        height = le16(header, 20);
        planes = le16(header, 22);
        bits = le16(header, 24);
    } else {
        width = les32(header, 18);
        height = les32(header, 22);
        planes = le16(header, 26);
        bits = le16(header, 28);
        compression = le32(header, 30);
        colours = le32(header, 46);
    }
    const bool topDown = height < 0;
    if (planes != 1 || !validBitCount(bits, core) || width < 0 || height == INT32_MIN ||
        !validCompression(compression, bits, topDown))
        throw Error(InvalidText);

    std::uint64_t masks = 0;
    if (infoSize == 40 && compression == BiBitfields)
        masks = 12;
    else if (infoSize == 40 && compression == BiAlphaBitfields)
        masks = 16;
    if (bits <= 8) {
        const std::uint64_t full = std::uint64_t{1} << bits;
        colours = colours == 0 ? full : std::min(colours, full);
    }
    const std::uint64_t entrySize = core ? 3 : 4;
    const std::uint64_t needed = 14 + infoSize + masks + colours * entrySize;
    if (fileSize < needed)
        throw Error(StreamReadText);

    return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(topDown ? -height : height)};
}

} // namespace pictavo
