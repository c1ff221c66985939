// BoxReader: box headers read and checked against their parent's range, full-box versions
// and flags, and bounded reads of a box's body.

#include "imaging/boxes.h"

#include "imaging/probes/bytes.h"
#include "platform/Error.h"

#include <algorithm>
#include <string>

namespace pictavo {

namespace {

constexpr std::size_t HeaderBytes = 8;
constexpr std::size_t LargeHeaderBytes = 16;

} // namespace

void BoxReader::invalid() const
{
    throw Error(std::string(invalidText));
}

Bytes BoxReader::bytesAt(std::uint64_t pos, std::size_t n)
{
    // The first test keeps pos - keptStart from wrapping below zero. A range that runs past the
    // kept bytes is not served in part but read anew.
    if (pos >= keptStart && pos - keptStart < kept.size()) {
        const auto at = static_cast<std::size_t>(pos - keptStart);
        if (n <= kept.size() - at)
            return kept.subspan(at, n);
    }
    // Given up before the read, since kept bytes are valid only while source has read nothing
    // since.
    kept = {};
    return source.read(pos, n);
}

std::optional<Box> BoxReader::next(std::uint64_t pos, std::uint64_t end)
{
    if (pos == end)
        return std::nullopt;
    if (pos > end || (end != FileEnd && end - pos < HeaderBytes))
        invalid();
    // Sixteen bytes at once, so a 64-bit size needs no second read, but never past the parent's
    // end.
    const Bytes head = bytesAt(pos, static_cast<std::size_t>(std::min<std::uint64_t>(LargeHeaderBytes, end - pos)));
    if (head.empty() && end == FileEnd)
        return std::nullopt;
    if (head.size() < HeaderBytes)
        invalid();
    std::uint64_t size = bytes::be32(head, 0);
    std::size_t header = HeaderBytes;
    if (size == 1) {
        if (head.size() < LargeHeaderBytes)
            invalid();
        size = (std::uint64_t{bytes::be32(head, 8)} << 32) | bytes::be32(head, 12);
        header = LargeHeaderBytes;
    } else if (size == 0) {
        // Among the top-level boxes this makes pos + size come to FileEnd, which marks the box as
        // open-ended.
        size = end - pos;
    }
    // Comparing with end - pos avoids overflow in pos + size. A size of at least the header also
    // makes forEach move forward at every step.
    if (size < header || size > end - pos)
        invalid();
    return Box{bytes::be32(head, 4), pos, pos + header, pos + size};
}

Box BoxReader::box(std::uint64_t pos, std::uint64_t end)
{
    const std::optional<Box> found = next(pos, end);
    if (!found)
        invalid();
    return *found;
}

std::optional<Box> BoxReader::find(std::uint32_t type, std::uint64_t pos, std::uint64_t end, int maxBoxes)
{
    std::optional<Box> found;
    int looked = 0;
    forEach(pos, end, [&](const Box &box) {
        if (box.type == type)
            found = box;
        return !found && ++looked < maxBoxes;
    });
    return found;
}

Bytes BoxReader::body(const Box &box, std::uint64_t at, std::size_t n)
{
    // at is checked first, so that the subtraction cannot wrap.
    if (at > box.bodySize() || n > box.bodySize() - at)
        invalid();
    const Bytes got = bytesAt(box.body + at, n);
    // A box ending at FileEnd passes the check above whatever the file's length; only a short read
    // shows the end.
    if (got.size() < n)
        invalid();
    return got;
}

Bytes BoxReader::whole(const Box &box, std::size_t limit)
{
    const bool toTheEnd = box.end == FileEnd;
    if (!toTheEnd && box.end - box.start > limit)
        invalid();
    const std::size_t wanted = toTheEnd ? limit : static_cast<std::size_t>(box.end - box.start);
    const Bytes got = bytesAt(box.start, wanted);
    if (toTheEnd ? got.size() == limit : got.size() < wanted)
        invalid();
    // Set after bytesAt, which may have cleared it. A whole() of an inner box narrows the kept
    // range to that box.
    kept = got;
    keptStart = box.start;
    return got;
}

FullBox BoxReader::fullBox(const Box &box)
{
    const Bytes head = body(box, 0, FullBoxHeaderBytes);
    // Bytes 00 00 01 02 give version 0 and flags 0x102.
    return {head[0], (std::uint32_t{head[1]} << 16) | (std::uint32_t{head[2]} << 8) | head[3]};
}

} // namespace pictavo
