#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "platform/Error.h"

namespace pictavo {

// Icon directory header, 6 bytes, little-endian:
//
// | offset | size | meaning                                  |
// |--------|------|------------------------------------------|
// | 0      | 2    | reserved                                 |
// | 2      | 2    | resource type: 1 icon (0 stock icon)     |
// | 4      | 2    | number of images                         |
//
// The images themselves are not examined: an icon is drawn at the standard icon size.
PictureSize probeIco(Bytes header)
{
    if (header.size() < 6)
        throw Error("Stream read error");
    const std::uint16_t type = bytes::le16(header, 2);
    if (type != 0 && type != 1)
        throw Error("Icon image is not valid");
    return {StandardIconSize, StandardIconSize};
}

} // namespace pictavo
