// The walk of a JPEG file's markers: to its end marker, for a file whose last block does not
// hold it (a phone's motion photo, whose film follows the picture, or a file cut short);
// and over the segments before its first scan, for where its metadata blocks lie.

#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pictavo {

namespace {

constexpr std::uint8_t MarkerByte = 0xff;
constexpr std::uint8_t StartOfImage = 0xd8;
constexpr std::uint8_t EndOfImage = 0xd9;
constexpr std::uint8_t StartOfScan = 0xda;
// The entropy-coded data is read this much at a time.
constexpr std::size_t ScanReadBytes = 64 * 1024;
// Segments and scans walked at the most: a progressive picture has about ten scans, each
// with a few tables before it.
constexpr int MaxSegments = 10'000;

// A marker that stands alone, without a length: TEM and the restart markers.
bool standsAlone(std::uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7);
}

// Where the marker that ends the entropy-coded data from at begins: the first FF followed
// by neither 00 (a stuffed FF), a restart marker nor another FF (fill); none when the file
// ends first.
std::optional<std::uint64_t> scanEnd(ProbeSource &source, std::uint64_t at)
{
    for (;;) {
        const Bytes piece = source.read(at, ScanReadBytes);
        if (piece.size() < 2)
            return std::nullopt;
        std::size_t k = 0;
        for (; k + 1 < piece.size(); ++k) {
            if (piece[k] != MarkerByte)
                continue;
            const std::uint8_t next = piece[k + 1];
            if (next != 0 && next != MarkerByte && !standsAlone(next))
                return at + k;
        }
        // The last byte is read again with the next piece, in case it is an FF.
        at += k;
    }
}

// A segment of a JPEG file: its marker code, where its marker begins, and where the next
// marker begins (for SOS, where its entropy-coded data begins).
struct Segment {
    std::uint8_t marker = 0;
    std::uint64_t at = 0;
    std::uint64_t end = 0;
    std::uint16_t length = 0; // the length field, counting itself; 0 for a marker that stands alone
};

// The segment whose marker is at at, after any fill bytes (FF) before its code; none where
// the bytes there are no marker, its length field is short, or the file ends first.
std::optional<Segment> segmentAt(ProbeSource &source, std::uint64_t at)
{
    for (int fill = 0; fill < MaxSegments; ++fill) {
        const Bytes head = source.read(at, 4);
        if (head.size() < 2 || head[0] != MarkerByte)
            return std::nullopt;
        if (head[1] == MarkerByte) {
            ++at;
            continue;
        }
        if (head[1] == EndOfImage || standsAlone(head[1]))
            return Segment{head[1], at, at + 2, 0};
        if (head.size() < 4 || bytes::be16(head, 2) < 2)
            return std::nullopt;
        return Segment{head[1], at, at + 2 + std::uint64_t{bytes::be16(head, 2)}, bytes::be16(head, 2)};
    }
    return std::nullopt;
}

bool startsJpeg(ProbeSource &source)
{
    const Bytes start = source.read(0, 2);
    return start.size() == 2 && start[0] == MarkerByte && start[1] == StartOfImage;
}

constexpr std::uint8_t App1 = 0xe1;
constexpr std::uint8_t App13 = 0xed;
constexpr std::string_view ExifName{"Exif\0\0", 6};
constexpr std::string_view XmpName{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view PhotoshopName{"Photoshop 3.0\0", 14};

// The form of the metadata block a segment's payload holds, by the name it begins with.
std::optional<MetadataBlock> metadataOf(ProbeSource &source, const Segment &segment)
{
    const std::uint64_t payload = segment.at + 4;
    const std::uint64_t length = segment.length - 2u;
    const Bytes name = source.read(payload, static_cast<std::size_t>(std::min<std::uint64_t>(length, XmpName.size())));
    const std::string_view text(reinterpret_cast<const char *>(name.data()), name.size());
    if (segment.marker == App1 && text.starts_with(ExifName))
        return MetadataBlock{MetadataBlock::Form::Exif, payload, length};
    if (segment.marker == App1 && text == XmpName)
        return MetadataBlock{MetadataBlock::Form::Xmp, payload + XmpName.size(), length - XmpName.size()};
    if (segment.marker == App13 && text.starts_with(PhotoshopName))
        return MetadataBlock{MetadataBlock::Form::PhotoshopResources, payload, length};
    return std::nullopt;
}

} // namespace

// JPEG file: SOI (FF D8), then segments of a marker (FF, then its code, after any fill FFs)
// and, but for SOI, EOI, TEM and RST0-7, a big-endian length (2) that counts itself and
// the segment's data. After each SOS segment comes entropy-coded data, in which an FF is
// followed by 00 or a restart marker; the next other marker ends it. EOI (FF D9) ends the
// picture.
bool reachesJpegEnd(ProbeSource &source)
{
    if (!startsJpeg(source))
        return false;
    std::uint64_t at = 2;
    for (int segment = 0; segment < MaxSegments; ++segment) {
        const std::optional<Segment> found = segmentAt(source, at);
        if (!found)
            return false;
        if (found->marker == EndOfImage)
            return true;
        at = found->end;
        if (found->marker == StartOfScan) {
            const std::optional<std::uint64_t> end = scanEnd(source, at);
            if (!end)
                return false;
            at = *end;
        }
    }
    return false;
}

// The metadata segments (APP1, APP13) come before the first scan; the walk stops there.
std::vector<MetadataBlock> jpegMetadataBlocks(ProbeSource &source)
{
    std::vector<MetadataBlock> blocks;
    if (!startsJpeg(source))
        return blocks;
    std::uint64_t at = 2;
    for (int segment = 0; segment < MaxSegments && blocks.size() < MaxMetadataBlocks; ++segment) {
        const std::optional<Segment> found = segmentAt(source, at);
        if (!found || found->marker == StartOfScan || found->marker == EndOfImage)
            break;
        if (found->marker == App1 || found->marker == App13)
            if (const std::optional<MetadataBlock> block = metadataOf(source, *found))
                blocks.push_back(*block);
        at = found->end;
    }
    return blocks;
}

} // namespace pictavo
