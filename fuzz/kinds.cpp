// The probes of PNG, GIF, WebP and HEIF files over any bytes: the first byte chooses the
// probe, the rest is the file.

#include "fuzz/fuzz_input.h"
#include "imaging/probes/probes.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    if (size == 0)
        return 0;
    MemorySource source({data + 1, size - 1});
    try {
        ProbedPicture picture;
        switch (data[0] % 4) {
        case 0: picture = probePng(source); break;
        case 1: picture = probeGif(source); break;
        case 2: picture = probeWebp(source); break;
        default: picture = probeHeif(source, "HEIF image is not valid"); break;
        }
        PICTAVO_FUZZ_CHECK(picture.stored.width >= 0 && picture.stored.height >= 0);
        PICTAVO_FUZZ_CHECK(picture.orientation >= 1 && picture.orientation <= 8);
    } catch (const Error &) {
    }
    return 0;
}
