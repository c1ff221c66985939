// The probes of PNG, GIF, WebP and HEIF files over any bytes, with the readers of what they
// find (the metadata blocks' GPS positions, what a HEIF decode decodes), and the walk of a
// JPEG file to its end marker: the first byte chooses the reader, the rest is the file.

#include "fuzz/fuzz_input.h"
#include "imaging/probes/probes.h"
#include "platform/Error.h"

namespace {

using namespace pictavo;

ProbedPicture probed(std::uint8_t choice, ProbeSource &source)
{
    switch (choice % 4) {
    case 0: return probePng(source);
    case 1: return probeGif(source);
    case 2: return probeWebp(source);
    default: break;
    }
    const HeifDecoding decoding = probeHeifDecoding(source, "HEIF image is not valid");
    PICTAVO_FUZZ_CHECK(decoding.canvas.width >= 0 && decoding.canvas.height >= 0 && decoding.codedPixels >= 0);
    return probeHeif(source, "HEIF image is not valid");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    MemorySource source({data + 1, size - 1});
    try {
        if (data[0] % 5 == 4) {
            reachesJpegEnd(source);
            return 0;
        }
        const ProbedPicture picture = probed(data[0], source);
        PICTAVO_FUZZ_CHECK(picture.stored.width >= 0 && picture.stored.height >= 0);
        PICTAVO_FUZZ_CHECK(picture.orientation >= 1 && picture.orientation <= 8);
        for (const MetadataBlock &block : picture.metadata)
            holdsPosition(source, block);
    } catch (const Error &) {
    }
    return 0;
}
