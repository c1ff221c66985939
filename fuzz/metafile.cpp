// The metafile probe (enhanced and placeable Windows metafiles) over any bytes.

#include "fuzz/fuzz_input.h"
#include "imaging/probes/probes.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    try {
        const PictureSize picture = probeMetafile({data, size});
        (void)picture;
    } catch (const Error &) {
    }
    return 0;
}
