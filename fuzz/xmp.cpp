// The XMP reader of captions over any text: the dc:description it finds is UTF-8, at most
// three bytes for each byte read (a faulty byte becomes U+FFFD), and a caption made of it is
// as captionText promises.

#include "fuzz/caption_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    const std::string_view xmp(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> description = xmpDescription(xmp);
    if (!description)
        return 0;
    fuzz::checkCaptionText(*description, 3 * size);
    fuzz::checkCaption(captionText(*description));
    return 0;
}
