// A picture's caption over any file. The first byte chooses how its blocks are found: the
// JPEG walk, or the probe of PNG, WebP or HEIF; every block the JPEG walk finds begins in the
// file, the file is read no more than the bound at a time for a caption, and the caption
// is as captionText promises.

#include "fuzz/caption_checks.h"
#include "imaging/kinds.h"
#include "platform/Error.h"
#include "tests/support/longest_read.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    if (size == 0)
        return 0;
    constexpr const char *Names[] = {"x.jpg", "x.png", "x.webp", "x.heic"};
    const char *name = Names[data[0] % 4];
    const Bytes file(data + 1, size - 1);
    test::LongestRead source(file);
    std::vector<MetadataBlock> blocks;
    try {
        if (data[0] % 4 == 0) {
            blocks = jpegMetadataBlocks(source);
            for (const MetadataBlock &block : blocks)
                PICTAVO_FUZZ_CHECK(block.offset <= file.size());
        } else {
            blocks = pictureKindRowOf(name, true)->probeSource(source).metadata;
        }
    } catch (const Error &) {
        return 0;
    }
    source.longest = 0;
    fuzz::checkCaption(pictureCaption(source, blocks));
    // A HEIF block may be larger than the file: its reads are still bounded.
    PICTAVO_FUZZ_CHECK(source.longest <= std::max<std::size_t>(MaxCaptionBlockBytes, MaxMetadataBytes + 8));
    return 0;
}
