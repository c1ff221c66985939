// WebP encoding through libwebp's encoder.

#include "imaging/webpencode.h"

#include <webp/encode.h>

namespace pictavo {

namespace {

// libwebp's error, in words.
const char *encodingErrorText(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_OK: return "";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_NULL_PARAMETER:
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture's size is out of range";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "a partition is too large";
    case VP8_ENC_ERROR_BAD_WRITE: return "the write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be too large";
    case VP8_ENC_ERROR_USER_ABORT: return "stopped";
    case VP8_ENC_ERROR_LAST: break;
    }
    // Reached for VP8_ENC_ERROR_LAST, and for a value the switch has no case for.
    return "libwebp failed";
}

// The settings of a copy: one thread, and the colours under transparent pixels kept.
bool configure(WebPConfig &config, WebpEncoding encoding, int effort)
{
    if (encoding == WebpEncoding::Lossless) {
        // The preset turns effort, a level from 0 to 9, into libwebp's own method and quality and
        // switches the config to lossless.
        if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, effort))
            return false;
    } else {
        if (!WebPConfigInit(&config))
            return false;
        config.quality = static_cast<float>(effort);
        config.method = WebpCopyMethod;
        // Alpha is compressed losslessly, and at quality 100 its levels are not reduced first.
        config.alpha_compression = 1;
        config.alpha_quality = 100;
    }
    // Without exact, libwebp may change the colours under fully transparent pixels to make the
    // file smaller.
    config.exact = 1;
    config.thread_level = 0;
    return WebPValidateConfig(&config) != 0;
}

// Owns the picture's buffers and the encoded bytes, so that each return of encodeWebp frees both.
// It is not copyable: a copy would free the same memory twice.
struct Picture {
    WebPPicture picture;
    WebPMemoryWriter writer;
    Picture()
    {
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
    }
    ~Picture()
    {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
};

} // namespace

// Clears out first and fills it only after a successful encode, so out is empty after a failure.
int encodeWebp(std::span<const std::uint8_t> pixels, int width, int height, WebpEncoding encoding, int effort,
               std::string &out, std::string *reason)
{
    out.clear();
    const auto fail = [reason](const char *why) {
        if (reason)
            *reason = why;
        return 1;
    };
    // The sides are checked before the product, so no negative number is cast to size_t; a 2 x 3
    // picture needs exactly 24 bytes.
    if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION ||
        pixels.size() != static_cast<std::size_t>(width) * height * 4)
        return fail("the pixels do not fit the size");
    WebPConfig config;
    const int most = encoding == WebpEncoding::Lossless ? 9 : 100;
    if (effort < 0 || effort > most || !configure(config, encoding, effort))
        return fail("libwebp does not take the settings");
    Picture p;
    // Must be set before the import, which stores ARGB for lossless and converts to YUV with alpha
    // for lossy.
    p.picture.use_argb = encoding == WebpEncoding::Lossless;
    p.picture.width = width;
    p.picture.height = height;
    p.picture.writer = WebPMemoryWrite;
    p.picture.custom_ptr = &p.writer;
    if (!WebPPictureImportRGBA(&p.picture, pixels.data(), width * 4))
        return fail(encodingErrorText(p.picture.error_code));
    if (!WebPEncode(&config, &p.picture))
        return fail(encodingErrorText(p.picture.error_code));
    // Copied out because the writer's memory goes when p is destroyed.
    out.assign(reinterpret_cast<const char *>(p.writer.mem), p.writer.size);
    return 0;
}

// With 1000 bytes lossy and 900 quick lossless, the thorough attempt overwrites copy.lossy; at 850
// the buffers are swapped, at 920 they stay. Either way copy.lossless ends as the smallest, and
// copy.lossy holds a spare lossless encoding. The buffers count as a result only when this returns
// 0.
int encodeWebpCopy(std::span<const std::uint8_t> pixels, int width, int height, WebpCopy &copy,
                   std::string *reason)
{
    copy.encoding = WebpEncoding::Lossy;
    if (encodeWebp(pixels, width, height, WebpEncoding::Lossy, WebpCopyQuality, copy.lossy, reason) != 0 ||
        encodeWebp(pixels, width, height, WebpEncoding::Lossless, WebpLosslessFirstLevel, copy.lossless, reason) != 0)
        return 1;
    if (copy.lossless.size() >= copy.lossy.size())
        return 0;
    // The lossy encoding is out of the race: its buffer takes the thorough lossless one.
    if (encodeWebp(pixels, width, height, WebpEncoding::Lossless, WebpLosslessLevel, copy.lossy, reason) != 0)
        return 1;
    if (copy.lossy.size() < copy.lossless.size())
        copy.lossy.swap(copy.lossless);
    // Set only now, once copy.lossless holds the winner that bytes() will return.
    copy.encoding = WebpEncoding::Lossless;
    return 0;
}

} // namespace pictavo
