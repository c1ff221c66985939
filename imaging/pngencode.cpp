// PNG encoding through libpng.

#include "imaging/pngencode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace pictavo {

namespace {

void appendData(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), size);
}

void flushNothing(png_structp) {}
void dropWarning(png_structp, png_const_charp) {}
// libpng's message of the error that stopped the write; trivial, as a longjmp skips it.
struct WriteError {
    char message[128];
};

void stopAtError(png_structp png, png_const_charp message)
{
    auto *error = static_cast<WriteError *>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

// The setjmp's own function, whose locals are all trivial.
int writePng(const std::uint8_t *pixels, int width, int height, int channels, std::string *out, WriteError *error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, stopAtError, dropWarning);
    if (!png)
        return 1;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return 1;
    }
    png_set_write_fn(png, out, appendData, flushNothing);
    png_set_compression_level(png, PngCopyLevel);
    const int type = channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

} // namespace

int encodePng(std::span<const std::uint8_t> pixels, int width, int height, int channels, std::string &out,
              std::string *reason)
{
    out.clear();
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4) ||
        pixels.size() != static_cast<std::size_t>(width) * height * channels) {
        if (reason)
            *reason = "the pixels do not fit the size";
        return 1;
    }
    WriteError error{};
    const int failed = writePng(pixels.data(), width, height, channels, &out, &error);
    if (failed && reason)
        *reason = error.message[0] ? error.message : "libpng could not start";
    return failed;
}

} // namespace pictavo
