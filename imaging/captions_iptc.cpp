// The IPTC reader of captions: Caption/Abstract from the IPTC-IIM resource of Photoshop's
// image resources (a JPEG APP13 segment), in its coded character set.

#include "imaging/captions.h"

#include "imaging/probes/bytes.h"

#include <cstdint>
#include <cstring>

namespace pictavo {

namespace {

constexpr std::string_view Header{"Photoshop 3.0\0", 14};
constexpr std::uint16_t IptcResource = 0x0404;
constexpr std::uint8_t DatasetTag = 0x1c;
// ESC % G: UTF-8, as the coded character set (1:90) names it.
constexpr std::string_view Utf8Set = "\x1b%G";

// Photoshop image resources, each big-endian:
//
// | size | meaning                                                       |
// |------|---------------------------------------------------------------|
// | 4    | "8BIM"                                                        |
// | 2    | resource id (0x0404: IPTC-IIM)                                |
// | 1 + n| its name: a length byte and n bytes, padded to an even length |
// | 4    | size of the data                                              |
// | size | the data, padded to an even length                            |
//
// The data of the first IPTC resource; empty when there is none.
Bytes iptcData(Bytes resources)
{
    std::size_t at = Header.size();
    while (at + 4 + 2 + 2 + 4 <= resources.size()) {
        if (std::memcmp(resources.data() + at, "8BIM", 4) != 0)
            return {};
        const std::uint16_t id = bytes::be16(resources, at + 4);
        std::size_t name = std::size_t{1} + resources[at + 6];
        name += name & 1;
        const std::size_t sizeAt = at + 6 + name;
        if (sizeAt + 4 > resources.size())
            return {};
        const std::uint32_t size = bytes::be32(resources, sizeAt);
        const std::size_t data = sizeAt + 4;
        if (size > resources.size() - data)
            return {};
        if (id == IptcResource)
            return resources.subspan(data, size);
        at = data + size + (size & 1);
    }
    return {};
}

} // namespace

// IPTC-IIM datasets: the tag 1C, the record and dataset numbers (one byte each), the data's
// length (2 bytes, big-endian; with its top bit set, the number of bytes of a longer length
// that follows), the data. The coded character set (1:90) comes before record 2.
std::optional<std::string> iptcCaption(Bytes resources)
{
    if (resources.size() < Header.size() || std::memcmp(resources.data(), Header.data(), Header.size()) != 0)
        return std::nullopt;
    const Bytes iptc = iptcData(resources);
    bool utf8 = false;
    for (std::size_t at = 0; at + 5 <= iptc.size() && iptc[at] == DatasetTag;) {
        const std::uint8_t record = iptc[at + 1], dataset = iptc[at + 2];
        std::uint64_t length = bytes::be16(iptc, at + 3);
        std::size_t data = at + 5;
        if ((length & 0x8000) != 0) {
            const std::size_t lengthBytes = length & 0x7fff;
            if (lengthBytes > 4 || data + lengthBytes > iptc.size())
                return std::nullopt;
            length = 0;
            for (std::size_t k = 0; k < lengthBytes; ++k)
                length = (length << 8) | iptc[data + k];
            data += lengthBytes;
        }
        if (length > iptc.size() - data)
            return std::nullopt;
        const std::string_view text(reinterpret_cast<const char *>(iptc.data() + data), static_cast<std::size_t>(length));
        if (record == 1 && dataset == 90)
            utf8 = text == Utf8Set;
        if (record == 2 && dataset == 120)
            return utf8 ? utf8Replaced(text) : utf8FromLatin1(text);
        at = data + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

} // namespace pictavo
