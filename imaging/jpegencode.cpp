// The web copies' JPEG encoder through libjpeg: 8-bit RGB or grey rows as baseline JPEG.

#include "imaging/jpegencode.h"

#include "imaging/jpeg_error.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

namespace pictavo {


// cinfo.err points into err, so the two live together on the heap at one address. made is true
// once jpeg_create_compress has succeeded, and decides whether there is anything to destroy.
struct JpegEncoder::State {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    bool made = false;
};

JpegEncoder::JpegEncoder() : state(std::make_unique<State>()) {}

JpegEncoder::~JpegEncoder()
{
    if (state->made)
        jpeg_destroy_compress(&state->cinfo);
}

namespace {

// Every local is trivial, as longjmp requires.
int compress(jpeg_compress_struct &cinfo, JpegErrorManager &err, const std::uint8_t *rgb, int width,
             int height, int channels, int quality, unsigned char **buffer, unsigned long *size)
{
    // A libjpeg error in any call below lands here. The abort returns cinfo to its idle state
    // without destroying it, so the next encode can use it again.
    if (setjmp(err.jump)) {
        jpeg_abort_compress(&cinfo);
        // 0 means success to the callers, so a message number of 0 becomes -1.
        return err.pub.msg_code != 0 ? err.pub.msg_code : -1;
    }
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = channels;
    // Set before jpeg_set_defaults, which chooses the file's colour space from it.
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);   // YCbCr, 2x2 luma sampling (4:2:0), JFIF header; or grey
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Follows jpeg_set_defaults, which would reset it.
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    // jpeg_write_scanlines advances next_scanline. For RGB 100 pixels wide the stride is 300, so
    // row 2 starts at byte 600.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return 0;
}

// Error handling is in place before jpeg_create_compress, which can itself fail; that call clears
// cinfo but keeps its err pointer.
int make(jpeg_compress_struct &cinfo, JpegErrorManager &err)
{
    cinfo.err = useJpegErrors(err);
    if (setjmp(err.jump))
        return err.pub.msg_code != 0 ? err.pub.msg_code : -1;
    jpeg_create_compress(&cinfo);
    return 0;
}

} // namespace

int JpegEncoder::encode(std::span<const std::uint8_t> rgb, int width, int height, int quality,
                        std::string &out, int channels)
{
    if (channels != 1 && channels != 3)
        return JERR_BAD_IN_COLORSPACE;
    // The cast makes the product a size_t one: 4 x 2 RGB needs 24 bytes, and a longer span is
    // accepted.
    if (width < 1 || height < 1 || rgb.size() < static_cast<std::size_t>(width) * height * channels)
        return JERR_EMPTY_IMAGE;
    if (!state->made) {
        if (const int code = make(state->cinfo, state->err))
            return code;
        // Reached only on success, so after a failed creation the next encode tries again.
        state->made = true;
    }
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const int code = compress(state->cinfo, state->err, rgb.data(), width, height, channels, quality,
                              &buffer, &size);
    // On failure out keeps its former contents.
    if (code == 0)
        out.assign(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return code;
}

} // namespace pictavo
