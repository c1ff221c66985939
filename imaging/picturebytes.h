#pragma once

// The bytes of one picture file, from an open file or from memory, as the probes and the
// decoders read them: ProbeSource, the probes' bounded reads of a range at a time, and
// PictureBytes, the one adapter behind it, which also reads into a decoder's buffer. A file
// is read through platform/files's one reading primitive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pictavo {

using Bytes = std::span<const std::uint8_t>;

// The bytes of one picture file, as the probes of kinds whose headers have no fixed length
// (PNG chunks, a HEIF meta box) read them: a range at a time, each read bounded by the
// probe.
class ProbeSource {
public:
    // The bytes from offset on, length of them or fewer where the file ends; valid until the
    // next read. Throws Error("Stream read error") when the file cannot be read.
    virtual Bytes read(std::uint64_t offset, std::size_t length) = 0;

protected:
    ~ProbeSource() = default;
};

// A picture file open as a descriptor (which stays the caller's), or a whole file already in
// memory.
//
// The probes' read of a file keeps what it read: a read that those bytes hold costs nothing,
// any other reads at least firstRead bytes from its offset (one page of the file for the
// kinds of the kinds table), so that a header walked a few bytes at a time is read in one
// go. A read of memory is a part of it, never a copy.
//
// The decoders' read copies into their buffer, for a file in bounded pieces as the decoder
// asks (never whole, so that memory grows with the decode and not with the file); it keeps
// nothing.
class PictureBytes final : public ProbeSource {
public:
    static PictureBytes file(int fd, std::size_t firstRead = 0) { return PictureBytes(fd, {}, firstRead); }
    static PictureBytes memory(Bytes bytes) { return PictureBytes(-1, bytes, 0); }
    explicit PictureBytes(Bytes bytes) : PictureBytes(-1, bytes, 0) {}

    bool isFile() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    // The whole file, when it is in memory; empty for a file.
    Bytes bytes() const { return inMemory; }

    // Up to size bytes from offset at into to: the number read (0 at the end, fewer only
    // at the end), or -1 with errno set.
    std::int64_t read(std::uint64_t at, std::uint8_t *to, std::size_t size) const;
    Bytes read(std::uint64_t offset, std::size_t length) override;
    // What read would give, from the bytes that the last read of a file holds (a file in
    // memory holds them all): nothing is read, and what they do not hold is empty.
    Bytes held(std::uint64_t offset, std::size_t length) const;

private:
    PictureBytes(int fd, Bytes bytes, std::size_t firstRead) : descriptor(fd), inMemory(bytes), firstRead(firstRead)
    {
    }
    Bytes heldBytes() const;
    bool holds(std::uint64_t offset, std::size_t length) const;

    int descriptor;
    Bytes inMemory;
    std::size_t firstRead;
    // What the last probe's read of a file read: heldSize bytes from heldStart, in page or,
    // when larger, in more; heldToEnd when they reach the end of the file.
    std::array<std::uint8_t, 4096> page;
    // Room for a larger read, as large as the largest so far; never cleared before a read
    // fills it.
    std::unique_ptr<std::uint8_t[]> more;
    std::size_t moreSize = 0;
    std::uint64_t heldStart = 0;
    std::size_t heldSize = 0;
    bool heldInMore = false;
    bool heldToEnd = false;
};

} // namespace pictavo
