// The bitmap probe over any header bytes and any stated file size.

#include "fuzz/fuzz_input.h"
#include "imaging/probes/probes.h"
#include "platform/Error.h"

#include <cstring>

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
    try {
        const PictureSize picture = probeBmp({data, size}, fileSize);
        (void)picture;
    } catch (const Error &) {
    }
    return 0;
}
