/*
 * Encodes small PNG, GIF, WebP and HEIF pictures in memory from one fixture description, and reads
 * HEIF files back through libheif for comparison. The makers for PNG, WebP and HEIF start from the
 * same generated samples, while GIF draws its own palette gradient; a synthetic ICC profile, an
 * EXIF block and XMP are then attached by each format's own means. Where a library would normalise
 * what a test wants to keep, the bytes are built or patched by hand: PNG colour chunks, the
 * one-frame WebP animation and the properties of turned HEIF items. A failed library call or an
 * unusable fixture ends in a std::runtime_error whose text starts with "fixture: ".
 */
#include "support/kind_fixtures.h"

#include "support/jpeg_fixture.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace pictavo::test {

namespace {

// Interleaved 8-bit samples, 3 or 4 a pixel: a gradient, alpha falling to the right.
std::vector<std::uint8_t> pixels(const KindFixture &f)
{
    // Given pixels are passed on untouched, so noise and flat have no effect on them. They must be
    // four bytes a pixel with alpha set, because the encoders derive their row length from alpha
    // and would misread another layout.
    if (!f.rgba.empty()) {
        if (!f.alpha || f.rgba.size() != static_cast<std::size_t>(f.width) * f.height * 4)
            throw std::runtime_error("fixture: rgba pixels of another size, or without alpha");
        return f.rgba;
    }
    const int channels = f.alpha ? 4 : 3;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(f.width) * f.height * channels);
    // The generator starts from the same state on each call, so one fixture gives the same picture
    // each time it is encoded.
    std::uint32_t state = 1;
    const auto noisy = [&](int value) {
        if (f.noise == 0)
            return static_cast<std::uint8_t>(value);
        // The top byte of the state is folded into -noise..noise and the sum clamped to a byte.
        // With noise 5, a top byte of 200 gives 200 % 11 - 5 = -3, so a value of 90 becomes 87.
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(std::clamp(value + static_cast<int>(state >> 24) % (2 * f.noise + 1) - f.noise, 0, 255));
    };
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            std::uint8_t *p = &out[(static_cast<std::size_t>(y) * f.width + x) * channels];
            // Red runs from 0 to 255 across the width and green down the height; at width 16, x =
            // 15 gives 15 * 255 / 15 = 255. The max keeps a picture one pixel wide or high from
            // dividing by zero.
            p[0] = noisy(f.flat >= 0 ? f.flat : x * 255 / std::max(1, f.width - 1));
            p[1] = noisy(f.flat >= 0 ? f.flat : y * 255 / std::max(1, f.height - 1));
            p[2] = noisy(f.flat >= 0 ? f.flat : 90);
            // Alpha goes from 255 at the left edge to 55 at the right and takes no noise.
            if (f.alpha)
                p[3] = static_cast<std::uint8_t>(255 - x * 200 / std::max(1, f.width - 1));
        }
    return out;
}

// An ICC profile's header (version 2.1, a display profile of RGB to XYZ, no tags), then
// bytes that do not compress.
std::vector<std::uint8_t> profile(std::size_t size)
{
    // 132 bytes are the 128-byte header and a tag count, which stays zero. A smaller request still
    // gives 132, so the result can be longer than asked for.
    std::vector<std::uint8_t> p(std::max<std::size_t>(size, 132), 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        p[at] = static_cast<std::uint8_t>(v >> 24);
        p[at + 1] = static_cast<std::uint8_t>(v >> 16);
        p[at + 2] = static_cast<std::uint8_t>(v >> 8);
        p[at + 3] = static_cast<std::uint8_t>(v);
    };
    // The header's first field is the profile's own length and must match the bytes handed over,
    // hence p.size() and not the size asked for.
    put32(0, static_cast<std::uint32_t>(p.size()));
    put32(8, 0x02100000);
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    std::memcpy(&p[36], "acsp", 4);
    // The three values are 16.16 fixed point: 0xF6D6 / 65536 is 0.9642, 0x00010000 is 1 and 0xD32D
    // / 65536 is 0.8249.
    put32(68, 0x0000F6D6); // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    std::uint32_t state = 12345;
    for (std::size_t i = 132; i < p.size(); ++i) {
        // Only the top byte of each state is used, as the low bits of such a generator repeat
        // after short periods and would compress.
        state = state * 1103515245u + 12345u;
        p[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return p;
}

// The EXIF entries of the fixture: exifOrientation, its GPS entry and its time.
JpegFixture exifOf(const KindFixture &f, int exifOrientation)
{
    // The orientation comes as an argument and not from f, because a HEIF file can hold an EXIF
    // orientation that differs from the turn of its image item. With orientation 0, no GPS and
    // empty times, hasExif() is false and callers write no block.
    JpegFixture exif;
    exif.orientation = exifOrientation;
    exif.gps = f.gps;
    exif.original = f.taken;
    exif.offset = f.takenOffset;
    return exif;
}

// The TIFF block of an EXIF block with the fixture's orientation, GPS entry and time,
// without "Exif\0\0"; empty when it has none of them.
std::vector<std::uint8_t> tiffBlock(const KindFixture &f)
{
    const JpegFixture exif = exifOf(f, f.orientation);
    if (!exif.hasExif())
        return {};
    std::vector<std::uint8_t> block = exifBlock(exif);
    // Offsets inside the block count from the TIFF header, so dropping the six bytes before it
    // leaves them valid. PNG's eXIf and WebP's EXIF chunks are given this bare form, whereas
    // libheif is given the whole block.
    block.erase(block.begin(), block.begin() + 6);
    return block;
}

// Turns a false condition into an exception. Callers holding plain C objects release them first
// and check afterwards; those with unique_ptr owners can check at once.
void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("fixture: ") + what);
}

// Reads a big-endian number without a bounds check, so the caller must make sure that four bytes
// follow at. The first three bytes are widened to unsigned before the shift, which keeps a high
// byte out of an int's sign bit.
std::uint32_t be32(const KindBytes &b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The boxes (start, type) directly inside [from, to): plain 32-bit sizes only, as libheif
// writes them.
std::vector<std::pair<std::size_t, std::uint32_t>> boxes(const KindBytes &b, std::size_t from, std::size_t to)
{
    std::vector<std::pair<std::size_t, std::uint32_t>> out;
    // Each box's size leads to the next. A size below 8 ends the walk: 0 (up to the end of the
    // file) and 1 (a 64-bit size follows) are special forms, and stepping by 0 would loop for
    // ever.
    for (std::size_t at = from; at + 8 <= to && be32(b, at) >= 8; at += be32(b, at))
        out.push_back({at, be32(b, at + 4)});
    return out;
}

// Packs a four-letter code as be32 reads it from a file, so the two compare directly: "meta" is
// 0x6D657461. The array of five takes a literal of four letters and its zero byte.
constexpr std::uint32_t type(const char (&c)[5])
{
    return (std::uint32_t(c[0]) << 24) | (std::uint32_t(c[1]) << 16) | (std::uint32_t(c[2]) << 8) | std::uint32_t(c[3]);
}

// This libheif writes an item's turn wrongly: its ispe holds the size after the turn, and
// the turn is associated before the ispe, which its own reader then takes the other way
// round. Mended here as a camera writes it: the size before the turn, listed first.
void mendTurnedHeif(KindBytes &b, int orientation)
{
    std::size_t metaAt = 0;
    for (const auto &[at, t] : boxes(b, 0, b.size()))
        if (t == type("meta"))
            metaAt = at;
    std::vector<std::uint32_t> propertyTypes;
    std::size_t ipmaAt = 0;
    // meta is a full box, with 4 bytes of version and flags after its 8-byte header, so its
    // children start at 12. iprp and ipco are plain containers, whose children start at 8.
    for (const auto &[at, t] : boxes(b, metaAt + 12, metaAt + be32(b, metaAt)))
        if (t == type("iprp"))
            for (const auto &[inner, it] : boxes(b, at + 8, at + be32(b, at))) {
                if (it == type("ipco"))
                    for (const auto &[prop, pt] : boxes(b, inner + 8, inner + be32(b, inner))) {
                        // The type of each property is kept in file order, because ipma refers to
                        // properties by their 1-based position in ipco. Leaving one out would
                        // shift the later numbers.
                        propertyTypes.push_back(pt);
                        // Orientations 5 to 8 exchange width and height; 2 to 4 keep them. In an
                        // ispe the width is at 12 and the height at 16, after header, version and
                        // flags, so 48 by 64 becomes 64 by 48.
                        if (pt == type("ispe") && orientation >= 5) {
                            for (int k = 0; k < 4; ++k)
                                std::swap(b[prop + 12 + k], b[prop + 16 + k]);
                        }
                    }
                if (it == type("ipma"))
                    ipmaAt = inner;
            }
    // The loop below reads version 0 (16-bit item numbers) with bit 0 of the flags clear (one byte
    // for each association). With another layout it would rearrange the wrong bytes, so such a
    // file is refused.
    check(ipmaAt != 0 && b[ipmaAt + 8] == 0 && (b[ipmaAt + 11] & 1) == 0, "an ipma of another layout");
    // The entry count is at 12 and the entries start at 16. Each one is a 2-byte item number, a
    // 1-byte count and that many association bytes.
    std::size_t at = ipmaAt + 16;
    for (std::uint32_t e = be32(b, ipmaAt + 12); e > 0; --e) {
        const std::size_t count = b[at + 2];
        std::uint8_t *first = &b[at + 3];
        // The low seven bits are the property's number and the top bit marks it essential; 0 means
        // no property. Whole bytes move, so the mark stays with its number, and the partition is
        // stable because the order of turns and mirrors matters. If property 3 is the ispe, 0x81
        // 0x02 0x03 becomes 0x03 0x81 0x02. No length changes, so offsets elsewhere in the file
        // stay right.
        std::stable_partition(first, first + count, [&](std::uint8_t a) {
            const std::size_t index = a & 0x7f;
            return index > 0 && index <= propertyTypes.size() && propertyTypes[index - 1] == type("ispe");
        });
        at += 3 + count;
    }
}

// The CRC of a PNG chunk's type and data.
std::uint32_t pngCrc(const std::uint8_t *bytes, std::size_t size)
{
    // The CRC starts with all bits set and is inverted at the end, as PNG asks.
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the most significant byte first, the order of PNG's integers.
void putBe32(KindBytes &to, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A PNG chunk of this type and data.
KindBytes pngChunk(const char (&type)[5], const KindBytes &data)
{
    KindBytes chunk;
    putBe32(chunk, static_cast<std::uint32_t>(data.size()));
    // Four letters are copied, leaving out the literal's zero byte.
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The chunk holds length, type and data by now. The CRC leaves out the length, hence the 4
    // skipped bytes.
    putBe32(chunk, pngCrc(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

// The colour chunks of the fixture, written as they are: libpng's writer would make them
// agree with one another first.
KindBytes pngColourChunks(const KindFixture &f)
{
    KindBytes chunks;
    const auto add = [&](const KindBytes &chunk) { chunks.insert(chunks.end(), chunk.begin(), chunk.end()); };
    if (f.pngSrgb)
        add(pngChunk("sRGB", {0}));
    if (f.pngGamma) {
        KindBytes gamma;
        // The gamma is written unscaled, so the fixture gives it in the chunk's unit of 1/100000:
        // 45455 stands for 1/2.2.
        putBe32(gamma, static_cast<std::uint32_t>(f.pngGamma));
        add(pngChunk("gAMA", gamma));
    }
    // One value other than zero is enough to write the chunk; a list of zeros writes none.
    if (std::any_of(f.pngChromaticities.begin(), f.pngChromaticities.end(), [](double v) { return v != 0; })) {
        KindBytes points;
        // Adding 0.5 rounds to the nearest unit, so 0.3127 is stored as 31270 even if the product
        // falls just below it. The order is kept, so the list must follow the chunk's: white
        // point, red, green, blue.
        for (const double v : f.pngChromaticities)
            putBe32(points, static_cast<std::uint32_t>(v * 100000 + 0.5));
        add(pngChunk("cHRM", points));
    }
    return chunks;
}

} // namespace

// libpng writes the picture, its metadata and the profile into out; the raw colour chunks are
// spliced in once it has finished.
KindBytes makePng(const KindFixture &f)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    KindBytes out;
    std::vector<std::uint8_t> samples = pixels(f);
    std::vector<std::uint8_t> icc = f.profileBytes ? profile(f.profileBytes) : std::vector<std::uint8_t>();
    std::vector<std::uint8_t> exif = tiffBlock(f);
    // An error in a libpng call below jumps back to here. The vectors are made before this point
    // because a jump skips destructors; keep new objects that own memory above it too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("fixture: libpng failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto *bytes = static_cast<KindBytes *>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    // Grey keeps the red sample of each pixel, packed to the front in place: 0, 0, 90, 17, 0, 90
    // becomes 0, 17. Reading at 3 * i never falls behind writing at i. The step of three is why
    // alpha is refused.
    if (f.grey) {
        check(!f.alpha, "a grey PNG with an alpha channel");
        for (std::size_t i = 0; i < samples.size() / 3; ++i)
            samples[i] = samples[3 * i];
        samples.resize(samples.size() / 3);
    }
    const int type = f.grey ? PNG_COLOR_TYPE_GRAY : f.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), 8, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 transparent{};
    transparent.gray = static_cast<png_uint_16>(f.transparentGrey);
    // A grey picture has one transparent level, passed in the colour struct and not as a palette
    // list. A negative transparentGrey writes no tRNS, so level 0 can be asked for.
    if (f.grey && f.transparentGrey >= 0)
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    if (!icc.empty())
        png_set_iCCP(png, info, "fixture", PNG_COMPRESSION_TYPE_BASE, icc.data(), static_cast<png_uint_32>(icc.size()));
    if (!exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    png_text xmp{};
    // An iTXt entry under this keyword is where readers look for XMP. Its length goes into
    // itxt_length, as text_length serves the other text chunks.
    if (!f.xmp.empty()) {
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        xmp.key = const_cast<char *>("XML:com.adobe.xmp");
        xmp.text = const_cast<char *>(f.xmp.c_str());
        xmp.itxt_length = f.xmp.size();
        png_set_text(png, info, &xmp, 1);
    }
    // This writes the chunks set so far that belong before the pixels, so the png_set calls must
    // come first.
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(f.width) * (f.grey ? 1 : f.alpha ? 4 : 3);
    for (int y = 0; y < f.height; ++y)
        png_write_row(png, &samples[static_cast<std::size_t>(y) * stride]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // After the signature and IHDR, before any other chunk.
    const KindBytes colour = pngColourChunks(f);
    // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13 and CRC 4. Colour chunks
    // must come before the palette and the pixel data, and this place meets that for each colour
    // type.
    out.insert(out.begin() + 8 + 25, colour.begin(), colour.end());
    return out;
}

// Draws palette indices directly. Failures are gathered in ok, so that the colour map and the
// encoder are released before check throws.
KindBytes makeGif(const KindFixture &f)
{
    KindBytes out;
    int error = 0;
    GifFileType *gif = EGifOpen(
        &out,
        [](GifFileType *g, const GifByteType *data, int n) {
            // EGifOpen keeps &out as UserData. Returning n reports the bytes as written; a smaller
            // number would count as a write error.
            auto *bytes = static_cast<KindBytes *>(g->UserData);
            bytes->insert(bytes->end(), data, data + n);
            return n;
        },
        &error);
    check(gif != nullptr, "EGifOpen");
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 90};
    ColorMapObject *map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, f.width, f.height, 8, 0, map) == GIF_OK;
    std::vector<GifByteType> row(static_cast<std::size_t>(f.width));
    for (int frame = 0; ok && frame < f.frames; ++frame) {
        if (f.alpha || f.frames > 1) {
            // A graphic control extension: a tenth of a second each, colour 0 transparent.
            const GifByteType control[4] = {static_cast<GifByteType>(f.alpha ? 1 : 0), 10, 0, 0};
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
        }
        // Only the first frame is inset, leaving a border of the screen uncovered; later frames
        // fill it. A width of 16 with an inset of 2 gives 12 columns starting at 2, so the inset
        // must stay below half of either side.
        const int inset = frame == 0 ? f.gifInset : 0;
        const int width = f.width - 2 * inset;
        const int height = f.height - 2 * inset;
        ok = ok && EGifPutImageDesc(gif, inset, inset, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The index grows along the diagonal from 0 at the top left to 255 at the bottom
                // right, where x + y is width + height - 2. Later frames add 40 each up to 255, so
                // index 10 is 90 in frame 2. Index 0 is left alone so that the transparent pixels
                // are the same in each frame.
                const int index = (x + y) * 255 / std::max(1, width + height - 2);
                row[static_cast<std::size_t>(x)] =
                    static_cast<GifByteType>(index == 0 ? 0 : std::min(255, index + frame * 40));
            }
            ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    check(ok, "giflib");
    return out;
}

namespace {

// An animation of f.frames frames, a tenth of a second each, the later ones darker.
KindBytes webpAnimation(const KindFixture &f, bool lossless)
{
    // The frames are shaded copies of one picture. The encoder sits in a unique_ptr because the
    // checks below may throw.
    std::vector<std::uint8_t> samples = pixels(f);
    WebPAnimEncoderOptions options;
    check(WebPAnimEncoderOptionsInit(&options) != 0, "WebPAnimEncoderOptionsInit");
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder *)> encoder(
        WebPAnimEncoderNew(f.width, f.height, &options), WebPAnimEncoderDelete);
    check(encoder != nullptr, "WebPAnimEncoderNew");
    WebPConfig config;
    check(WebPConfigInit(&config) != 0, "WebPConfigInit");
    config.lossless = lossless ? 1 : 0;
    const int channels = f.alpha ? 4 : 3;
    for (int frame = 0; frame < f.frames; ++frame) {
        std::vector<std::uint8_t> shaded = samples;
        // Colour is scaled by (frames - frame) / frames: with 4 frames, a sample of 200 becomes
        // 200, 150, 100 and 50. Position 3 of a pixel is alpha and stays; with three channels the
        // remainder is never 3.
        for (std::size_t i = 0; i < shaded.size(); ++i)
            if (i % channels != 3)
                shaded[i] = static_cast<std::uint8_t>(shaded[i] * (f.frames - frame) / f.frames);
        WebPPicture picture;
        check(WebPPictureInit(&picture) != 0, "WebPPictureInit");
        // Set before the import, which fills either the ARGB or the YUV planes according to this
        // flag.
        picture.use_argb = 1;
        picture.width = f.width;
        picture.height = f.height;
        const bool imported = f.alpha ? WebPPictureImportRGBA(&picture, shaded.data(), f.width * 4)
                                      : WebPPictureImportRGB(&picture, shaded.data(), f.width * 3);
        const bool added = imported && WebPAnimEncoderAdd(encoder.get(), &picture, frame * 100, &config);
        // The picture is freed before the check, which may throw.
        WebPPictureFree(&picture);
        check(added, "WebPAnimEncoderAdd");
    }
    // A null picture marks the end and so gives the last frame its length: three frames start at
    // 0, 100 and 200 ms and end at 300.
    check(WebPAnimEncoderAdd(encoder.get(), nullptr, f.frames * 100, nullptr) != 0, "WebPAnimEncoderAdd end");
    WebPData assembled{};
    check(WebPAnimEncoderAssemble(encoder.get(), &assembled) != 0, "WebPAnimEncoderAssemble");
    KindBytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

// Appends the lowest bytes of v, least significant first, as RIFF wants. A count of 3 serves
// WebP's 24-bit fields: 0x1234 becomes 34 12 00.
void putLe(KindBytes &to, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A RIFF chunk of this type and payload, padded to an even size.
void putRiffChunk(KindBytes &to, const char (&type)[5], const KindBytes &payload)
{
    to.insert(to.end(), type, type + 4);
    // The size field leaves out the padding byte: a payload of 5 bytes is recorded as 5 but takes
    // up 6.
    putLe(to, static_cast<std::uint32_t>(payload.size()), 4);
    to.insert(to.end(), payload.begin(), payload.end());
    if (payload.size() % 2)
        to.push_back(0);
}

// The still picture as the one frame of an animation: VP8X with the animation flag, ANIM,
// and one ANMF frame holding the still's image chunks. Put together here, as the muxer
// makes an animation of one frame a still picture again.
KindBytes webpAnimationOfOne(const KindFixture &f, const KindBytes &still)
{
    // The still's chunks after "WEBP", less a VP8X of its own.
    std::size_t at = 12;
    // The RIFF header takes 12 bytes. A VP8X chunk, 8 bytes of header and 10 of payload, describes
    // a whole file and has no place inside a frame, so it is skipped.
    if (std::memcmp(&still[at], "VP8X", 4) == 0)
        at += 8 + 10;
    KindBytes frame;
    putLe(frame, 0, 3);   // x / 2
    putLe(frame, 0, 3);   // y / 2
    // WebP stores sizes less one, so a width of 16 is written as 15; the canvas size below follows
    // the same rule.
    putLe(frame, static_cast<std::uint32_t>(f.width - 1), 3);
    putLe(frame, static_cast<std::uint32_t>(f.height - 1), 3);
    putLe(frame, 100, 3);   // milliseconds
    frame.push_back(0x02);  // no blending, no disposal
    frame.insert(frame.end(), still.begin() + static_cast<std::ptrdiff_t>(at), still.end());
    KindBytes header;
    // 0x02 is the animation flag and 0x10 the alpha flag; three reserved bytes follow.
    header.push_back(static_cast<std::uint8_t>(0x02 | (f.alpha ? 0x10 : 0)));
    putLe(header, 0, 3);
    putLe(header, static_cast<std::uint32_t>(f.width - 1), 3);
    putLe(header, static_cast<std::uint32_t>(f.height - 1), 3);
    KindBytes animation;
    putLe(animation, 0xffffffffu, 4);   // the background colour
    putLe(animation, 0, 2);             // looped for ever
    KindBytes body{'W', 'E', 'B', 'P'};
    putRiffChunk(body, "VP8X", header);
    putRiffChunk(body, "ANIM", animation);
    putRiffChunk(body, "ANMF", frame);
    KindBytes out{'R', 'I', 'F', 'F'};
    // The RIFF size counts from "WEBP" on, without the 8 bytes before it.
    putLe(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace

KindBytes makeWebp(const KindFixture &f, bool lossless)
{
    // Animations return before the muxer step, so orientation, profile, EXIF and XMP have no
    // effect when frames is above 1.
    if (f.frames > 1)
        return webpAnimation(f, lossless);
    if (f.webpAnimation) {
        // The flag is cleared in a copy so that the nested call makes the still picture instead of
        // recursing for ever.
        KindFixture still = f;
        still.webpAnimation = false;
        return webpAnimationOfOne(f, makeWebp(still, lossless));
    }
    const std::vector<std::uint8_t> samples = pixels(f);
    const int stride = f.width * (f.alpha ? 4 : 3);
    std::uint8_t *coded = nullptr;
    std::size_t size = 0;
    if (lossless)
        size = f.alpha ? WebPEncodeLosslessRGBA(samples.data(), f.width, f.height, stride, &coded)
                       : WebPEncodeLosslessRGB(samples.data(), f.width, f.height, stride, &coded);
    else
        size = f.alpha ? WebPEncodeRGBA(samples.data(), f.width, f.height, stride, 80, &coded)
                       : WebPEncodeRGB(samples.data(), f.width, f.height, stride, 80, &coded);
    // The encoders return 0 on failure. Their buffer belongs to libwebp and goes back through
    // WebPFree once copied.
    check(size > 0, "libwebp");
    KindBytes out(coded, coded + size);
    WebPFree(coded);
    // With nothing to attach, the encoder's plain file is returned, without a trip through the
    // muxer.
    if (f.orientation == 0 && f.profileBytes == 0 && tiffBlock(f).empty() && f.xmp.empty())
        return out;

    WebPData image{out.data(), out.size()};
    // The 1 makes the muxer copy the data, so out can be overwritten with the assembled file
    // later.
    WebPMux *mux = WebPMuxCreate(&image, 1);
    check(mux != nullptr, "WebPMuxCreate");
    const std::vector<std::uint8_t> icc = f.profileBytes ? profile(f.profileBytes) : std::vector<std::uint8_t>();
    const std::vector<std::uint8_t> exif = tiffBlock(f);
    // Each step runs only while the earlier ones succeeded, and the check waits until the muxer is
    // deleted.
    bool ok = true;
    if (!icc.empty()) {
        const WebPData chunk{icc.data(), icc.size()};
        ok = ok && WebPMuxSetChunk(mux, "ICCP", &chunk, 1) == WEBP_MUX_OK;
    }
    if (!exif.empty()) {
        const WebPData chunk{exif.data(), exif.size()};
        ok = ok && WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK;
    }
    if (!f.xmp.empty()) {
        // Chunk names have four characters, so the space in "XMP " is part of the name.
        const WebPData chunk{reinterpret_cast<const std::uint8_t *>(f.xmp.data()), f.xmp.size()};
        ok = ok && WebPMuxSetChunk(mux, "XMP ", &chunk, 1) == WEBP_MUX_OK;
    }
    WebPData assembled{};
    ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    check(ok, "WebPMux");
    out.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

// f.orientation turns the image item itself, while exifOrientation goes only into the EXIF block,
// so a test can make the two disagree. The C objects are mostly held by unique_ptr, as the checks
// throw midway.
KindBytes makeHeif(const KindFixture &f, bool av1, int exifOrientation)
{
    const auto ok = [](heif_error e, const char *what) { check(e.code == heif_error_Ok, what); };
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    ok(heif_context_get_encoder_for_format(context.get(), av1 ? heif_compression_AV1 : heif_compression_HEVC,
                                           &rawEncoder),
       "no HEIF encoder");
    std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 50);
    if (av1)
        heif_encoder_set_parameter(encoder.get(), "speed", "9");

    heif_image *rawImage = nullptr;
    ok(heif_image_create(f.width, f.height, heif_colorspace_RGB,
                         f.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage),
       "heif_image_create");
    std::unique_ptr<heif_image, void (*)(const heif_image *)> image(rawImage, heif_image_release);
    ok(heif_image_add_plane(image.get(), heif_channel_interleaved, f.width, f.height, 8), "heif_image_add_plane");
    int stride = 0;
    std::uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const std::vector<std::uint8_t> samples = pixels(f);
    const std::size_t rowBytes = static_cast<std::size_t>(f.width) * (f.alpha ? 4 : 3);
    // Rows are copied one at a time because libheif may pad them: stride can be larger than
    // rowBytes.
    for (int y = 0; y < f.height; ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, &samples[y * rowBytes], rowBytes);
    if (f.profileBytes) {
        const std::vector<std::uint8_t> icc = profile(f.profileBytes);
        ok(heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size()), "colour profile");
    }

    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options *)> options(heif_encoding_options_alloc(),
                                                                                       heif_encoding_options_free);
    // A picture padded to the codec's block size is cropped by a clean aperture, not by a
    // grid item around it: this libheif's grid item records the turned size as its
    // ispe, where a HEIF reader takes the size before the turn.
    options->macOS_compatibility_workaround = 0;
    if (f.orientation)
        options->image_orientation = static_cast<heif_orientation>(f.orientation);
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx *)> nclx(
        heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
    // Primaries, transfer and range count only when a matrix is given. A zero for primaries or
    // transfer keeps the value libheif's allocator set.
    if (f.heifMatrix) {
        nclx->matrix_coefficients = static_cast<heif_matrix_coefficients>(f.heifMatrix);
        if (f.heifPrimaries)
            nclx->color_primaries = static_cast<heif_color_primaries>(f.heifPrimaries);
        if (f.heifTransfer)
            nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(f.heifTransfer);
        nclx->full_range_flag = f.heifFullRange ? 1 : 0;
        // The options hold only a pointer, so nclx must stay alive until the image is encoded.
        options->output_nclx_profile = nclx.get();
        ok(heif_image_set_nclx_color_profile(image.get(), nclx.get()), "nclx");
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle *handle = nullptr;
    ok(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle), "encode");
    // EXIF and XMP are attached to the encoded item through its handle, hence after encoding and
    // before the context is written.
    if (const JpegFixture exif = exifOf(f, exifOrientation); exif.hasExif()) {
        std::vector<std::uint8_t> block = exifBlock(exif);
        // libheif stores it behind the 4-byte offset to the TIFF header that HEIF asks for.
        ok(heif_context_add_exif_metadata(context.get(), handle, block.data(), static_cast<int>(block.size())),
           "EXIF");
    }
    if (!f.xmp.empty())
        ok(heif_context_add_XMP_metadata(context.get(), handle, f.xmp.data(), static_cast<int>(f.xmp.size())), "XMP");
    heif_image_handle_release(handle);

    KindBytes out;
    heif_writer writer{1, [](heif_context *, const void *data, std::size_t size, void *userdata) {
                           auto *bytes = static_cast<KindBytes *>(userdata);
                           const auto *from = static_cast<const std::uint8_t *>(data);
                           bytes->insert(bytes->end(), from, from + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    ok(heif_context_write(context.get(), &writer, &out), "heif_context_write");
    // Orientation 1 is upright and adds no turn, so there is nothing to mend; 2 to 8 add a mirror
    // or a rotation.
    if (f.orientation > 1)
        mendTurnedHeif(out, f.orientation);
    return out;
}

namespace {

// A HEIF file read by libheif, and its primary image.
struct HeifPrimary {
    // The context is declared before the handle so that the handle, destroyed in reverse order, is
    // released first.
    std::unique_ptr<heif_context, void (*)(heif_context *)> context{heif_context_alloc(), heif_context_free};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle{nullptr, heif_image_handle_release};

    explicit HeifPrimary(const KindBytes &bytes)
    {
        // libheif reads straight from the caller's bytes, so they must outlive this object; a
        // temporary vector would leave it dangling.
        check(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code ==
                  heif_error_Ok,
              "libheif cannot read it");
        heif_image_handle *raw = nullptr;
        check(heif_context_get_primary_image_handle(context.get(), &raw).code == heif_error_Ok, "no primary image");
        handle.reset(raw);
    }
};

} // namespace

// The handle reports the size after the item's turns and crops, so a 64 by 48 picture turned by 90
// degrees gives 48 by 64. No pixels are decoded.
std::pair<int, int> heifShownSize(const KindBytes &bytes)
{
    const HeifPrimary primary(bytes);
    return {heif_image_handle_get_width(primary.handle.get()), heif_image_handle_get_height(primary.handle.get())};
}

HeifPixels heifPixelsOfLibheif(const KindBytes &bytes)
{
    const HeifPrimary primary(bytes);
    const bool alpha = heif_image_handle_has_alpha_channel(primary.handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options *)> options(heif_decoding_options_alloc(),
                                                                                       heif_decoding_options_free);
    // Deeper pictures are brought down to 8 bits, to fit the 3 or 4 bytes a pixel copied below.
    options->convert_hdr_to_8bit = 1;
    // Naming the decoder keeps the result the same where several HEVC decoders are installed.
    options->decoder_id = "libde265";
    heif_image *rawImage = nullptr;
    check(heif_decode_image(primary.handle.get(), &rawImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
                  .code == heif_error_Ok,
          "libheif cannot decode it");
    std::unique_ptr<heif_image, void (*)(const heif_image *)> image(rawImage, heif_image_release);
    HeifPixels out{heif_image_get_width(image.get(), heif_channel_interleaved),
                   heif_image_get_height(image.get(), heif_channel_interleaved), alpha, {}};
    int stride = 0;
    const std::uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * (alpha ? 4 : 3);
    // Only the pixels of each row are kept, so the result is packed without libheif's row padding.
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), plane + static_cast<std::ptrdiff_t>(y) * stride,
                          plane + static_cast<std::ptrdiff_t>(y) * stride + rowBytes);
    return out;
}

// Gives the id names, the form that decoder_id takes. At most 16 are listed, the size of the array
// libheif fills.
std::vector<std::string> heifHevcDecoders()
{
    const heif_decoder_descriptor *found[16] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_HEVC, found, 16);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.emplace_back(heif_decoder_descriptor_get_id_name(found[i]));
    return names;
}

} // namespace pictavo::test

// The HEVC encoder keeps a block of its own for the whole process; the leak checker of the
// sanitizer builds is told so, for every program that makes these pictures.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by its fixed C name and drops leaks whose call stack passes
    // through a module matching the pattern. Leaks elsewhere are still reported, and builds
    // without the sanitizer simply do not call it.
    return "leak:libx265.so\n";
}
