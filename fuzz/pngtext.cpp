// The PNG reader of captions over any chunk data. The first byte chooses the chunk: iTXt,
// tEXt or zTXt; its text is UTF-8, within three bytes for each byte inflated (at most the
// bound), and an XMP text is said to be one only from an iTXt chunk.

#include "fuzz/caption_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    if (size == 0)
        return 0;
    constexpr MetadataBlock::Form Forms[] = {MetadataBlock::Form::PngText, MetadataBlock::Form::PngLatin1Text,
                                             MetadataBlock::Form::PngCompressedText};
    const MetadataBlock::Form form = Forms[data[0] % 3];
    const std::optional<PngTextCaption> caption = pngTextCaption({data + 1, size - 1}, form);
    if (!caption)
        return 0;
    fuzz::checkCaptionText(caption->text, 3 * MaxCaptionBlockBytes);
    PICTAVO_FUZZ_CHECK(caption->form == CaptionForm::PngText ||
                       (caption->form == CaptionForm::Xmp && form == MetadataBlock::Form::PngText));
    return 0;
}
