// WebP pictures through libwebp, their chunks and animations through its demux: the file
// read whole, its canvas and its ICCP and EXIF chunks, then the first frame of an animation
// or the still picture, turned upright by its EXIF orientation.

#include "imaging/kinddecoders.h"

#include "imaging/jpeg.h"
#include "imaging/probes/source_exif.h"
#include "platform/files.h"

#include <webp/decode.h>
#include <webp/demux.h>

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
    // Room for the file as it is now: no more.
    FileInfo info;
    if (openFileInfo(input.fd(), info) == 0 && static_cast<std::int64_t>(info.size) <= limit)
        file.reserve(static_cast<std::size_t>(info.size));
    bool tooLarge = false;
    const int error = readInPieces(input.fd(), [&](std::string_view piece) {
        tooLarge = static_cast<std::int64_t>(file.size() + piece.size()) > limit;
        if (!tooLarge)
            file.insert(file.end(), piece.begin(), piece.end());
        return !tooLarge;
    }, 0);
    return tooLarge ? EFBIG : error;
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

// The first frame of an animation into stored, composed on the canvas (width x height,
// RGBA); false when it cannot be decoded.
bool firstFrame(const WebPData &data, int width, int height, std::vector<std::uint8_t> &stored)
{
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
    return ok;
}

// A still picture into stored (width x height): its channels, 4 with alpha, else 3; 0 when
// it cannot be decoded.
int stillPicture(const WebPData &data, const WebPBitstreamFeatures &features, int width, int height,
                 std::vector<std::uint8_t> &stored)
{
    const int channels = features.has_alpha ? 4 : 3;
    const int stride = width * channels;
    stored.resize(static_cast<std::size_t>(stride) * height);
    const std::uint8_t *decoded =
        features.has_alpha ? WebPDecodeRGBAInto(data.bytes, data.size, stored.data(), stored.size(), stride)
                           : WebPDecodeRGBInto(data.bytes, data.size, stored.data(), stored.size(), stride);
    return decoded ? channels : 0;
}

// What a decode holds, as measured: 8 bytes a pixel for a lossy picture without alpha (the
// picture, 4 bytes a pixel, once more when turned); 16 for lossless data (a lossy picture's
// alpha is such data too), whose decoder holds the whole picture's ARGB and its transforms
// besides; 20 for an animation, whose decoder holds its canvas and the previous frame's
// too; and the file's bytes, which libwebp decodes from whole (read into memory from a file).
std::int64_t decodeBytes(const WebPBitstreamFeatures &features, bool animation, int width, int height,
                         std::size_t fileBytes)
{
    const bool plainLossy = features.format == 1 && !features.has_alpha;
    const std::int64_t perPixel = animation ? 20 : plainLossy ? 8 : 16;
    return perPixel * width * height + static_cast<std::int64_t>(fileBytes);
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
    if (request.beforeDecoding)
        request.beforeDecoding(decodeBytes(features, flags & ANIMATION_FLAG, width, height, bytes.size()));
    out.colour.icc = chunkOf(demux.demux, "ICCP");
    const std::vector<std::uint8_t> exif = chunkOf(demux.demux, "EXIF");
    const int orientation = exif.empty() ? 1 : exifOrientationOf(exif);

    // A file with the animation flag but a single frame is a still picture.
    const bool animated = (flags & ANIMATION_FLAG) && WebPDemuxGetI(demux.demux, WEBP_FF_FRAME_COUNT) > 1;
    const int channels = (flags & ANIMATION_FLAG) ? (firstFrame(data, width, height, stored) ? 4 : 0)
                                                  : stillPicture(data, features, width, height, stored);
    if (channels == 0)
        return {DecodeOutcome::Damaged};
    turnUpright(stored.data(), width, height, channels, orientation, out.pixels, out.width, out.height);
    out.layout = channels == 4 ? PixelLayout::Rgba : PixelLayout::Rgb;
    out.fullSize = {out.width, out.height};
    out.animated = animated;
    return {};
}

} // namespace pictavo
