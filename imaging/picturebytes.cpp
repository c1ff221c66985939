// PictureBytes: the reads of a picture file's bytes, for the decoders (into their buffer) and
// for the probes (a range, kept for the next read), from an open file or from memory.

#include "imaging/picturebytes.h"

#include "platform/Error.h"
#include "platform/files.h"

#include <algorithm>
#include <cstring>

namespace pictavo {

std::int64_t PictureBytes::read(std::uint64_t at, std::uint8_t *to, std::size_t size) const
{
    if (isFile())
        return readFully(descriptor, to, size, static_cast<off_t>(at));
    // Past this test the subtraction below cannot wrap. With 100 bytes in memory, 32 asked for at
    // 90 give 10.
    if (at >= inMemory.size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(size, inMemory.size() - at);
    std::memcpy(to, inMemory.data() + at, n);
    return static_cast<std::int64_t>(n);
}

Bytes PictureBytes::heldBytes() const
{
    return Bytes(heldInMore ? more.get() : page.data(), heldSize);
}

// A range running past the held bytes still counts as held when they reach the file's end, since a
// new read would find no more. With 4096 bytes held from 0, 10 bytes at 4090 need a new read
// unless the file ends there.
bool PictureBytes::holds(std::uint64_t offset, std::size_t length) const
{
    const bool inside = offset >= heldStart && offset - heldStart <= heldSize;
    return inside && (offset - heldStart + length <= heldSize || heldToEnd);
}

// Shortens the range to what is there, as read does, but leaves the held state alone.
Bytes PictureBytes::held(std::uint64_t offset, std::size_t length) const
{
    if (!isFile()) {
        if (offset >= inMemory.size())
            return {};
        const auto at = static_cast<std::size_t>(offset);
        return inMemory.subspan(at, std::min(length, inMemory.size() - at));
    }
    if (!holds(offset, length))
        return {};
    const auto at = static_cast<std::size_t>(offset - heldStart);
    return heldBytes().subspan(at, std::min(length, heldSize - at));
}

Bytes PictureBytes::read(std::uint64_t offset, std::size_t length)
{
    if (!isFile() || holds(offset, length))
        return held(offset, length);
    // With firstRead 4096, a request for 8 bytes reads 4096 into page, while one for 10000 goes to
    // more.
    const std::size_t wanted = std::max(length, firstRead);
    heldInMore = wanted > page.size();
    // The old buffer's bytes need no copying, as the read below replaces whatever was held.
    if (heldInMore && wanted > moreSize) {
        more = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
        moreSize = wanted;
    }
    const ssize_t got = readFully(descriptor, heldInMore ? more.get() : page.data(), wanted, static_cast<off_t>(offset));
    if (got < 0) {
        heldSize = 0;
        throw Error("Stream read error");
    }
    heldStart = offset;
    heldSize = static_cast<std::size_t>(got);
    // Only a short read shows the end. A file ending exactly at wanted bytes leaves this false,
    // and the next read there gets 0 bytes and sets it.
    heldToEnd = heldSize < wanted;
    return heldBytes().first(std::min(length, heldSize));
}

} // namespace pictavo
