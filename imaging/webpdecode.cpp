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

// libwebp's status, in words.
const char *statusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OK: return "";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    return "";
}

DecodeResult damaged(VP8StatusCode status)
{
    return {DecodeOutcome::Damaged, static_cast<int>(status), statusText(status)};
}

// Why the demux found no WebP file: a container cut short is short of data; else the
// status of its bitstream's features.
DecodeResult notDemuxed(const WebPData &data)
{
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    WebPDemuxDelete(WebPDemuxPartial(&data, &state));
    if (state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER)
        return damaged(VP8_STATUS_NOT_ENOUGH_DATA);
    WebPBitstreamFeatures features;
    if (const VP8StatusCode status = WebPGetFeatures(data.bytes, data.size, &features); status != VP8_STATUS_OK)
        return damaged(status);
    return {DecodeOutcome::Damaged, 0, "its chunks cannot be read"};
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
// RGBA); VP8_STATUS_OK, or why it cannot be decoded (the status of the frame's own
// bitstream when it has one, else a bitstream error).
VP8StatusCode firstFrame(WebPDemuxer *demux, const WebPData &data, int width, int height,
                         std::vector<std::uint8_t> &stored)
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
    if (ok)
        return VP8_STATUS_OK;
    WebPIterator frame;
    VP8StatusCode status = VP8_STATUS_BITSTREAM_ERROR;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        WebPBitstreamFeatures features;
        if (const VP8StatusCode own = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
            own != VP8_STATUS_OK)
            status = own;
        WebPDemuxReleaseIterator(&frame);
    }
    return status;
}

// A still picture into stored (width x height), its channels set, 4 with alpha, else 3;
// libwebp's status.
VP8StatusCode stillPicture(const WebPData &data, int width, int height, std::vector<std::uint8_t> &stored,
                           int &channels)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return VP8_STATUS_INVALID_PARAM;
    if (const VP8StatusCode status = WebPGetFeatures(data.bytes, data.size, &config.input); status != VP8_STATUS_OK)
        return status;
    channels = config.input.has_alpha ? 4 : 3;
    const int stride = width * channels;
    stored.resize(static_cast<std::size_t>(stride) * height);
    config.output.colorspace = config.input.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = stored.data();
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = stored.size();
    const VP8StatusCode status = WebPDecode(data.bytes, data.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status;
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
        return notDemuxed(data);
    const int width = static_cast<int>(WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_WIDTH));
    const int height = static_cast<int>(WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_HEIGHT));
    const std::uint32_t flags = WebPDemuxGetI(demux.demux, WEBP_FF_FORMAT_FLAGS);
    if (width <= 0 || height <= 0)
        return {DecodeOutcome::Damaged, 0, "a canvas of no size"};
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
    int channels = 4;
    const VP8StatusCode status = (flags & ANIMATION_FLAG) ? firstFrame(demux.demux, data, width, height, stored)
                                                          : stillPicture(data, width, height, stored, channels);
    if (status != VP8_STATUS_OK)
        return damaged(status);
    turnUpright(stored.data(), width, height, channels, orientation, out.pixels, out.width, out.height);
    out.layout = channels == 4 ? PixelLayout::Rgba : PixelLayout::Rgb;
    out.fullSize = {out.width, out.height};
    out.animated = animated;
    out.lossyWebp = features.format == 1;
    return {};
}

} // namespace pictavo
