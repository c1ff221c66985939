// A picture file of any bytes through the web copies' whole path: decoded by the decoding
// of every kind (from an open file and from memory alike), in sRGB, at the scale for the
// planned copies, and once more with the rows resized into the largest copy as they are decoded
// (the same copy as from the whole decode); each copy resized to its planned size (with straight
// alpha for RGBA), encoded (PNG for RGBA), and read back at that size: the viewer's copy,
// the 2x and 1x copies and the thumbnail alike. The first byte chooses the kind: JPEG, bitmap, PNG, GIF, WebP, AVIF or HEIC.
// libheif is prepared before the first AVIF or HEIC input is decoded, as a run prepares it.

#include "album/copyplan.h"
#include "fuzz/fuzz_input.h"
#include "imaging/decode.h"
#include "imaging/jpeg.h"
#include "imaging/jpegencode.h"
#include "imaging/kinddecoders.h"
#include "imaging/pngencode.h"
#include "imaging/resize.h"

#include <algorithm>
#include <array>
#include <iterator>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    if (size == 0)
        return 0;
    constexpr PictureKind Kinds[] = {PictureKind::Jpeg, PictureKind::Bitmap, PictureKind::Png, PictureKind::Gif,
                                     PictureKind::WebP, PictureKind::Avif, PictureKind::Heic};
    const PictureKind kind = Kinds[data[0] % std::size(Kinds)];
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    if (decodedByLibheif(kind))
        prepareHeifDecoding();   // as a run does before its first HEIF decode

    // Small limits, so that an input declaring a huge picture is refused quickly, as the
    // program refuses one beyond its own limits.
    DecodeRequest request;
    request.maxPixels = 1 << 18;
    request.maxBufferBytes = 16 << 20;
    request.maxScans = 100;

    // The decode's scale comes from the plan of the picture's own size, as the copies' does;
    // the size is the headers', read first.
    static PictureDecoder decoder;   // one a worker, kept from picture to picture
    static JpegDecoder headers;
    PictureSize upright;
    if (kind == PictureKind::Jpeg) {
        JpegInfo info;
        if (headers.readHeaders(file, info) == 0)
            upright = uprightSize(info);
    } else {
        DecodedPicture whole;
        if (decoder.decode(kind, PictureInput::memory(file), request, whole).decoded())
            upright = whole.fullSize;
    }
    const WebCopyPlan plan = planWebCopies(kind, upright);
    // Every copy the plan may have, the largest first: the viewer's, 2x, 1x, the thumbnail.
    constexpr WebCopyKind Copies[] = {WebCopyKind::Viewer, WebCopyKind::TwoX, WebCopyKind::OneX, WebCopyKind::Thumb};
    for (const WebCopyKind k : Copies) {
        const PictureSize copy = plan.size(k);
        request.atLeast.width = std::max(request.atLeast.width, 2 * copy.width);
        request.atLeast.height = std::max(request.atLeast.height, 2 * copy.height);
    }

    const int fd = memfd_create("picture", MFD_CLOEXEC);
    PICTAVO_FUZZ_CHECK(fd >= 0);
    PICTAVO_FUZZ_CHECK(file.empty() || ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()));
    static DecodedPicture fromFile;
    const DecodeResult result = decoder.decode(kind, PictureInput::file(fd), request, fromFile);
    ::close(fd);
    static DecodedPicture fromMemory;
    const DecodeResult again = decoder.decode(kind, PictureInput::memory(file), request, fromMemory);
    PICTAVO_FUZZ_CHECK(result.outcome == again.outcome);
    PICTAVO_FUZZ_CHECK(result.brokenProfile == again.brokenProfile);
    PICTAVO_FUZZ_CHECK(fromFile.pixels == fromMemory.pixels);
    if (!result.decoded()) {
        PICTAVO_FUZZ_CHECK(fromFile.pixels.empty());
        return 0;
    }

    // Decoded again with its rows handed over as they come (as the copies take a JPEG stored
    // upright), each straight into the largest copy: the same copy as from the whole decode.
    const auto largest = std::find_if(std::begin(Copies), std::end(Copies),
                                      [&](WebCopyKind k) { return plan.size(k).width > 0; });
    const PictureSize largestSize = largest != std::end(Copies) ? plan.size(*largest) : PictureSize{};
    static DecodedPicture streamed;
    if (largestSize.width > 0) {
        static std::vector<std::uint8_t> streamedCopy;
        ResizedRows sink(largestSize, streamedCopy);
        DecodeRequest streaming = request;
        streaming.rows = &sink;
        const DecodeResult rows = decoder.decode(kind, PictureInput::memory(file), streaming, streamed);
        PICTAVO_FUZZ_CHECK(rows.outcome == result.outcome);
        if (rows.decoded() && rows.streamed) {
            PICTAVO_FUZZ_CHECK(kind == PictureKind::Jpeg && streamed.pixels.empty());
            PICTAVO_FUZZ_CHECK(sink.made());
            PICTAVO_FUZZ_CHECK(streamed.width == fromFile.width && streamed.height == fromFile.height);
            static std::vector<std::uint8_t> fromWhole;
            resizePixels(fromFile.pixels, fromFile.width, fromFile.height, fromFile.channels(), largestSize.width,
                         largestSize.height, ResizeFilter::Lanczos3, fromWhole);
            PICTAVO_FUZZ_CHECK(streamedCopy == fromWhole);
        } else if (rows.decoded()) {
            PICTAVO_FUZZ_CHECK(streamed.pixels == fromFile.pixels);
        }
    }

    const DecodedPicture &d = fromFile;
    PICTAVO_FUZZ_CHECK(d.layout == PixelLayout::Grey || d.layout == PixelLayout::Rgb || d.layout == PixelLayout::Rgba);
    PICTAVO_FUZZ_CHECK(d.pixels.size() == static_cast<std::size_t>(d.width) * d.height * d.channels());
    PICTAVO_FUZZ_CHECK(std::int64_t{d.width} * d.height <= request.maxPixels);
    PICTAVO_FUZZ_CHECK(d.width <= d.fullSize.width && d.height <= d.fullSize.height);
    if (kind == PictureKind::Jpeg && upright.width > 0)
        PICTAVO_FUZZ_CHECK(d.fullSize == upright);
    if (d.width <= 0 || d.height <= 0)
        return 0;

    static JpegEncoder encoder;
    static JpegDecoder reader;
    static std::vector<std::uint8_t> copy;
    static std::string jpeg;
    static std::string png;
    static Image back;
    for (const WebCopyKind k : Copies) {
        const PictureSize size = plan.size(k);
        if (size.width == 0)
            continue;
        // The decode covers every planned copy, so that none is made larger than its source.
        PICTAVO_FUZZ_CHECK(d.width >= size.width && d.height >= size.height);
        PICTAVO_FUZZ_CHECK(size.width <= d.fullSize.width && size.height <= d.fullSize.height);
        if (d.channels() == 4) {
            // Straight alpha: PNG copies, read back with their alpha.
            resizeStraightAlpha(d.pixels, d.width, d.height, size.width, size.height, ResizeFilter::Lanczos3, copy);
            PICTAVO_FUZZ_CHECK(copy.size() == static_cast<std::size_t>(size.width) * size.height * 4);
            PICTAVO_FUZZ_CHECK(encodePng(copy, size.width, size.height, 4, png) == 0);
            static DecodedPicture pngBack;
            PICTAVO_FUZZ_CHECK(decoder.decode(PictureKind::Png, PictureInput::memory(fuzz::bytesOf(png)), {}, pngBack)
                                   .decoded());
            PICTAVO_FUZZ_CHECK(pngBack.layout == PixelLayout::Rgba && pngBack.pixels == copy);
            continue;
        }
        resizePixels(d.pixels, d.width, d.height, d.channels(), size.width, size.height, ResizeFilter::Lanczos3, copy);
        PICTAVO_FUZZ_CHECK(copy.size() == static_cast<std::size_t>(size.width) * size.height * d.channels());
        PICTAVO_FUZZ_CHECK(encoder.encode(copy, size.width, size.height, WebCopyQuality, jpeg, d.channels()) == 0);
        PICTAVO_FUZZ_CHECK(reader.decode(fuzz::bytesOf(jpeg), 8, back) == 0);
        PICTAVO_FUZZ_CHECK(back.width == size.width && back.height == size.height);
    }
    return 0;
}
