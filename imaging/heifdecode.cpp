// AVIF and HEIC pictures through libheif, which applies their transforms (clean aperture,
// irot, imir) itself: the primary image, upright. libheif brings its HEVC and AV1 codecs,
// whose loading costs every start of the program several milliseconds: it is loaded by
// prepareHeifDecoding, which a run that will decode HEIF pictures calls once before the
// first (a decode without that call throws), and kept to the program's end. libheif's HEVC
// pictures come from libde265 on as many threads as the caller gives the decode (libheif's
// own HEVC decoder runs libde265 on one), a decoder registered with libheif by the same
// call; a photo decoded at a reduced scale is made from libheif's planes of R, G and B,
// without the whole picture interleaved; and the memory a decode tells before it takes it is
// what it was measured to take. A decode reads the file's boxes and its primary image's
// handle, plans the scale, the memory and the threads, reads the colours, then decodes the
// pixels.

#include "imaging/kinddecoders.h"
#include "platform/Error.h"
#include "platform/files.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace pictavo {

namespace {

// libheif reads the file through these, as far as it needs.
struct HeifRead {
    const PictureInput *input;
    std::int64_t at;
    std::int64_t size;
    int error;
};

std::int64_t position(void *userdata)
{
    return static_cast<HeifRead *>(userdata)->at;
}

int readData(void *data, std::size_t size, void *userdata)
{
    auto *read = static_cast<HeifRead *>(userdata);
    if (size == 0)
        return 0; // libheif asks for nothing at times, with no buffer
    const std::int64_t got = read->input->read(static_cast<std::uint64_t>(read->at), static_cast<std::uint8_t *>(data), size);
    if (got < 0)
        read->error = errno;
    if (got < 0 || static_cast<std::size_t>(got) < size)
        return 1;
    read->at += got;
    return 0;
}

int seek(std::int64_t to, void *userdata)
{
    static_cast<HeifRead *>(userdata)->at = to;
    return 0;
}

heif_reader_grow_status waitForSize(std::int64_t target, void *userdata)
{
    return target <= static_cast<HeifRead *>(userdata)->size ? heif_reader_grow_status_size_reached
                                                             : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader Reader = {1, position, readData, seek, waitForSize};

// How an nclx box's numbers describe the colours: primaries and white point as libheif
// reports them, and the transfer curve.
void describe(const heif_color_profile_nclx &nclx, ColourDescription &colour)
{
    switch (nclx.transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
        colour.transfer = TransferCurve::Bt709;
        break;
    case heif_transfer_characteristic_IEC_61966_2_1:
        colour.transfer = TransferCurve::Srgb;
        break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        colour.transfer = TransferCurve::Gamma;
        colour.gamma = 2.2;
        break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        colour.transfer = TransferCurve::Gamma;
        colour.gamma = 2.8;
        break;
    case heif_transfer_characteristic_linear:
        colour.transfer = TransferCurve::Gamma;
        colour.gamma = 1.0;
        break;
    default:
        break; // unspecified, or a curve of wide range (PQ, HLG): shown as stored
    }
    if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 &&
        (colour.transfer == TransferCurve::Srgb || colour.transfer == TransferCurve::Unknown)) {
        colour.declaredSrgb = true;
        colour.transfer = TransferCurve::Unknown;
        return;
    }
    if (nclx.color_primaries == heif_color_primaries_unspecified || colour.transfer == TransferCurve::Unknown)
        return;
    colour.hasChromaticities = true;
    colour.chromaticities = {nclx.color_primary_red_x,   nclx.color_primary_red_y,  nclx.color_primary_green_x,
                             nclx.color_primary_green_y, nclx.color_primary_blue_x, nclx.color_primary_blue_y,
                             nclx.color_primary_white_x, nclx.color_primary_white_y};
}

} // namespace

// The functions of libheif that the decoding calls, from the library prepareHeifDecoding loads.
#define PICTAVO_HEIF_FUNCTIONS(X)                                                                                     \
    X(heif_context_alloc)                                                                                            \
    X(heif_context_free)                                                                                             \
    X(heif_context_read_from_reader)                                                                                 \
    X(heif_context_get_primary_image_handle)                                                                         \
    X(heif_image_handle_release)                                                                                     \
    X(heif_image_handle_get_width)                                                                                   \
    X(heif_image_handle_get_height)                                                                                  \
    X(heif_image_handle_has_alpha_channel)                                                                           \
    X(heif_image_handle_get_color_profile_type)                                                                      \
    X(heif_image_handle_get_raw_color_profile_size)                                                                  \
    X(heif_image_handle_get_raw_color_profile)                                                                       \
    X(heif_image_handle_get_nclx_color_profile)                                                                      \
    X(heif_nclx_color_profile_free)                                                                                  \
    X(heif_decoding_options_alloc)                                                                                   \
    X(heif_decoding_options_free)                                                                                    \
    X(heif_decode_image)                                                                                             \
    X(heif_image_release)                                                                                            \
    X(heif_image_get_plane_readonly)                                                                                 \
    X(heif_image_get_width)                                                                                          \
    X(heif_image_get_height)                                                                                         \
    X(heif_context_set_max_decoding_threads)                                                                         \
    X(heif_image_handle_get_luma_bits_per_pixel)                                                                     \
    X(heif_image_get_colorspace)                                                                                     \
    X(heif_image_get_chroma_format)                                                                                  \
    X(heif_image_get_bits_per_pixel_range)

// Those that the HEVC decoder below gives libheif its pictures with.
#define PICTAVO_HEIF_PLUGIN_FUNCTIONS(X)                                                                              \
    X(heif_register_decoder_plugin)                                                                                  \
    X(heif_image_create)                                                                                             \
    X(heif_image_add_plane)                                                                                          \
    X(heif_image_get_plane)                                                                                          \
    X(heif_nclx_color_profile_alloc)                                                                                 \
    X(heif_nclx_color_profile_set_color_primaries)                                                                   \
    X(heif_nclx_color_profile_set_transfer_characteristics)                                                          \
    X(heif_nclx_color_profile_set_matrix_coefficients)                                                               \
    X(heif_image_set_nclx_color_profile)

// The functions of libde265, the HEVC decoder libheif itself is linked with.
#define PICTAVO_DE265_FUNCTIONS(X)                                                                                    \
    X(de265_init)                                                                                                    \
    X(de265_free)                                                                                                    \
    X(de265_new_decoder)                                                                                             \
    X(de265_start_worker_threads)                                                                                    \
    X(de265_free_decoder)                                                                                            \
    X(de265_push_NAL)                                                                                                \
    X(de265_flush_data)                                                                                              \
    X(de265_decode)                                                                                                  \
    X(de265_get_next_picture)                                                                                        \
    X(de265_release_next_picture)                                                                                    \
    X(de265_get_image_width)                                                                                         \
    X(de265_get_image_height)                                                                                        \
    X(de265_get_chroma_format)                                                                                       \
    X(de265_get_bits_per_pixel)                                                                                      \
    X(de265_get_image_plane)                                                                                         \
    X(de265_get_image_full_range_flag)                                                                               \
    X(de265_get_image_colour_primaries)                                                                              \
    X(de265_get_image_transfer_characteristics)                                                                      \
    X(de265_get_image_matrix_coefficients)

namespace {

#define PICTAVO_POINTER(name) decltype(&::name) name = nullptr;
#define PICTAVO_LOOKUP(symbol)                                                                                        \
    symbol = reinterpret_cast<decltype(&::symbol)>(::dlsym(handle, #symbol));                                        \
    all = all && symbol != nullptr;

// libheif, loaded once for the whole program by prepareHeifDecoding, and never unloaded: the
// HEVC decoder registered with it stays valid as long as the program runs.
struct Library {
    void *handle = nullptr;
    PICTAVO_HEIF_FUNCTIONS(PICTAVO_POINTER)
    PICTAVO_HEIF_PLUGIN_FUNCTIONS(PICTAVO_POINTER)
    PICTAVO_DE265_FUNCTIONS(PICTAVO_POINTER)

    // libheif's file is libheif.so.1; PICTAVO_HEIF_LIBRARY names another in its place (a
    // name that is not there: a system without libheif).
    bool load()
    {
        const char *named = std::getenv("PICTAVO_HEIF_LIBRARY");
        handle = ::dlopen(named && *named ? named : "libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        bool all = true;
        PICTAVO_HEIF_FUNCTIONS(PICTAVO_LOOKUP)
        if (!all) {
            ::dlclose(handle);
            handle = nullptr;
        }
        return all;
    }

    // Whether libheif takes pictures from a decoder of the program and libde265 is there:
    // libheif's own HEVC decoder is then set aside (see registerHevcDecoder).
    bool loadHevc()
    {
        bool all = true;
        PICTAVO_HEIF_PLUGIN_FUNCTIONS(PICTAVO_LOOKUP)
        void *const heifHandle = handle;
        handle = ::dlopen("libde265.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            PICTAVO_DE265_FUNCTIONS(PICTAVO_LOOKUP)
        }
        all = all && handle != nullptr;
        handle = heifHandle;
        return all;
    }
};

#undef PICTAVO_LOOKUP
#undef PICTAVO_POINTER

// What prepareHeifDecoding leaves for the whole program: libheif's functions, and whether it
// was prepared and loaded. Storage alone, set at compile time: nothing is loaded before
// that call.
struct HeifSetUp {
    std::once_flag once;
    Library library;
    std::atomic<bool> prepared{false};
    std::atomic<const Library *> loaded{nullptr};
};

HeifSetUp &heifSetUp()
{
    static constinit HeifSetUp setUp;
    return setUp;
}

// ---- HEVC pictures on several threads ----
//
// libheif decodes an HEVC picture through libde265 on one thread. libde265 decodes the rows
// of a picture coded in wavefronts (as encoders code large pictures) on several threads: the
// decoder below is libheif's own (libde265, its pictures copied plane by plane into libheif's)
// with worker threads, as many as the decode on this thread asks for. The tiles of a grid
// picture, which libheif decodes on threads of its own, take one thread each.

thread_local int hevcThreads = 1;

// The functions of libheif and libde265 the decoder calls: libheif calls it only once it
// is registered, which is after they are all found.
const Library &hevcFunctions()
{
    return heifSetUp().library;
}

struct HevcDecoder {
    de265_decoder_context *context = nullptr;
};

constexpr heif_error HeifOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};
constexpr heif_error HevcEndedEarly = {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, "HEVC data ends early"};
constexpr heif_error HevcNoPicture = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "No HEVC picture"};

const char *hevcName()
{
    return "libde265 HEVC decoder on several threads";
}

void hevcInit()
{
    hevcFunctions().de265_init();
}

void hevcDeinit()
{
    hevcFunctions().de265_free();
}

int hevcSupports(heif_compression_format format)
{
    // Above libheif's own decoder (100), which it takes otherwise.
    return format == heif_compression_HEVC ? 200 : 0;
}

heif_error hevcNew(void **decoder)
{
    auto *d = new HevcDecoder;
    d->context = hevcFunctions().de265_new_decoder();
    hevcFunctions().de265_start_worker_threads(d->context, std::max(1, hevcThreads));
    *decoder = d;
    return HeifOk;
}

void hevcFree(void *decoder)
{
    auto *d = static_cast<HevcDecoder *>(decoder);
    hevcFunctions().de265_free_decoder(d->context);
    delete d;
}

// The data are NAL units, each after its size in 4 bytes.
heif_error hevcPush(void *decoder, const void *data, std::size_t size)
{
    auto *d = static_cast<HevcDecoder *>(decoder);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return HevcEndedEarly;
        const std::uint32_t nal = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                                  std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        at += 4;
        if (nal > size - at)
            return HevcEndedEarly;
        hevcFunctions().de265_push_NAL(d->context, bytes + at, static_cast<int>(nal), 0, nullptr);
        at += nal;
    }
    return HeifOk;
}

// libde265's picture as a picture of libheif's, with the colours its stream describes.
heif_error toHeifImage(const de265_image *picture, heif_image **out)
{
    const Library &l = hevcFunctions();
    const de265_chroma chroma = l.de265_get_chroma_format(picture);
    const bool mono = chroma == de265_chroma_mono;
    heif_error error = l.heif_image_create(l.de265_get_image_width(picture, 0), l.de265_get_image_height(picture, 0),
                                           mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                           static_cast<heif_chroma>(chroma), out);
    if (error.code != heif_error_Ok)
        return error;
    constexpr heif_channel Channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int depth = l.de265_get_bits_per_pixel(picture, 0);
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int width = l.de265_get_image_width(picture, c);
        const int height = l.de265_get_image_height(picture, c);
        int stride = 0;
        const std::uint8_t *from = l.de265_get_image_plane(picture, c, &stride);
        if (l.de265_get_bits_per_pixel(picture, c) != depth || width <= 0 || height <= 0 || !from)
            error = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "HEVC planes do not fit"};
        else
            error = l.heif_image_add_plane(*out, Channels[c], width, height, depth);
        if (error.code != heif_error_Ok) {
            l.heif_image_release(*out);
            *out = nullptr;
            return error;
        }
        int toStride = 0;
        std::uint8_t *to = l.heif_image_get_plane(*out, Channels[c], &toStride);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * ((depth + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride, from + static_cast<std::ptrdiff_t>(y) * stride,
                        rowBytes);
    }
    heif_color_profile_nclx *nclx = l.heif_nclx_color_profile_alloc();
    if (nclx) {
        // Values that libheif does not know stay unspecified, as with its own decoder.
        l.heif_nclx_color_profile_set_color_primaries(
            nclx, static_cast<std::uint16_t>(l.de265_get_image_colour_primaries(picture)));
        l.heif_nclx_color_profile_set_transfer_characteristics(
            nclx, static_cast<std::uint16_t>(l.de265_get_image_transfer_characteristics(picture)));
        l.heif_nclx_color_profile_set_matrix_coefficients(
            nclx, static_cast<std::uint16_t>(l.de265_get_image_matrix_coefficients(picture)));
        nclx->full_range_flag = static_cast<std::uint8_t>(l.de265_get_image_full_range_flag(picture) != 0);
        l.heif_image_set_nclx_color_profile(*out, nclx);
        l.heif_nclx_color_profile_free(nclx);
    }
    return HeifOk;
}

// The last picture of the data pushed.
heif_error hevcDecode(void *decoder, heif_image **out)
{
    auto *d = static_cast<HevcDecoder *>(decoder);
    const Library &l = hevcFunctions();
    *out = nullptr;
    l.de265_flush_data(d->context);
    heif_error error = HevcNoPicture;
    int more = 0;
    do {
        more = 0;
        if (l.de265_decode(d->context, &more) != DE265_OK)
            break;
        if (const de265_image *picture = l.de265_get_next_picture(d->context)) {
            if (*out)
                l.heif_image_release(*out);
            error = toHeifImage(picture, out);
            l.de265_release_next_picture(d->context);
            if (error.code != heif_error_Ok)
                return error;
        }
    } while (more);
    return *out ? HeifOk : error;
}

void hevcStrict(void *, int) {}

constexpr heif_decoder_plugin HevcPlugin = {
    3, hevcName, hevcInit, hevcDeinit, hevcSupports, hevcNew, hevcFree, hevcPush, hevcDecode, hevcStrict,
    "libde265-threads"};

// libheif takes its HEVC pictures from the decoder above when libde265 is there; else it
// keeps its own. A registration that fails leaves libheif's own too.
void registerHevcDecoder(Library &library)
{
    if (library.loadHevc())
        library.heif_register_decoder_plugin(&HevcPlugin);
}

// libheif as prepareHeifDecoding left it: none when it is not there. A decode before that
// call is a fault of the program, told at once.
const Library *preparedLibrary()
{
    const HeifSetUp &setUp = heifSetUp();
    if (!setUp.prepared.load(std::memory_order_acquire))
        throw Error("HEIF decoding is not prepared: prepareHeifDecoding() comes before the first HEIF decode");
    return setUp.loaded.load(std::memory_order_acquire);
}

// ---- a reduced scale from libheif's planes ----
//
// libheif converts every decoded picture to planes of R, G and B first, then interleaves
// them at the picture's own size, where the copies need a picture two or four times
// smaller. A picture of 8-bit colours without alpha (a phone's photo) is taken as those
// planes, and each pixel made here as the mean of its block of scale x scale samples: no
// whole-size interleaved picture beside them.

// Pixels of width / scale x height / scale, R, G, B, from the planes (of width x height).
void meansOfBlocks(const std::uint8_t *const (&plane)[3], const int (&stride)[3], int width, int height, int scale,
                   DecodedPicture &out)
{
    out.width = std::max(1, width / scale);
    out.height = std::max(1, height / scale);
    out.layout = PixelLayout::Rgb;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // Each block's rows added up column by column, then its columns.
    std::vector<unsigned> columns(static_cast<std::size_t>(width));
    for (int c = 0; c < 3; ++c) {
        for (int oy = 0; oy < out.height; ++oy) {
            const int y0 = std::min(oy * scale, height - 1);
            const int y1 = std::min(y0 + scale, height);
            std::fill(columns.begin(), columns.end(), 0u);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t *row = plane[c] + static_cast<std::ptrdiff_t>(y) * stride[c];
                for (int x = 0; x < width; ++x)
                    columns[x] += row[x];
            }
            std::uint8_t *to = out.pixels.data() + static_cast<std::size_t>(oy) * out.width * 3 + c;
            for (int ox = 0; ox < out.width; ++ox, to += 3) {
                const int x0 = std::min(ox * scale, width - 1);
                const int x1 = std::min(x0 + scale, width);
                unsigned sum = 0;
                for (int x = x0; x < x1; ++x)
                    sum += columns[x];
                const auto count = static_cast<unsigned>((x1 - x0) * (y1 - y0));
                *to = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
}

// The scale that a decode of width x height takes for at least atLeast: 1, 2 or 4.
int scaleFor(int width, int height, PictureSize atLeast)
{
    if (atLeast.width <= 0 || atLeast.height <= 0)
        return 1;
    int scale = 1;
    while (scale < 4 && width / (2 * scale) >= atLeast.width && height / (2 * scale) >= atLeast.height)
        scale *= 2;
    return scale;
}

// What a decode takes at its most, measured on 12-megapixel photos (the heap and the
// resident memory of one decode). libde265 holds an HEVC picture twice (once more for its
// adaptive offset filter) with its blocks' data while libheif copies it out, 5.25 bytes a
// pixel with that copy; dav1d about 7 bytes a pixel resident (9.5 allocated) for an AV1
// picture with its frame pool; libheif holds the coded data besides. After that, libheif
// converts the YCbCr picture (1.5 bytes a pixel) to planes of R, G and B (3 bytes): taken
// from those at a reduced scale, no more; interleaved by libheif, the interleaved picture
// beside the planes, and its copy into the decoded one: 2 bytes a pixel for each channel.
// A file whose major brand is not one of HEVC's is taken for AV1.
std::int64_t decodeBytes(const PictureInput &input, std::int64_t fileBytes, std::int64_t pixels, bool alpha,
                         bool fromPlanes)
{
    constexpr std::array<std::string_view, 6> HevcBrands = {"heic", "heix", "heim", "heis", "hevc", "hevx"};
    char brand[4] = {};
    const bool hevc = input.read(8, reinterpret_cast<std::uint8_t *>(brand), sizeof brand) == sizeof brand &&
                      std::find(HevcBrands.begin(), HevcBrands.end(), std::string_view(brand, sizeof brand)) !=
                          HevcBrands.end();
    // In quarters of a byte a pixel.
    const std::int64_t decoding = hevc ? 21 : 32;
    const std::int64_t converting = fromPlanes ? 18 : 8 * (alpha ? 4 : 3);
    return std::max(decoding, converting) * pixels / 4 + fileBytes;
}

// Makes out from a decoded picture of 8-bit R, G and B planes at the scale; false, with
// out untouched, for any other picture.
bool fromPlanesAtScale(const Library &heif, const heif_image *image, int scale, DecodedPicture &out)
{
    if (heif.heif_image_get_colorspace(image) != heif_colorspace_RGB ||
        heif.heif_image_get_chroma_format(image) != heif_chroma_444)
        return false;
    constexpr heif_channel Channels[] = {heif_channel_R, heif_channel_G, heif_channel_B};
    const std::uint8_t *plane[3] = {};
    int stride[3] = {};
    const int width = heif.heif_image_get_width(image, heif_channel_R);
    const int height = heif.heif_image_get_height(image, heif_channel_R);
    for (int c = 0; c < 3; ++c) {
        plane[c] = heif.heif_image_get_plane_readonly(image, Channels[c], &stride[c]);
        if (!plane[c] || heif.heif_image_get_bits_per_pixel_range(image, Channels[c]) != 8 ||
            heif.heif_image_get_width(image, Channels[c]) != width ||
            heif.heif_image_get_height(image, Channels[c]) != height)
            return false;
    }
    if (width <= 0 || height <= 0)
        return false;
    meansOfBlocks(plane, stride, width, height, scale, out);
    out.fullSize = {width, height};
    return true;
}

using Context = std::unique_ptr<heif_context, void (*)(heif_context *)>;
using Handle = std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)>;
using HeifImage = std::unique_ptr<heif_image, void (*)(const heif_image *)>;

// A decode that libheif ended: the read's errno when the file could not be read, else
// damaged, in libheif's words.
DecodeResult failedBy(const heif_error &error, const HeifRead &read)
{
    DecodeResult result = readFailedOrDamaged(read.error);
    if (result.outcome == DecodeOutcome::Damaged && error.message)
        result.reason = error.message;
    return result;
}

// The file's primary image, once libheif has read the file's boxes through read: none in
// handle, with how the decode ends, when it cannot.
std::optional<DecodeResult> readPrimary(const Library &heif, const PictureInput &input, HeifRead &read,
                                        const Context &context, Handle &handle)
{
    if (input.isFile()) {
        FileInfo info;
        if (const int err = openFileInfo(input.fd(), info); err != 0)
            return DecodeResult{DecodeOutcome::ReadFailed, err};
        read.size = static_cast<std::int64_t>(info.size);
    }
    if (const heif_error error = heif.heif_context_read_from_reader(context.get(), &Reader, &read, nullptr);
        error.code != heif_error_Ok)
        return failedBy(error, read);
    heif_image_handle *raw = nullptr;
    if (const heif_error error = heif.heif_context_get_primary_image_handle(context.get(), &raw);
        error.code != heif_error_Ok)
        return failedBy(error, read);
    handle.reset(raw);
    return std::nullopt;
}

// How the primary image is decoded, worked out from its handle.
struct HeifPlan {
    bool alpha = false;
    int scale = 1;              // 1, 2 or 4
    bool fromPlanes = false;    // taken from libheif's planes at the scale
    int threads = 1;
};

// What libheif will decode for the file's primary image, from the file's own boxes: the
// size libheif's handle tells is the item's ispe, where a grid or an overlay decodes its
// canvas and its tiles, whatever that says. None for boxes that cannot be read.
std::optional<HeifDecoding> whatIsDecoded(const PictureInput &input)
{
    PictureBytes boxes = input.isFile() ? PictureBytes::file(input.fd()) : PictureBytes::memory(input.bytes());
    try {
        return probeHeifDecoding(boxes, "HEIF image is not valid");
    } catch (const Error &) {
        return std::nullopt;
    }
}

std::int64_t pixelsOf(PictureSize size)
{
    return std::int64_t{size.width} * size.height;
}

// The plan for a picture within the limits, from what will be decoded: an 8-bit picture
// without alpha that is decoded at a reduced scale is taken as libheif's planes. The memory
// it takes, the canvas's and each tile's of a grid or an overlay, is told to the caller
// before the threads are asked for.
HeifPlan planDecode(const Library &heif, const heif_image_handle *handle, const PictureInput &input,
                    std::int64_t fileBytes, const HeifDecoding &decoding, const DecodeRequest &request)
{
    HeifPlan plan;
    plan.alpha = heif.heif_image_handle_has_alpha_channel(handle) != 0;
    plan.scale = scaleFor(decoding.shown.width, decoding.shown.height, request.atLeast);
    plan.fromPlanes = !plan.alpha && plan.scale > 1 && heif.heif_image_handle_get_luma_bits_per_pixel(handle) == 8;
    const std::int64_t canvas = pixelsOf(decoding.canvas);
    const std::int64_t bytes = decodeBytes(input, fileBytes, decoding.derived ? canvas + decoding.codedPixels : canvas,
                                           plan.alpha, plan.fromPlanes);
    if (request.beforeDecoding)
        request.beforeDecoding(bytes);
    plan.threads = request.threadsFor ? std::max(1, request.threadsFor(bytes)) : 1;
    return plan;
}

// The colours the image describes: its ICC profile, or the numbers of its nclx box.
void readColours(const Library &heif, const heif_image_handle *handle, ColourDescription &colour)
{
    switch (heif.heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC:
        colour.icc.resize(heif.heif_image_handle_get_raw_color_profile_size(handle));
        if (heif.heif_image_handle_get_raw_color_profile(handle, colour.icc.data()).code != heif_error_Ok)
            colour.icc.clear();
        break;
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx *nclx = nullptr;
        if (heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx)
            describe(*nclx, colour);
        heif.heif_nclx_color_profile_free(nclx);
        break;
    }
    default:
        break;
    }
}

// One decode of the image by libheif, in these colours, an HEVC picture on threads threads:
// libheif's answer, and the image.
std::pair<heif_error, HeifImage> decodeAs(const Library &heif, const heif_image_handle *handle,
                                    const heif_decoding_options *options, int threads, heif_colorspace space,
                                    heif_chroma chroma)
{
    heif_image *raw = nullptr;
    hevcThreads = threads;
    const heif_error error = heif.heif_decode_image(handle, &raw, space, chroma, options);
    hevcThreads = 1;
    return std::pair{error, HeifImage(raw, heif.heif_image_release)};
}

// The pixels of an image libheif decoded interleaved (R, G, B and with alpha A) into out,
// rows without padding.
DecodeResult copyInterleaved(const Library &heif, const heif_image *image, bool alpha, DecodedPicture &out)
{
    int stride = 0;
    const std::uint8_t *plane = heif.heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    out.width = heif.heif_image_get_width(image, heif_channel_interleaved);
    out.height = heif.heif_image_get_height(image, heif_channel_interleaved);
    if (!plane || out.width <= 0 || out.height <= 0) {
        out = {};
        return {DecodeOutcome::Damaged};
    }
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * (alpha ? 4 : 3);
    out.pixels.resize(rowBytes * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + y * rowBytes, plane + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
    out.layout = alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
    out.fullSize = {out.width, out.height};
    return {};
}

// The image decoded by plan into out: from libheif's planes at the scale when the plan says
// so and libheif gives such planes, else interleaved at its own size.
DecodeResult decodePixels(const Library &heif, heif_context *context, const heif_image_handle *handle,
                          const HeifPlan &plan, const HeifRead &read, DecodedPicture &out)
{
    const std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options *)> options(
        heif.heif_decoding_options_alloc(), heif.heif_decoding_options_free);
    options->convert_hdr_to_8bit = 1;
    // The tiles of a grid picture on as many threads, or the rows of one HEVC picture.
    heif.heif_context_set_max_decoding_threads(context, plan.threads);
    if (plan.fromPlanes) {
        auto [answer, planes] =
            decodeAs(heif, handle, options.get(), plan.threads, heif_colorspace_RGB, heif_chroma_444);
        const bool decoded = answer.code == heif_error_Ok;
        if (!decoded && read.error)
            return {DecodeOutcome::ReadFailed, read.error};
        if (decoded && fromPlanesAtScale(heif, planes.get(), plan.scale, out))
            return {};
        // Not such planes (a grey picture, which libheif may not give as them): it decodes
        // and interleaves it anew, once these are freed.
    }
    auto [answer, image] = decodeAs(heif, handle, options.get(), plan.threads, heif_colorspace_RGB,
                                    plan.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    if (answer.code != heif_error_Ok)
        return failedBy(answer, read);
    return copyInterleaved(heif, image.get(), plan.alpha, out);
}

} // namespace

bool prepareHeifDecoding()
{
    HeifSetUp &setUp = heifSetUp();
    std::call_once(setUp.once, [&setUp] {
        if (setUp.library.load()) {
            registerHevcDecoder(setUp.library);
            setUp.loaded.store(&setUp.library, std::memory_order_release);
        }
        setUp.prepared.store(true, std::memory_order_release);
    });
    return setUp.loaded.load(std::memory_order_acquire) != nullptr;
}

HeifDecoder::HeifDecoder() = default;
HeifDecoder::~HeifDecoder() = default;

DecodeResult HeifDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    out = {};
    const Library *loaded = preparedLibrary();
    if (!loaded)
        return {DecodeOutcome::Unsupported};
    const Library &heif = *loaded;
    HeifRead read{&input, 0, static_cast<std::int64_t>(input.bytes().size()), 0};
    const Context context(heif.heif_context_alloc(), heif.heif_context_free);
    Handle handle(nullptr, heif.heif_image_handle_release);
    if (const std::optional<DecodeResult> ended = readPrimary(heif, input, read, context, handle))
        return *ended;
    const std::optional<HeifDecoding> decoding = whatIsDecoded(input);
    if (!decoding || decoding->canvas.width <= 0 || decoding->canvas.height <= 0)
        return {DecodeOutcome::Damaged};
    if (std::max(pixelsOf(decoding->canvas), decoding->codedPixels) > request.maxPixels)
        return {DecodeOutcome::TooLarge};
    const HeifPlan plan = planDecode(heif, handle.get(), input, read.size, *decoding, request);
    readColours(heif, handle.get(), out.colour);
    const DecodeResult decoded = decodePixels(heif, context.get(), handle.get(), plan, read, out);
    // The still of an image sequence: its copies would stop the sequence.
    out.animated = decoded.decoded() && decoding->sequence;
    return decoded;
}

} // namespace pictavo
