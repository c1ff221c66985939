// The EXIF reader's texts over any bytes. The first byte chooses: even, the rest is a bare
// TIFF block whose ImageDescription, Make and Model come back no longer than the bound and
// whose UserComment is UTF-8; odd, the rest is a UserComment's value, read in the byte order
// of the byte's second bit, as UTF-8 no longer than three bytes for each byte of it.

#include "fuzz/caption_checks.h"
#include "imaging/probes/source_exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const Bytes rest(data + 1, size - 1);
    if (mode % 2 == 1) {
        fuzz::checkCaptionText(userCommentText(rest, (mode & 2) != 0), 3 * rest.size());
        return 0;
    }
    PictureBytes memory(rest);
    SourcePayload tiff(memory, 0, rest.size());
    const ExifTexts texts = exifTexts(tiff);
    for (const std::string *text : {&texts.description, &texts.make, &texts.model})
        PICTAVO_FUZZ_CHECK(text->size() <= MaxCaptionBlockBytes && text->size() <= rest.size());
    fuzz::checkCaptionText(texts.userComment, 3 * rest.size());
    return 0;
}
