// The walk of a JPEG file's markers to its end marker, for a file whose last block does not
// hold it: a phone's motion photo, whose film follows the picture, or a file cut short.

#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"

#include <cstdint>
#include <optional>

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

} // namespace

// JPEG file: SOI (FF D8), then segments of a marker (FF, then its code, after any fill FFs)
// and, but for SOI, EOI, TEM and RST0-7, a big-endian length (2) that counts itself and
// the segment's data. After each SOS segment comes entropy-coded data, in which an FF is
// followed by 00 or a restart marker; the next other marker ends it. EOI (FF D9) ends the
// picture.
bool reachesJpegEnd(ProbeSource &source)
{
    const Bytes start = source.read(0, 2);
    if (start.size() < 2 || start[0] != MarkerByte || start[1] != StartOfImage)
        return false;
    std::uint64_t at = 2;
    for (int segment = 0; segment < MaxSegments; ++segment) {
        const Bytes head = source.read(at, 4);
        if (head.size() < 2 || head[0] != MarkerByte)
            return false;
        if (head[1] == MarkerByte) {
            ++at; // fill
            continue;
        }
        if (head[1] == EndOfImage)
            return true;
        if (standsAlone(head[1])) {
            at += 2;
            continue;
        }
        if (head.size() < 4)
            return false;
        const std::uint16_t length = bytes::be16(head, 2);
        if (length < 2)
            return false;
        at += 2 + std::uint64_t{length};
        if (head[1] == StartOfScan) {
            const std::optional<std::uint64_t> end = scanEnd(source, at);
            if (!end)
                return false;
            at = *end;
        }
    }
    return false;
}

} // namespace pictavo
