// The IPTC reader of captions over any Photoshop image resources: the Caption/Abstract it
// finds is UTF-8 (Latin-1 converted, or UTF-8 with its faults replaced), at most three bytes
// for each byte of the resources.

#include "fuzz/caption_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    const std::optional<std::string> caption = iptcCaption({data, size});
    if (caption)
        fuzz::checkCaptionText(*caption, 3 * size);
    return 0;
}
