// The PNG probe: the header's size and the orientation of the eXIf chunk the decoder keeps.

#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "imaging/probes/source_exif.h"
#include "platform/Error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace pictavo {

namespace {

constexpr const char *InvalidText = "PNG image is not valid";
constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t ChunkHeaderSize = 8; // length, type
constexpr std::size_t ChunkCrcSize = 4;
constexpr std::uint32_t IhdrLength = 13;
constexpr std::uint32_t MaxChunkLength = 0x7fffffff;
// Chunks looked at before the image data for an eXIf chunk; past them the picture is
// taken as upright.
constexpr int MaxChunksBeforeData = 64;
// The longest chunk libpng reads: the decode of a file with a longer one fails, so such an
// eXIf chunk is not read for its CRC.
constexpr std::uint32_t MaxReadChunkLength = 8'000'000;
// The pieces a chunk's CRC is computed over.
constexpr std::size_t CrcPiece = 64 * 1024;

constexpr std::uint32_t fourCc(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(c[0]) << 24) | (static_cast<std::uint32_t>(c[1]) << 16) |
           (static_cast<std::uint32_t>(c[2]) << 8) | static_cast<std::uint32_t>(c[3]);
}

// The CRC-32 of PNG chunks (the polynomial 0xEDB88320, reflected), carried on over the
// bytes: start with 0xFFFFFFFF, and invert at the end.
std::uint32_t crcOver(std::uint32_t crc, Bytes bytes)
{
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

// Whether the chunk at at (its length field), of this length, has the CRC its type and data
// give; false when the file ends within it.
bool crcHolds(ProbeSource &source, std::uint64_t at, std::uint32_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    const std::uint64_t end = at + ChunkHeaderSize + length;
    for (std::uint64_t from = at + 4; from < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CrcPiece, end - from));
        const Bytes piece = source.read(from, want);
        if (piece.size() < want)
            return false;
        crc = crcOver(crc, piece);
        from += want;
    }
    const Bytes stored = source.read(end, ChunkCrcSize);
    return stored.size() == ChunkCrcSize && bytes::be32(stored, 0) == (crc ^ 0xFFFFFFFFu);
}

// Whether an eXIf chunk is one the decoder's libpng keeps: at least two bytes, beginning
// with the byte order "II" or "MM", its CRC right, no longer than libpng reads.
bool exifKept(ProbeSource &source, std::uint64_t at, std::uint32_t length)
{
    if (length < 2 || length > MaxReadChunkLength)
        return false;
    const Bytes order = source.read(at + ChunkHeaderSize, 2);
    if (order.size() < 2 || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M'))
        return false;
    return crcHolds(source, at, length);
}

bool validDepth(std::uint8_t colourType, std::uint8_t depth)
{
    switch (colourType) {
    case 0: // greyscale
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: // palette
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: // RGB
    case 4: // greyscale and alpha
    case 6: // RGBA
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// The form of the metadata a chunk of this type holds; none for the other chunks.
std::optional<MetadataBlock::Form> metadataForm(std::uint32_t type)
{
    if (type == fourCc("eXIf"))
        return MetadataBlock::Form::PngExif;
    if (type == fourCc("iTXt"))
        return MetadataBlock::Form::PngText;
    if (type == fourCc("tEXt"))
        return MetadataBlock::Form::PngLatin1Text;
    if (type == fourCc("zTXt"))
        return MetadataBlock::Form::PngCompressedText;
    return std::nullopt;
}

} // namespace

// PNG file, big-endian: the signature, then chunks of length (4), type (4), data (length)
// and CRC (4). The first chunk is IHDR:
//
// | offset | size | meaning                                               |
// |--------|------|-------------------------------------------------------|
// | 0      | 8    | signature 89 "PNG" 0D 0A 1A 0A                        |
// | 8      | 4    | IHDR's length, 13                                     |
// | 12     | 4    | "IHDR"                                                |
// | 16     | 4    | width, 1 to 2^31 - 1                                  |
// | 20     | 4    | height, 1 to 2^31 - 1                                 |
// | 24     | 1    | bit depth: 1, 2, 4, 8, 16 as the colour type allows   |
// | 25     | 1    | colour type: 0, 2, 3, 4, 6                            |
// | 26     | 1    | compression method, 0                                 |
// | 27     | 1    | filter method, 0                                      |
// | 28     | 1    | interlace method, 0 or 1                              |
// | 29     | 4    | IHDR's CRC (not checked)                              |
// | 33     |      | the next chunk                                        |
//
// The chunks up to the first IDAT are walked by their lengths, reading only their headers;
// an eXIf chunk among them holds a TIFF block whose Orientation turns the picture. The
// eXIf chunk is read as the decoder reads it: the first one libpng keeps (its CRC right,
// see exifKept) counts, and the others are passed over, so that the size told here and the
// pixels decoded agree on the turn. Where the eXIf, iTXt, tEXt and zTXt chunks lie is
// recorded, for a reader of their metadata. A file that ends before its first IDAT is not valid.
ProbedPicture probePng(ProbeSource &source)
{
    using namespace bytes;
    const Bytes header = source.read(0, 33);
    if (header.size() < 33 || std::memcmp(header.data(), Signature, sizeof Signature) != 0 ||
        be32(header, 8) != IhdrLength || be32(header, 12) != fourCc("IHDR"))
        throw Error(InvalidText);
    const std::uint32_t width = be32(header, 16);
    const std::uint32_t height = be32(header, 20);
    if (width == 0 || height == 0 || width > MaxChunkLength || height > MaxChunkLength ||
        !validDepth(header[25], header[24]) || header[26] != 0 || header[27] != 0 || header[28] > 1)
        throw Error(InvalidText);

    ProbedPicture picture;
    picture.stored = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    std::uint64_t at = 33;
    bool exifRead = false;
    for (int chunk = 0; chunk < MaxChunksBeforeData; ++chunk) {
        const Bytes head = source.read(at, ChunkHeaderSize);
        if (head.size() < ChunkHeaderSize)
            throw Error(InvalidText);
        const std::uint32_t length = be32(head, 0);
        const std::uint32_t type = be32(head, 4);
        if (length > MaxChunkLength)
            throw Error(InvalidText);
        if (type == fourCc("IDAT"))
            break;
        if (type == fourCc("IEND") || type == fourCc("IHDR"))
            throw Error(InvalidText);
        if (type == fourCc("eXIf") && !exifRead && exifKept(source, at, length)) {
            picture.orientation = sourceExifOrientation(source, at + ChunkHeaderSize, length);
            exifRead = true;
        }
        if (const std::optional<MetadataBlock::Form> form = metadataForm(type);
            form && picture.metadata.size() < MaxMetadataBlocks)
            picture.metadata.push_back({*form, at + ChunkHeaderSize, length});
        at += ChunkHeaderSize + std::uint64_t{length} + ChunkCrcSize;
    }
    return picture;
}

} // namespace pictavo
