#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "imaging/probes/source_exif.h"
#include "platform/Error.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace pictavo {

namespace {

constexpr const char *InvalidText = "WebP image is not valid";
constexpr std::size_t ChunkHeaderSize = 8; // fourCC, length
constexpr std::size_t FirstChunk = 12;
constexpr std::uint8_t ExifFlag = 0x08;
constexpr std::uint8_t XmpFlag = 0x04;
// Chunks looked at after VP8X for the EXIF chunk, and by a reader of the metadata for the
// XMP chunk (an animation's frames come before them);
// past them the picture is taken as upright.
constexpr int MaxChunks = 64;

bool isFourCc(Bytes b, std::size_t at, const char (&c)[5])
{
    return std::memcmp(b.data() + at, c, 4) == 0;
}

// The first chunk of this type among the chunks from at to end, of the first MaxChunks,
// reading only their headers: where its data lies; none when it is not among them or the
// file is cut short before it.
std::optional<MetadataBlock> findChunk(ProbeSource &source, const char (&type)[5], std::uint64_t at,
                                       std::uint64_t end)
{
    for (int chunk = 0; chunk < MaxChunks && at + ChunkHeaderSize <= end; ++chunk) {
        const Bytes head = source.read(at, ChunkHeaderSize);
        if (head.size() < ChunkHeaderSize)
            return std::nullopt;
        const std::uint32_t size = bytes::le32(head, 4);
        if (isFourCc(head, 0, type))
            return MetadataBlock{MetadataBlock::Form::Xmp, at + ChunkHeaderSize, size};
        at += ChunkHeaderSize + std::uint64_t{size} + (size & 1);
    }
    return std::nullopt;
}

// The chunks after VP8X, from at to riffEnd: the EXIF chunk that flags announce, walked to,
// with its orientation; and where the XMP chunk they announce is to be looked for (after
// the EXIF chunk, where that is there), left to a reader of the metadata.
void readMetadataChunks(ProbeSource &source, std::uint8_t flags, std::uint64_t at, std::uint64_t riffEnd,
                        ProbedPicture &picture)
{
    if ((flags & ExifFlag) != 0) {
        std::optional<MetadataBlock> exif = findChunk(source, "EXIF", at, riffEnd);
        if (!exif)
            return; // cut short in the image data: the size stands, the orientation is lost
        exif->form = MetadataBlock::Form::Exif;
        picture.metadata.push_back(*exif);
        picture.orientation = sourceExifOrientation(source, exif->offset, static_cast<std::size_t>(exif->length));
        at = exif->offset + exif->length + (exif->length & 1);
    }
    if ((flags & XmpFlag) != 0 && at < riffEnd)
        picture.metadata.push_back({MetadataBlock::Form::WebpChunks, at, riffEnd - at});
}

} // namespace

// WebP file, little-endian: a RIFF header, then chunks of fourCC (4), length (4) and data,
// padded to an even length:
//
// | offset | size | meaning                                                    |
// |--------|------|------------------------------------------------------------|
// | 0      | 4    | "RIFF"                                                     |
// | 4      | 4    | length of what follows                                     |
// | 8      | 4    | "WEBP"                                                     |
// | 12     | 4    | the first chunk: "VP8 ", "VP8L" or "VP8X"                  |
// | 16     | 4    | its length                                                 |
// | 20     |      | its data                                                   |
//
// The first chunk's data, by its kind:
//
// | kind   | offset | size | meaning                                              |
// |--------|--------|------|------------------------------------------------------|
// | "VP8 " | 20     | 3    | frame tag; bit 0 clear on a key frame                |
// |        | 23     | 3    | start code 9D 01 2A                                  |
// |        | 26     | 2    | width in the low 14 bits                             |
// |        | 28     | 2    | height in the low 14 bits                            |
// | "VP8L" | 20     | 1    | signature 2F                                         |
// |        | 21     | 4    | width - 1 in bits 0-13, height - 1 in bits 14-27     |
// | "VP8X" | 20     | 1    | flags: 20 ICC profile, 10 alpha, 08 EXIF, 02 animation |
// |        |        |      | 04 XMP                                               |
// |        | 21     | 3    | reserved                                             |
// |        | 24     | 3    | canvas width - 1                                     |
// |        | 27     | 3    | canvas height - 1                                    |
//
// A VP8X file with its EXIF flag has an EXIF chunk after the image data; the chunks are
// walked to it by their lengths, reading only their headers, and its TIFF block's
// Orientation turns the picture. With its XMP flag it has an XMP chunk too, after the EXIF
// chunk where both are there: the probe reads nothing more for it, and records where the
// chunks to walk for it begin, as it records where the EXIF block lies, for a reader of
// their metadata.
std::optional<MetadataBlock> findWebpXmp(ProbeSource &source, const MetadataBlock &chunks)
{
    return findChunk(source, "XMP ", chunks.offset, chunks.offset + chunks.length);
}

ProbedPicture probeWebp(ProbeSource &source)
{
    using namespace bytes;
    const Bytes header = source.read(0, 30);
    if (header.size() < 25 || !isFourCc(header, 0, "RIFF") || !isFourCc(header, 8, "WEBP"))
        throw Error(InvalidText);
    const std::uint64_t riffEnd = std::uint64_t{8} + le32(header, 4);
    const std::uint32_t length = le32(header, 16);
    if (riffEnd < FirstChunk + ChunkHeaderSize + std::uint64_t{length})
        throw Error(InvalidText);

    ProbedPicture picture;
    if (isFourCc(header, 12, "VP8 ")) {
        if (header.size() < 30 || length < 10 || (header[20] & 1) != 0 || header[23] != 0x9d || header[24] != 0x01 || header[25] != 0x2a)
            throw Error(InvalidText);
        picture.stored = {le16(header, 26) & 0x3fff, le16(header, 28) & 0x3fff};
        if (picture.stored.width == 0 || picture.stored.height == 0)
            throw Error(InvalidText);
        return picture;
    }
    if (isFourCc(header, 12, "VP8L")) {
        if (length < 5 || header[20] != 0x2f || (header[24] >> 5) != 0) // version 0
            throw Error(InvalidText);
        const std::uint32_t bits = le32(header, 21);
        picture.stored = {static_cast<std::int32_t>(bits & 0x3fff) + 1, static_cast<std::int32_t>((bits >> 14) & 0x3fff) + 1};
        return picture;
    }
    if (header.size() < 30 || !isFourCc(header, 12, "VP8X") || length < 10)
        throw Error(InvalidText);
    const auto side = [&](std::size_t at) {
        return static_cast<std::int32_t>(header[at] | (header[at + 1] << 8) | (header[at + 2] << 16)) + 1;
    };
    picture.stored = {side(24), side(27)};
    readMetadataChunks(source, header[20], FirstChunk + ChunkHeaderSize + length + (length & 1), riffEnd, picture);
    return picture;
}

} // namespace pictavo
