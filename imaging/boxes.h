#pragma once

// The one reader of ISO base media boxes, the container of HEIF and AVIF pictures (and of
// MP4 and QuickTime films): box headers, the version and flags of a full box, the boxes one
// after another within a parent's range, and the bytes of a box's body. Every read is
// bounded by the box it lies in and made through a ProbeSource; nothing is read past a
// header unless asked for, so a box of any size is stepped over for the cost of its header.

#include "imaging/picturebytes.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace pictavo {

constexpr std::uint32_t fourCc(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// A box header: size (4, big-endian; 1: a 64-bit size follows the type, 0: the box reaches
// the end of its parent, or of the file), type (4).
//
// | offset | size | meaning                                               |
// |--------|------|-------------------------------------------------------|
// | 0      | 4    | size of the whole box, header included; 0 or 1 as above |
// | 4      | 4    | type, four characters                                 |
// | 8      | 8    | the size, when the first field is 1                   |
// | 8 / 16 |      | the body; a full box's begins with version 1, flags 3 |
//
// Where a box lies in the file: [start, end), its body from body on.
struct Box {
    std::uint32_t type = 0;
    std::uint64_t start = 0;
    std::uint64_t body = 0;
    // BoxReader::FileEnd for a box of size 0 among the top-level boxes: it reaches the end
    // of the file, whose length the reader does not know.
    std::uint64_t end = 0;
    std::uint64_t bodySize() const { return end - body; }
    friend bool operator==(const Box &, const Box &) = default;
};

// The version and flags that begin the body of a full box.
struct FullBox {
    std::uint8_t version = 0;
    std::uint32_t flags = 0;
};
inline constexpr std::size_t FullBoxHeaderBytes = 4;

// Reads the boxes of one file through source. A box whose header is cut short, whose size
// is smaller than its header or which runs past its parent, and a read of a body past its
// box's end or the file's, throw Error(invalidText): the text of the kind being read.
class BoxReader {
public:
    // The end of the top-level boxes' range: the end of the file.
    static constexpr std::uint64_t FileEnd = std::numeric_limits<std::uint64_t>::max();

    BoxReader(ProbeSource &source, std::string_view invalidText) : source(source), invalidText(invalidText) {}

    [[noreturn]] void invalid() const;

    // The box whose header begins at pos, in a parent that ends at end (FileEnd among the
    // top-level boxes); none when pos is the parent's end, or with FileEnd, the file's.
    std::optional<Box> next(std::uint64_t pos, std::uint64_t end);
    // The same where a box must begin at pos.
    Box box(std::uint64_t pos, std::uint64_t end);
    // Calls visit(box) for the boxes one after another from pos to end, until it returns
    // false.
    template <typename Visit>
    void forEach(std::uint64_t pos, std::uint64_t end, Visit &&visit)
    {
        for (std::optional<Box> box = next(pos, end); box && visit(*box); box = next(box->end, end)) {
        }
    }
    // The first box of this type among the boxes from pos to end, of the first maxBoxes.
    std::optional<Box> find(std::uint32_t type, std::uint64_t pos, std::uint64_t end,
                            int maxBoxes = std::numeric_limits<int>::max());

    // The n bytes of box's body from at on: all of them, or the reader throws. Valid until
    // the next read.
    Bytes body(const Box &box, std::uint64_t at, std::size_t n);
    FullBox fullBox(const Box &box);
    // The whole box, header included, in one read: a box of at most limit bytes, or one
    // that reaches the end of the file within fewer than limit bytes (a read of limit bytes
    // that comes back whole cannot tell where it ends). Valid until a read outside it: the
    // reader's reads within the box are then taken from these bytes, with no call on source,
    // so that nothing else may read source while the reader is still used.
    Bytes whole(const Box &box, std::size_t limit);

private:
    // Up to n bytes from pos, fewer where the file ends.
    Bytes bytesAt(std::uint64_t pos, std::size_t n);

    ProbeSource &source;
    std::string_view invalidText;
    // What the last whole() read, from keptStart on, while source has read nothing since.
    Bytes kept;
    std::uint64_t keptStart = 0;
};

} // namespace pictavo
