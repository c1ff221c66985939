// The icon probe over any bytes.

#include "fuzz/fuzz_input.h"
#include "imaging/probes/probes.h"
#include "platform/Error.h"

// An Error from the probe is an accepted answer to malformed bytes; a size that is returned must
// be the standard icon square.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    try {
        const PictureSize picture = probeIco({data, size});
        PICTAVO_FUZZ_CHECK(picture.width == StandardIconSize && picture.height == StandardIconSize);
    } catch (const Error &) {
    }
    return 0;
}
