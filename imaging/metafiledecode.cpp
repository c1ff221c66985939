// Metafiles for the decoding of every picture kind: they are not drawn. The decoder reads
// the header the metafile probe reads and gives the outcome NotDrawn with the metafile's
// size, or Damaged when the header is not a metafile's.

#include "imaging/kinddecoders.h"

#include "platform/Error.h"

#include <array>
#include <cerrno>

namespace pictavo {

namespace {

// The longest header the probe reads: an enhanced metafile's header record.
constexpr std::size_t HeaderBytes = 88;

} // namespace

DecodeResult MetafileDecoder::decode(const PictureInput &input, const DecodeRequest &, DecodedPicture &out)
{
    out = {};
    std::array<std::uint8_t, HeaderBytes> header{};
    const std::int64_t got = input.read(0, header.data(), header.size());
    if (got < 0)
        return {DecodeOutcome::ReadFailed, errno};
    try {
        out.fullSize = probeMetafile(Bytes(header.data(), static_cast<std::size_t>(got)));
    } catch (const Error &) {
        return {DecodeOutcome::Damaged};
    }
    return {DecodeOutcome::NotDrawn};
}

} // namespace pictavo
