// PNG pictures through libpng: the header read and the transforms to 8 bits a sample set,
// the chunks of colours, orientation and animation read, then the rows (of an animation,
// its image data: the picture shown where it does not play), all under the setjmp of one
// small function whose locals (and those of the steps it calls) are all trivial; the
// picture turned upright after it returns.

#include "imaging/kinddecoders.h"

#include "imaging/jpeg.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace pictavo {

namespace {

// What the read and error callbacks need; trivial, as everything a longjmp may skip must be.
struct PngRead {
    const PictureInput *input;
    std::uint64_t at;
    int error;
    char message[128];   // libpng's message of the error that stopped the read
};

void readData(png_structp png, png_bytep to, png_size_t size)
{
    auto *read = static_cast<PngRead *>(png_get_io_ptr(png));
    const std::int64_t got = read->input->read(read->at, to, size);
    if (got < 0) {
        read->error = errno;
        png_error(png, "read");
    }
    if (static_cast<std::size_t>(got) < size)
        png_error(png, "the file ends early");
    read->at += static_cast<std::uint64_t>(got);
}

void dropWarning(png_structp, png_const_charp) {}
void stopAtError(png_structp png, png_const_charp message)
{
    auto *read = static_cast<PngRead *>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

// An APNG's animation control chunk, before the image data: the number of its frames first.
constexpr png_byte AnimationChunk[5] = "acTL";

// The number of frames an acTL chunk read before the image data gives; 1 when there is none.
std::uint32_t framesOf(png_structp png, png_infop info)
{
    png_unknown_chunkp chunks = nullptr;
    const int count = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < count; ++i)
        if (std::memcmp(chunks[i].name, AnimationChunk, 4) == 0 && chunks[i].size >= 8)
            return png_get_uint_32(chunks[i].data);
    return 1;
}

enum class Stage { Header, Rows, Done };

// Once the header is read: the transforms that give 8 bits a sample (a palette and a
// transparent colour expanded, 16 bits scaled, grey with alpha as RGBA), and the number of
// passes the rows come in.
int setTransforms(png_structp png, png_infop info)
{
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_scale_16(png);
    if (alpha && (type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

// The sRGB chunk's name, for libpng's list of chunks kept as they stand.
constexpr png_byte SrgbChunk[] = {'s', 'R', 'G', 'B', 0};

// What the chunks before the image data say: the colours (iCCP, sRGB, gAMA, cHRM) and the
// orientation (eXIf).
void readChunks(png_structp png, png_infop info, ColourDescription &colour, int &orientation)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    double gamma = 0;
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) && profile)
        colour.icc.assign(profile, profile + profileBytes);
    png_unknown_chunkp kept = nullptr;
    const int keptCount = png_get_unknown_chunks(png, info, &kept);
    for (int i = 0; i < keptCount; ++i)
        if (std::memcmp(kept[i].name, SrgbChunk, 4) == 0)
            colour.declaredSrgb = true;
    if (png_get_gAMA(png, info, &gamma) && gamma > 0) {
        colour.transfer = TransferCurve::Gamma;
        colour.gamma = 1.0 / gamma;
    }
    Chromaticities &c = colour.chromaticities;
    if (png_get_cHRM(png, info, &c.whiteX, &c.whiteY, &c.redX, &c.redY, &c.greenX, &c.greenY, &c.blueX, &c.blueY))
        colour.hasChromaticities = true;
    if (png_get_eXIf_1(png, info, &exifBytes, &exif) && exif)
        orientation = exifOrientationOf({exif, exifBytes});
}

// The rows of every pass into stored, rowBytes each.
void readRows(png_structp png, png_uint_32 height, std::size_t rowBytes, int passes, std::uint8_t *stored)
{
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, stored + y * rowBytes, nullptr);
}

// The picture as stored, 8 bits a sample, its colour facts; the setjmp's own function,
// whose locals are all trivial, as are those of the steps it calls.
Stage readPng(PngRead &read, const DecodeRequest &request, std::vector<std::uint8_t> &stored, DecodedPicture &out,
              int &channels, int &orientation, bool &tooLarge)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, stopAtError, dropWarning);
    if (!png)
        return Stage::Header;
    png_infop info = png_create_info_struct(png);
    volatile Stage stage = Stage::Header;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return stage;
    }
    png_set_read_fn(png, &read, readData);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // The sRGB chunk is kept as it stands, so that it wins over gAMA and cHRM whatever their
    // order: libpng's own handling lets a cHRM after it take its place.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, SrgbChunk, 1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, AnimationChunk, 1);
    png_read_info(png, info);
    out.animated = framesOf(png, info) > 1;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<std::int64_t>(width) * height > request.maxPixels) {
        tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return Stage::Header;
    }
    const int passes = setTransforms(png, info);
    channels = png_get_channels(png, info);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    readChunks(png, info, out.colour, orientation);

    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (request.beforeDecoding) {
        // The rows as stored, and once more as the pixels given.
        try {
            request.beforeDecoding(2 * static_cast<std::int64_t>(rowBytes) * height);
        } catch (...) {
            png_destroy_read_struct(&png, &info, nullptr);
            throw;
        }
    }
    stored.assign(rowBytes * height, 0);
    stage = Stage::Rows;
    readRows(png, height, rowBytes, passes, stored.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return Stage::Done;
}

} // namespace

DecodeResult PngDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    out = {};
    PngRead read{&input, 0, 0, {}};
    int channels = 0;
    int orientation = 1;
    bool tooLarge = false;
    DecodedPicture header;
    const Stage stage = readPng(read, request, stored, header, channels, orientation, tooLarge);
    if (tooLarge)
        return {DecodeOutcome::TooLarge};
    if (read.error != 0)
        return {DecodeOutcome::ReadFailed, read.error};
    if (stage == Stage::Header)
        return {DecodeOutcome::Damaged, 0, read.message};
    DecodeResult result;
    // Cut short or damaged in its image data: the rows read stand, the rest is blank.
    result.incomplete = stage == Stage::Rows;
    if (orientation == 1) {
        // Upright as stored: the rows are the pixels, without a copy.
        out.pixels.swap(stored);
        out.width = header.width;
        out.height = header.height;
    } else {
        turnUpright(stored.data(), header.width, header.height, channels, orientation, out.pixels, out.width,
                    out.height);
    }
    out.layout = channels == 4 ? PixelLayout::Rgba : channels == 3 ? PixelLayout::Rgb : PixelLayout::Grey;
    out.fullSize = {out.width, out.height};
    out.colour = std::move(header.colour);
    out.animated = header.animated;
    return result;
}

} // namespace pictavo
