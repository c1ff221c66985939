// AVIF and HEIC pictures through libheif, which applies their transforms (clean aperture,
// irot, imir) itself: the primary image, upright. libheif brings its HEVC and AV1 codecs,
// whose loading costs every start of the program several milliseconds: it is loaded at the
// first HEIF picture decoded, not with the program.

#include "platform/kinddecoders.h"

#include <libheif/heif.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace pictavo {

namespace {

// libheif reads the file through these, as far as it needs.
struct HeifRead {
    const PictureInput *input;
    // Where the next readData starts, counted from the beginning of the input.
    std::int64_t at;
    // The length of the whole input, against which waitForSize answers.
    std::int64_t size;
    // The errno of a failed read, or 0. libheif's own error code does not carry it, so decode
    // looks here to tell ReadFailed from Damaged.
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
    // errno is saved at once, before later calls inside libheif can change it.
    if (got < 0)
        read->error = errno;
    // A short read fails too, but leaves error at 0: a file cut off in the middle is thus reported
    // as Damaged, not as ReadFailed. The position moves only after a full read.
    if (got < 0 || static_cast<std::size_t>(got) < size)
        return 1;
    read->at += got;
    return 0;
}

int seek(std::int64_t to, void *userdata)
{
    // Only the position changes; bytes are fetched by the next readData.
    static_cast<HeifRead *>(userdata)->at = to;
    return 0;
}

heif_reader_grow_status waitForSize(std::int64_t target, void *userdata)
{
    // The input is complete from the start, so there is nothing to wait for: with a size of 1000,
    // target 1000 is reached and 1001 lies beyond the end.
    return target <= static_cast<HeifRead *>(userdata)->size ? heif_reader_grow_status_size_reached
                                                             : heif_reader_grow_status_size_beyond_eof;
}

// The leading 1 is the version of the reader interface, which tells libheif which callbacks the
// structure has; the others stand in the order that heif_reader declares them.
constexpr heif_reader Reader = {1, position, readData, seek, waitForSize};

// How an nclx box's numbers describe the colours: primaries and white point as libheif
// reports them, and the transfer curve.
void describe(const heif_color_profile_nclx &nclx, ColourDescription &colour)
{
    // The curve is settled first, because the tests on the primaries below depend on it.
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
    // BT.709 primaries with the sRGB curve, or with no curve recognised, are taken as sRGB. The
    // flag then says everything, so the curve goes back to Unknown and no chromaticities are set.
    // With the BT.709 curve the same primaries go on to the end instead.
    if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 &&
        (colour.transfer == TransferCurve::Srgb || colour.transfer == TransferCurve::Unknown)) {
        colour.declaredSrgb = true;
        colour.transfer = TransferCurve::Unknown;
        return;
    }
    // Chromaticities are given only together with a known curve. BT.2020 primaries with PQ
    // therefore leave here with neither, while unspecified primaries with a known curve keep just
    // the curve.
    if (nclx.color_primaries == heif_color_primaries_unspecified || colour.transfer == TransferCurve::Unknown)
        return;
    colour.hasChromaticities = true;
    colour.chromaticities = {nclx.color_primary_red_x,   nclx.color_primary_red_y,  nclx.color_primary_green_x,
                             nclx.color_primary_green_y, nclx.color_primary_blue_x, nclx.color_primary_blue_y,
                             nclx.color_primary_white_x, nclx.color_primary_white_y};
}

} // namespace

// The functions of libheif that the decoding calls, from the library loaded at first use.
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
    X(heif_image_get_height)

// Holds one pointer for each function in the list above, under the function's own name, so that
// calls read as they would with the library linked. The types come from libheif's header through
// decltype, which needs no symbol at link time. To call another function, add it to the list;
// declaration and lookup both follow from there.
struct HeifDecoder::Library {
    void *handle = nullptr;
#define PICTAVO_HEIF_POINTER(name) decltype(&::name) name = nullptr;
    PICTAVO_HEIF_FUNCTIONS(PICTAVO_HEIF_POINTER)
#undef PICTAVO_HEIF_POINTER

    // Loads the library and its functions; false, with nothing loaded, when it is not there.
    bool load()
    {
        // RTLD_NOW resolves the library's functions here, so that a missing one fails the load and
        // not a later call. RTLD_LOCAL keeps its symbols from being used to resolve those of
        // libraries loaded later.
        handle = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        bool all = true;
// Expands once for each function: looks it up by its name as text, stores it with the type from
// the header, and notes whether any was missing.
#define PICTAVO_HEIF_LOOKUP(symbol)                                                                                   \
    symbol = reinterpret_cast<decltype(&::symbol)>(::dlsym(handle, #symbol));                                        \
    all = all && symbol != nullptr;
        PICTAVO_HEIF_FUNCTIONS(PICTAVO_HEIF_LOOKUP)
#undef PICTAVO_HEIF_LOOKUP
        if (!all) {
            ::dlclose(handle);
            // Cleared so that the destructor does not close the library a second time. The
            // pointers found before the failure no longer lead anywhere, so nothing may be called
            // once load has returned false.
            handle = nullptr;
        }
        return all;
    }
    // Closing the library ends the use of every pointer above; whatever libheif allocated must
    // have been released before.
    ~Library()
    {
        if (handle)
            ::dlclose(handle);
    }
};

// Constructor and destructor are defined here, where Library is complete, because deleting it
// through the unique_ptr needs its full definition.
HeifDecoder::HeifDecoder() = default;
HeifDecoder::~HeifDecoder() = default;

DecodeResult HeifDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    out = {};
    // Loading is tried once for each decoder. After a failure the Library object stays, so later
    // pictures are answered with Unsupported without another search for the file.
    if (!library) {
        library = std::make_unique<Library>();
        libraryLoaded = library->load();
    }
    if (!libraryLoaded)
        return {DecodeOutcome::Unsupported};
    const Library &heif = *library;
    // Declared before the context, and so destroyed after it: libheif keeps the pointer to it and
    // may read through it as late as the decoding. The size is that of the bytes in memory until a
    // file's length replaces it.
    HeifRead read{&input, 0, static_cast<std::int64_t>(input.bytes().size()), 0};
    if (input.isFile()) {
        struct stat st {};
        if (::fstat(input.fd(), &st) != 0)
            return {DecodeOutcome::ReadFailed, errno};
        read.size = st.st_size;
    }
    // The guards are released in the reverse order of their making: image, options, handle, and
    // the context last.
    const std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif.heif_context_alloc(), heif.heif_context_free);
    if (heif.heif_context_read_from_reader(context.get(), &Reader, &read, nullptr).code != heif_error_Ok)
        return read.error ? DecodeResult{DecodeOutcome::ReadFailed, read.error} : DecodeResult{DecodeOutcome::Damaged};
    heif_image_handle *rawHandle = nullptr;
    if (heif.heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {DecodeOutcome::Damaged};
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle(rawHandle,
                                                                                        heif.heif_image_handle_release);
    const int width = heif.heif_image_handle_get_width(handle.get());
    const int height = heif.heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return {DecodeOutcome::Damaged};
    // Checked before any pixel is decoded, and multiplied in 64 bits: 100000 by 100000 would
    // overflow an int.
    if (static_cast<std::int64_t>(width) * height > request.maxPixels)
        return {DecodeOutcome::TooLarge};
    // The library's planes as decoded, the pixels interleaved, 4 bytes each, once more when
    // turned.
    if (request.beforeDecoding)
        request.beforeDecoding(12 * static_cast<std::int64_t>(width) * height);

    switch (heif.heif_image_handle_get_color_profile_type(handle.get())) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC:
        out.colour.icc.resize(heif.heif_image_handle_get_raw_color_profile_size(handle.get()));
        // A profile that cannot be read is dropped and the picture is still decoded, without it.
        if (heif.heif_image_handle_get_raw_color_profile(handle.get(), out.colour.icc.data()).code != heif_error_Ok)
            out.colour.icc.clear();
        break;
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx *nclx = nullptr;
        if (heif.heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok && nclx)
            describe(*nclx, out.colour);
        heif.heif_nclx_color_profile_free(nclx);
        break;
    }
    default:
        break;
    }

    const bool alpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options *)> options(
        heif.heif_decoding_options_alloc(), heif.heif_decoding_options_free);
    // Deeper pictures are brought down to 8 bits a channel; the row size below counts one byte for
    // each channel.
    options->convert_hdr_to_8bit = 1;
    heif_image *rawImage = nullptr;
    // Interleaved RGB is asked for however the picture is stored, with a fourth channel only when
    // it has alpha. Reading may go on during this call, so a failure is again told apart by
    // read.error.
    if (heif.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok)
        return read.error ? DecodeResult{DecodeOutcome::ReadFailed, read.error} : DecodeResult{DecodeOutcome::Damaged};
    const std::unique_ptr<heif_image, void (*)(const heif_image *)> image(rawImage, heif.heif_image_release);
    int stride = 0;
    const std::uint8_t *plane = heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The size is asked of the decoded image, not of the handle, since it must agree with the
    // plane and stride being copied.
    out.width = heif.heif_image_get_width(image.get(), heif_channel_interleaved);
    out.height = heif.heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || out.width <= 0 || out.height <= 0) {
        // Drops the colour description filled in above, so that a damaged picture leaves nothing
        // behind in out.
        out = {};
        return {DecodeOutcome::Damaged};
    }
    // The rows of out follow each other without gaps, while the library's are stride bytes apart:
    // an RGB row 5 pixels wide takes 15 bytes here even if the stride is 16 or more. Each row is
    // therefore copied on its own, with offsets computed wider than int so that large pictures do
    // not overflow.
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * (alpha ? 4 : 3);
    out.pixels.resize(rowBytes * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + y * rowBytes, plane + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
    out.layout = alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
    // The picture is decoded at its whole size, so the full size is that of the pixels given out.
    out.fullSize = {out.width, out.height};
    return {};
}

} // namespace pictavo
