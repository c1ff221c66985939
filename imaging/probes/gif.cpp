#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "platform/Error.h"

#include <cstring>

namespace pictavo {

// GIF header and logical screen descriptor, 13 bytes, little-endian:
//
// | offset | size | meaning                                          |
// |--------|------|--------------------------------------------------|
// | 0      | 6    | signature "GIF87a" or "GIF89a"                   |
// | 6      | 2    | logical screen width                             |
// | 8      | 2    | logical screen height                            |
// | 10     | 1    | flags: global colour table, its size             |
// | 11     | 1    | background colour index                          |
// | 12     | 1    | pixel aspect ratio                               |
//
// The picture is the logical screen, upright: GIF records no orientation. The frames that
// follow are not read.
ProbedPicture probeGif(ProbeSource &source)
{
    const Bytes header = source.read(0, 13);
    if (header.size() < 13 || (std::memcmp(header.data(), "GIF87a", 6) != 0 && std::memcmp(header.data(), "GIF89a", 6) != 0))
        throw Error("GIF image is not valid");
    ProbedPicture picture;
    picture.stored = {bytes::le16(header, 6), bytes::le16(header, 8)};
    return picture;
}

} // namespace pictavo
