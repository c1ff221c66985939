// GIF pictures through giflib: the records read up to the first image (its transparent
// colour on the way), its colour indices, the frame drawn on its logical screen, and
// whether another image follows (an animation).

#include "imaging/kinddecoders.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace pictavo {

namespace {

// What giflib holds for a picture being read besides the frame: its decoder's tables and
// the colour maps.
constexpr std::int64_t GiflibStateBytes = 32 * 1024;

struct GifRead {
    const PictureInput *input;
    std::uint64_t at;
    int error;
};

int readData(GifFileType *gif, GifByteType *to, int size)
{
    auto *read = static_cast<GifRead *>(gif->UserData);
    const std::int64_t got = read->input->read(read->at, to, static_cast<std::size_t>(size));
    if (got < 0) {
        read->error = errno;
        return 0;
    }
    read->at += static_cast<std::uint64_t>(got);
    return static_cast<int>(got);
}

// A decode that giflib ended: ReadFailed when a read failed, else Damaged with giflib's text
// for its error code.
DecodeResult endedBy(const GifRead &read, int gifError)
{
    if (read.error != 0)
        return {DecodeOutcome::ReadFailed, read.error};
    const char *text = GifErrorString(gifError);
    return {DecodeOutcome::Damaged, gifError, text ? text : ""};
}

struct GifCloser {
    GifFileType *gif;
    ~GifCloser()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// Whether another image follows the one just read, up to the trailer: an animation. The
// records between are skipped unread; a file that ends or breaks before tells none.
bool anotherImageFollows(GifFileType *gif)
{
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE)
            return false;
        if (record == IMAGE_DESC_RECORD_TYPE)
            return true;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return false;
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return false;
        }
    }
}

// Reads the records up to the first image's descriptor: a graphic control extension on the
// way gives its transparent colour (-1 for none). None when the image is reached; else how
// the decode ended.
std::optional<DecodeResult> readToFirstImage(GifFileType *gif, const GifRead &read, int &transparent)
{
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return endedBy(read, gif->Error);
        if (record == TERMINATE_RECORD_TYPE)
            return endedBy(read, D_GIF_ERR_NO_IMAG_DSCR);
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return endedBy(read, gif->Error);
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : -1;
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return endedBy(read, gif->Error);
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK)
        return endedBy(read, gif->Error);
    return std::nullopt;
}

// The frame's colour indices, row by row (interlaced rows come in four passes: every 8th
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1); false when the data break
// off before the last row, the rows read standing.
bool readIndices(GifFileType *gif, const GifImageDesc &frame, std::vector<GifByteType> &indices)
{
    constexpr int starts[] = {0, 4, 2, 1};
    constexpr int steps[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = frame.Interlace ? starts[pass] : 0; y < frame.Height; y += frame.Interlace ? steps[pass] : 1)
            if (DGifGetLine(gif, &indices[static_cast<std::size_t>(y) * frame.Width], frame.Width) != GIF_OK)
                return false;
    return true;
}

// The frame drawn at its place on the logical screen (width x height, channels a pixel,
// transparent black elsewhere); the transparent index leaves its pixel so, an index beyond
// the colour map is black.
void drawOnScreen(const GifImageDesc &frame, const ColorMapObject &map, const std::vector<GifByteType> &indices,
                  int transparent, int width, int height, int channels, std::vector<std::uint8_t> &pixels)
{
    pixels.assign(static_cast<std::size_t>(width) * height * channels, 0);
    for (int y = 0; y < frame.Height; ++y) {
        const int canvasY = frame.Top + y;
        if (canvasY < 0 || canvasY >= height)
            continue;
        for (int x = 0; x < frame.Width; ++x) {
            const int canvasX = frame.Left + x;
            const int index = indices[static_cast<std::size_t>(y) * frame.Width + x];
            if (canvasX < 0 || canvasX >= width || index == transparent)
                continue;
            std::uint8_t *to = &pixels[(static_cast<std::size_t>(canvasY) * width + canvasX) * channels];
            if (index < map.ColorCount) {
                to[0] = map.Colors[index].Red;
                to[1] = map.Colors[index].Green;
                to[2] = map.Colors[index].Blue;
            }
            if (channels == 4)
                to[3] = 255;
        }
    }
}

} // namespace

// The records up to the first image are read: a graphic control extension before it gives
// its transparent colour. The frame is drawn on the logical screen, which is transparent
// elsewhere; a picture with no transparency anywhere comes out as RGB.
DecodeResult GifDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    out = {};
    GifRead read{&input, 0, 0};
    int error = 0;
    GifCloser closer{DGifOpen(&read, readData, &error)};
    GifFileType *gif = closer.gif;
    if (!gif)
        return endedBy(read, error);
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    if (width <= 0 || height <= 0)
        return {DecodeOutcome::Damaged, 0, "a screen of no size"};
    const std::int64_t screenPixels = static_cast<std::int64_t>(width) * height;
    if (screenPixels > request.maxPixels)
        return {DecodeOutcome::TooLarge};

    int transparent = -1;
    if (const std::optional<DecodeResult> ended = readToFirstImage(gif, read, transparent))
        return *ended;
    const GifImageDesc &frame = gif->Image;
    const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map)
        return endedBy(read, D_GIF_ERR_NO_COLOR_MAP);
    if (frame.Width <= 0 || frame.Height <= 0)
        return {DecodeOutcome::Damaged, 0, "a frame of no size"};
    // A frame may be far larger than its screen: its indices are held whole.
    const std::int64_t framePixels = static_cast<std::int64_t>(frame.Width) * frame.Height;
    if (framePixels > request.maxPixels)
        return {DecodeOutcome::TooLarge};
    if (request.beforeDecoding)   // the frame's indices, the screen's pixels, giflib's own state
        request.beforeDecoding(framePixels + 4 * screenPixels + GiflibStateBytes);

    std::vector<GifByteType> indices(static_cast<std::size_t>(frame.Width) * frame.Height);
    const bool incomplete = !readIndices(gif, frame, indices);
    const bool animated = !incomplete && anotherImageFollows(gif);
    const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width >= width && frame.Height >= height;
    const bool alpha = transparent >= 0 || !covers;
    drawOnScreen(frame, *map, indices, transparent, width, height, alpha ? 4 : 3, out.pixels);
    out.width = width;
    out.height = height;
    out.layout = alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
    out.fullSize = {width, height};
    out.animated = animated;
    DecodeResult result;
    result.incomplete = incomplete;
    return result;
}

} // namespace pictavo
