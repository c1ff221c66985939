// Icon files for the decoding of every picture kind: the icon at the standard icon size,
// from its image of that size, else from its largest, resized. Each image is a bitmap
// without its file header, read by the bitmap decoder (imaging/bmpdecode.h) with its AND
// mask or its alpha bytes for transparency, or a whole PNG file, read by the PNG decoder.
// An image that cannot be read is passed over; an icon none of whose images can be read
// is blank (transparent).

#include "imaging/kinddecoders.h"

#include "imaging/bmpdecode.h"
#include "imaging/probes/bytes.h"
#include "imaging/resize.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace pictavo {

// The layout read, from the file's start, little-endian:
//   offset size meaning
//   0      2    reserved, 0
//   2      2    type: 1 icon (0 is taken as one too)
//   4      2    number of images
//   6      16   per image: 0 u8 width, 1 u8 height (0: 256), 2 u8 colours, 3 u8 reserved,
//               4 u16 planes, 6 u16 bits a pixel, 8 u32 bytes of the image, 12 u32 offset
//               of the image from the file's start
// An image is either a PNG file (its IHDR chunk's width at 16 and height at 20,
// big-endian) or a bitmap's info header (40 bytes or more: 4 s32 width, 8 s32 height of
// the rows and the mask together, twice the image's, 14 u16 bits a pixel, 32 u32 colours
// used), its colour table, the rows bottom-up, then the AND mask: 1 bit a pixel, each row
// padded to 4 bytes, 1 for a transparent pixel.

namespace {

constexpr std::size_t DirectoryBytes = 6;
constexpr std::size_t EntryBytes = 16;
constexpr std::size_t FileHeaderBytes = 14;
constexpr std::size_t InfoHeaderBytes = 40;
constexpr std::size_t PngHeadBytes = 24;
constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Reads of a length the file may not hold are made in pieces of this size, so that memory
// grows with the bytes there are.
constexpr std::size_t ReadPiece = 64 * 1024;
constexpr int Side = StandardIconSize;

// An image of the directory, as its own header describes it.
struct IconImage {
    std::uint64_t at = 0;
    std::uint32_t bytes = 0;
    bool png = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool passedOver = false;   // its header or its pixels cannot be read
};

// Up to size bytes of the input from at into out, fewer where the file ends; false, with
// errno set, when the file cannot be read.
bool readRange(const PictureInput &input, std::uint64_t at, std::uint64_t size, std::vector<std::uint8_t> &out)
{
    out.clear();
    while (out.size() < size) {
        const std::size_t had = out.size();
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(ReadPiece, size - had));
        out.resize(had + piece);
        const std::int64_t got = input.read(at + had, out.data() + had, piece);
        if (got < 0)
            return false;
        out.resize(had + static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < piece)
            break;
    }
    return true;
}

// The image's kind and size from its first bytes; passed over when they are neither.
IconImage describe(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> head)
{
    using namespace bytes;
    IconImage image{.at = le32(entry, 12), .bytes = le32(entry, 8)};
    if (head.size() >= PngHeadBytes && std::equal(PngSignature.begin(), PngSignature.end(), head.begin())) {
        image.png = true;
        image.width = be32(head, 16);
        image.height = be32(head, 20);
    } else if (head.size() >= InfoHeaderBytes && le32(head, 0) >= InfoHeaderBytes) {
        image.width = les32(head, 4);
        image.height = les32(head, 8) / 2;
    }
    image.passedOver = image.width <= 0 || image.height <= 0 || image.width > INT32_MAX || image.height > INT32_MAX;
    return image;
}

// The image the icon is made from: the first of the standard size, else the first of the
// largest area; none when every image is passed over.
IconImage *chosen(std::vector<IconImage> &images)
{
    IconImage *best = nullptr;
    for (IconImage &image : images) {
        if (image.passedOver)
            continue;
        if (image.width == Side && image.height == Side)
            return &image;
        if (!best || image.width * image.height > best->width * best->height)
            best = &image;
    }
    return best;
}

// Where a bitmap image's parts lie in its bytes.
struct BitmapParts {
    std::size_t rowsAt = 0;
    std::size_t stride = 0;
    std::size_t maskAt = 0;
    std::size_t maskStride = 0;
    int bits = 0;
};

// The image's bytes made a bitmap file, the file header put before them and its height
// made the image's own (rows bottom-up: a negative height is passed over when described);
// false when its header is cut short.
bool asBitmapFile(std::span<const std::uint8_t> image, const IconImage &described, std::vector<std::uint8_t> &file,
                  BitmapParts &parts)
{
    using namespace bytes;
    if (image.size() < InfoHeaderBytes)
        return false;
    const std::uint32_t headerSize = le32(image, 0);
    parts.bits = le16(image, 14);
    std::size_t colours = le32(image, 32);
    if (parts.bits <= 8 && (colours == 0 || colours > (std::size_t{1} << parts.bits)))
        colours = std::size_t{1} << parts.bits;
    const auto width = static_cast<std::size_t>(described.width);
    const auto height = static_cast<std::size_t>(described.height);
    parts.rowsAt = std::size_t{headerSize} + colours * 4;
    parts.stride = (width * static_cast<std::size_t>(parts.bits) + 31) / 32 * 4;
    parts.maskAt = parts.rowsAt + parts.stride * height;
    parts.maskStride = (width + 31) / 32 * 4;

    file.assign(FileHeaderBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    const auto put32 = [&file](std::size_t at, std::uint64_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put32(2, FileHeaderBytes + image.size());
    put32(10, FileHeaderBytes + parts.rowsAt);
    file.insert(file.end(), image.begin(), image.end());
    put32(FileHeaderBytes + 8, static_cast<std::uint64_t>(described.height));
    return true;
}

// The alpha of a decoded bitmap image (rgba, top to bottom): its alpha bytes for 32 bits a
// pixel, unless all are 0; else the AND mask, when the image holds it whole; else opaque.
// A transparent pixel is transparent black.
void putAlpha(std::span<const std::uint8_t> image, const BitmapParts &parts, int width, int height,
              std::vector<std::uint8_t> &rgba)
{
    const auto storedRow = [&](int y) { return static_cast<std::size_t>(height - 1 - y); };
    const auto each = [&](auto alphaAt) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t *pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                pixel[3] = alphaAt(storedRow(y), static_cast<std::size_t>(x));
                if (pixel[3] == 0)
                    pixel[0] = pixel[1] = pixel[2] = 0;
            }
    };
    if (parts.bits == 32) {
        const auto alphaAt = [&](std::size_t row, std::size_t x) {
            return image[parts.rowsAt + row * parts.stride + x * 4 + 3];
        };
        bool any = false;
        for (int y = 0; y < height && !any; ++y)
            for (int x = 0; x < width && !any; ++x)
                any = alphaAt(storedRow(y), static_cast<std::size_t>(x)) != 0;
        if (any)
            return each(alphaAt);
    }
    if (parts.maskAt + parts.maskStride * static_cast<std::size_t>(height) <= image.size())
        return each([&](std::size_t row, std::size_t x) -> std::uint8_t {
            const std::uint8_t bits = image[parts.maskAt + row * parts.maskStride + x / 8];
            return (bits & (0x80 >> (x % 8))) ? 0 : 255;
        });
    each([](std::size_t, std::size_t) -> std::uint8_t { return 255; });
}

// Decoded pixels of any layout as RGBA.
std::vector<std::uint8_t> rgbaOf(const DecodedPicture &picture)
{
    const int channels = picture.channels();
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t *from = &picture.pixels[i * channels];
        std::uint8_t *to = &rgba[i * 4];
        to[0] = from[0];
        to[1] = channels >= 3 ? from[1] : from[0];
        to[2] = channels >= 3 ? from[2] : from[0];
        to[3] = channels == 4 ? from[3] : 255;
    }
    return rgba;
}

// How reading one image ended: its pixels, passed over, or the file unreadable (errno).
struct Read {
    enum { Pixels, PassedOver, ReadFailed } outcome = PassedOver;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    ColourDescription colour;
    int error = 0;
};

// One image's pixels as RGBA, through the PNG decoder png or as a bitmap; image and file
// hold its bytes and the bitmap file made of them.
Read readImage(const PictureInput &input, const IconImage &described, const DecodeRequest &request, PngDecoder &png,
               std::vector<std::uint8_t> &image, std::vector<std::uint8_t> &file)
{
    Read read;
    if (!readRange(input, described.at, described.bytes, image)) {
        read.outcome = Read::ReadFailed;
        read.error = errno;
        return read;
    }
    if (described.png) {
        // The PNG decoder's limits hold; it reports nothing to the caller's budget.
        const DecodeRequest bounded{.maxPixels = request.maxPixels, .maxBufferBytes = request.maxBufferBytes};
        DecodedPicture picture;
        const DecodeResult result = png.decode(PictureInput::memory(image), bounded, picture);
        if (!result.decoded() || picture.width <= 0 || picture.height <= 0)
            return read;
        read = {Read::Pixels, picture.width, picture.height, rgbaOf(picture), std::move(picture.colour)};
        return read;
    }
    BitmapParts parts;
    std::vector<std::uint8_t> rgb;
    if (!asBitmapFile(image, described, file, parts) || !decodeBmp(file, read.width, read.height, rgb))
        return read;
    read.rgba.resize(rgb.size() / 3 * 4);
    for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4)
        std::copy_n(&rgb[i], 3, &read.rgba[j]);
    putAlpha(image, parts, read.width, read.height, read.rgba);
    read.outcome = Read::Pixels;
    return read;
}

// The images the directory's entries lists, each described from its first bytes (one
// with more pixels than the request allows passed over); largestBytes gets what reading
// the largest of the others takes at the most. False, with errno set, when the file cannot
// be read.
bool describeImages(const PictureInput &input, std::span<const std::uint8_t> entries, const DecodeRequest &request,
                    std::vector<std::uint8_t> &head, std::vector<IconImage> &images, std::int64_t &largestBytes)
{
    using namespace bytes;
    for (std::size_t at = 0; at + EntryBytes <= entries.size(); at += EntryBytes) {
        const std::span<const std::uint8_t> entry = entries.subspan(at, EntryBytes);
        if (!readRange(input, le32(entry, 12), std::min<std::uint32_t>(le32(entry, 8), InfoHeaderBytes), head))
            return false;
        IconImage image = describe(entry, head);
        const std::int64_t pixels = image.width * image.height;
        image.passedOver = image.passedOver || pixels > request.maxPixels;
        if (!image.passedOver)   // its bytes, as a bitmap file, its RGB and RGBA pixels
            largestBytes = std::max<std::int64_t>(largestBytes, image.bytes + FileHeaderBytes + 7 * pixels);
        images.push_back(image);
    }
    return true;
}

// The image's pixels at the standard size: as they are, or resized (averaged down, or
// filtered up from a smaller image).
void atStandardSize(Read &&read, DecodedPicture &out)
{
    out.colour = std::move(read.colour);
    if (read.width == Side && read.height == Side) {
        out.pixels = std::move(read.rgba);
        return;
    }
    const bool smaller = read.width >= Side && read.height >= Side;
    resizeStraightAlpha(read.rgba, read.width, read.height, Side, Side,
                        smaller ? ResizeFilter::Area : ResizeFilter::Lanczos3, out.pixels);
}

} // namespace

DecodeResult IconDecoder::decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out)
{
    using namespace bytes;
    out = {};
    std::vector<std::uint8_t> directory;
    if (!readRange(input, 0, DirectoryBytes, directory))
        return {DecodeOutcome::ReadFailed, errno};
    if (directory.size() < DirectoryBytes || le16(directory, 0) != 0 || le16(directory, 2) > 1)
        return {DecodeOutcome::Unsupported};
    std::vector<std::uint8_t> entries;
    std::vector<IconImage> images;
    std::int64_t largestBytes = 0;
    if (!readRange(input, DirectoryBytes, EntryBytes * le16(directory, 4), entries) ||
        !describeImages(input, entries, request, image, images, largestBytes))
        return {DecodeOutcome::ReadFailed, errno};
    if (request.beforeDecoding)
        request.beforeDecoding(largestBytes + 4 * Side * Side);

    out.width = Side;
    out.height = Side;
    out.layout = PixelLayout::Rgba;
    out.fullSize = {Side, Side};
    for (IconImage *best = chosen(images); best; best = chosen(images)) {
        Read read = readImage(input, *best, request, png, image, file);
        if (read.outcome == Read::ReadFailed)
            return {DecodeOutcome::ReadFailed, read.error};
        if (read.outcome == Read::Pixels) {
            atStandardSize(std::move(read), out);
            return {};
        }
        best->passedOver = true;
    }
    out.pixels.assign(std::size_t{4} * Side * Side, 0);
    return {};
}

} // namespace pictavo
