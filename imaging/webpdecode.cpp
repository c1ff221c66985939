// WebP pictures through libwebp, their chunks and animations through its demux.

#include "imaging/kinddecoders.h"

#include "imaging/jpeg.h"
#include "imaging/probes/source_exif.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <sys/stat.h>

#include <cerrno>

namespace pictavo {

int exifOrientationOf(std::span<const std::uint8_t> block)
{
    MemorySource source(block);
    return sourceExifOrientation(source, 0, block.size());
}

namespace {

// The whole file: libwebp decodes from memory. Files larger than the decode's buffer
// limit are not read.
int readWhole(const PictureInput &input, std::int64_t limit, std::vector<std::uint8_t> &file)
{
    file.clear();
    constexpr std::size_t Piece = 1 << 16;
    // Room for the file as it is now, and the piece that finds its end: no more.
    struct stat st {};
    if (::fstat(input.fd(), &st) == 0 && st.st_size >= 0 && st.st_size <= limit)
        file.reserve(static_cast<std::size_t>(st.st_size) + Piece);
    for (;;) {
        const std::size_t at = file.size();
        if (static_cast<std::int64_t>(at) > limit)
            return EFBIG;
        file.resize(at + Piece);
        const std::int64_t got = input.read(at, file.data() + at, Piece);
        if (got < 0)
            return errno;
        file.resize(at + static_cast<std::size_t>(got));
        if (got == 0)
            return 0;
    }
}

struct Demux {
    WebPDemuxer *demux;
    ~Demux() { WebPDemuxDelete(demux); }
};

// The payload of the file's first chunk of this fourCC; empty when there is none.
std::vector<std::uint8_t> chunkOf(WebPDemuxer *demux, const char *fourCc)
{
    std::vector<std::uint8_t> bytes;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, fourCc, 1, &chunk)) {
        bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return bytes;
}

} // namespace

DecodeResult WebpDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    out = {};
    std::span<const std::uint8_t> bytes = input.bytes();
    if (input.isFile()) {
        if (const int error = readWhole(input, request.maxBufferBytes, file); error == EFBIG)
            return {DecodeOutcome::TooLarge};
        else if (error != 0)
            return {DecodeOutcome::ReadFailed, error};
        bytes = file;
    }
    const WebPData data{bytes.data(), bytes.size()};
    const Demux demux{WebPDemux(&data)};
    if (!demux.demux)
        return {DecodeOutcome::Damaged};
    const int width = static_cast<int>(WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_WIDTH));
    const int height = static_cast<int>(WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_HEIGHT));
    const std::uint32_t flags = WebPDemuxGetI(demux.demux, WEBP_FF_FORMAT_FLAGS);
    if (width <= 0 || height <= 0)
        return {DecodeOutcome::Damaged};
    if (static_cast<std::int64_t>(width) * height > request.maxPixels)
        return {DecodeOutcome::TooLarge};
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.bytes, data.size, &features) != VP8_STATUS_OK)
        return {DecodeOutcome::Damaged};
    if (request.beforeDecoding) {
        // As measured: 8 bytes a pixel for a lossy picture without alpha (the picture, 4 bytes
        // a pixel, once more when turned); 16 for lossless data (a lossy picture's alpha is
        // such data too), whose decoder holds the whole picture's ARGB and its transforms
        // besides; 20 for an animation, whose decoder holds its canvas and the previous
        // frame's too; and the file's bytes, which libwebp decodes from whole (read into
        // memory from a file).
        const bool plainLossy = features.format == 1 && !features.has_alpha;
        const std::int64_t perPixel = (flags & ANIMATION_FLAG) ? 20 : plainLossy ? 8 : 16;
        request.beforeDecoding(perPixel * width * height + static_cast<std::int64_t>(bytes.size()));
    }
    out.colour.icc = chunkOf(demux.demux, "ICCP");
    const std::vector<std::uint8_t> exif = chunkOf(demux.demux, "EXIF");
    const int orientation = exif.empty() ? 1 : exifOrientationOf(exif);

    int channels = 4;
    // A file with the animation flag but a single frame is a still picture.
    const bool animated = (flags & ANIMATION_FLAG) && WebPDemuxGetI(demux.demux, WEBP_FF_FRAME_COUNT) > 1;
    if (flags & ANIMATION_FLAG) {
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        WebPAnimDecoder *animation = WebPAnimDecoderNew(&data, &options);
        std::uint8_t *canvas = nullptr;
        int timestamp = 0;
        const bool ok = animation && WebPAnimDecoderGetNext(animation, &canvas, &timestamp);
        if (ok)
            stored.assign(canvas, canvas + static_cast<std::size_t>(width) * height * 4);
        WebPAnimDecoderDelete(animation);
        if (!ok)
            return {DecodeOutcome::Damaged};
    } else {
        channels = features.has_alpha ? 4 : 3;
        const int stride = width * channels;
        stored.resize(static_cast<std::size_t>(stride) * height);
        const std::uint8_t *decoded =
            features.has_alpha ? WebPDecodeRGBAInto(data.bytes, data.size, stored.data(), stored.size(), stride)
                               : WebPDecodeRGBInto(data.bytes, data.size, stored.data(), stored.size(), stride);
        if (!decoded)
            return {DecodeOutcome::Damaged};
    }
    turnUpright(stored.data(), width, height, channels, orientation, out.pixels, out.width, out.height);
    out.layout = channels == 4 ? PixelLayout::Rgba : PixelLayout::Rgb;
    out.fullSize = {out.width, out.height};
    out.animated = animated;
    return {};
}

} // namespace pictavo
