// The bitmap probe over any header bytes and any stated file size, and the bitmap decoder
// over the same bytes: its pixels fill the size it gives, which is the probe's.

#include "fuzz/fuzz_input.h"
#include "imaging/bmpdecode.h"
#include "imaging/probes/probes.h"
#include "platform/Error.h"

#include <cstring>
#include <optional>

namespace {

// Bitmaps larger than this are not decoded here: a header may declare any size, and the
// decode would fill it.
constexpr std::int64_t FuzzMaxPixels = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    // The first eight bytes, when there are that many, are the file's length as the folder
    // reports it (a file may be longer or shorter than its header says).
    std::uint64_t fileSize = size;
    if (size >= 8) {
        std::memcpy(&fileSize, data, 8);
        data += 8;
        size -= 8;
    }
    std::optional<PictureSize> probed;
    try {
        probed = probeBmp({data, size}, fileSize);
    } catch (const Error &) {
    }

    BmpDecoder decoder;
    DecodeRequest request;
    request.maxPixels = FuzzMaxPixels;
    DecodedPicture out;
    const DecodeResult result = decoder.decode(PictureInput::memory({data, size}), request, out);
    if (!result.decoded()) {
        PICTAVO_FUZZ_CHECK(out.pixels.empty());
        return 0;
    }
    PICTAVO_FUZZ_CHECK(out.width > 0 && out.height > 0);
    PICTAVO_FUZZ_CHECK(out.pixels.size() == static_cast<std::size_t>(out.width) * out.height * out.channels());
    if (probed && fileSize == size)
        PICTAVO_FUZZ_CHECK(*probed == (PictureSize{out.width, out.height}));
    return 0;
}
