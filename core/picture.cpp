// The picture loader, MeasurePicture and the two fitting rules.

#include "core/Common.h"

#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include <unistd.h>

namespace pictavo {

namespace {

// The file header and the largest info header of a bitmap.
constexpr std::size_t BitmapHeaderBytes = 14 + 124;
constexpr std::size_t IconHeaderBytes = 6;
constexpr std::size_t MetafileHeaderBytes = 88;

// The kind by extension; throws for any other extension.
PictureKind kindOf(const std::string &name)
{
    if (const std::optional<PictureKind> kind = pictureKindOf(name))
        return *kind;
    throw Error("Unknown picture file extension (." + std::string(pictureExtensionOf(name)) + ")");
}

// Up to N bytes from the start of the file; fewer only when the file ends first.
template <std::size_t N>
struct Prefix {
    std::array<std::uint8_t, N> data;
    std::size_t size = 0;
    Bytes bytes() const { return Bytes(data.data(), size); }
};

template <std::size_t N>
Prefix<N> readPrefix(int fd)
{
    Prefix<N> prefix;
    while (prefix.size < N) {
        const ssize_t n = ::read(fd, prefix.data.data() + prefix.size, N - prefix.size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("Stream read error");
        if (n == 0)
            break;
        prefix.size += static_cast<std::size_t>(n);
    }
    return prefix;
}

PictureSize measureKind(PictureKind kind, const std::string &name, const std::string &path,
                        JpegHeaderReader &jpeg)
{
    PlainFile file;
    if (file.open(path) != 0)
        throw Error("Cannot open file " + name);
    const int fd = file.fd();
    const auto fileSize = static_cast<std::uint64_t>(file.size());

    switch (kind) {
    case PictureKind::Jpeg:
        return jpeg.probe(fd, fileSize);
    case PictureKind::Bitmap:
        if (fileSize == 0)
            return {};
        return probeBmp(readPrefix<BitmapHeaderBytes>(fd).bytes(), fileSize);
    case PictureKind::Icon:
        return probeIco(readPrefix<IconHeaderBytes>(fd).bytes());
    case PictureKind::Metafile:
        return probeMetafile(readPrefix<MetafileHeaderBytes>(fd).bytes());
    }
    throw Error("Unknown picture file extension (." + std::string(pictureExtensionOf(name)) + ")");
}

} // namespace

std::string_view pictureExtensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && slash > dot)
        return {};
    return name.substr(dot + 1);
}

std::optional<PictureKind> pictureKindOf(std::string_view name)
{
    struct Known {
        std::string_view extension;
        PictureKind kind;
    };
    static constexpr std::array<Known, 6> known = {{{"jpg", PictureKind::Jpeg},
                                                    {"jpeg", PictureKind::Jpeg},
                                                    {"bmp", PictureKind::Bitmap},
                                                    {"ico", PictureKind::Icon},
                                                    {"wmf", PictureKind::Metafile},
                                                    {"emf", PictureKind::Metafile}}};
    const std::string_view extension = pictureExtensionOf(name);
    for (const Known &k : known)
        if (equalsNoCase(extension, k.extension))
            return k.kind;
    return std::nullopt;
}

PictureSize measureFile(const std::string &name)
{
    const PictureKind kind = kindOf(name);
    JpegHeaderReader jpeg;
    return measureKind(kind, name, resolveNoCase(name), jpeg);
}

PictureSize measureResolvedFile(const std::string &name, const std::string &path)
{
    PictureMeasurer measurer;
    return measurer.measure(name, path);
}

PictureSize PictureMeasurer::measure(const std::string &name, const std::string &path)
{
    return measureKind(kindOf(name), name, path, jpeg);
}

void recordMeasurement(State &s, PictureSize size)
{
    if (size.width <= 0 || size.height <= 0)
        size = {};
    s.common.PicWidth = size.width;
    s.common.PicHeight = size.height;
    s.main.IsLandscape = size.width >= size.height;
}

void MeasurePicture(State &s, const std::string &name)
{
    recordMeasurement(s, measureFile(name)); // throws before anything changes
}

PictureSize FitForAlbum(std::int32_t width, std::int32_t height)
{
    constexpr std::int64_t boundW = 768;
    constexpr std::int64_t boundH = 400;
    std::int64_t w = width;
    std::int64_t h = height;
    // At most two passes: a too-wide picture comes to width 768 first, then, when still
    // too high, to height 400.
    while (w > boundW || h > boundH) {
        if (w <= boundW) {
            w = (boundH * w) / h;
            h = boundH;
        } else {
            h = (h * boundW) / w;
            w = boundW;
        }
    }
    return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

FitResult FitForEditor(std::int32_t width, std::int32_t height)
{
    constexpr std::int64_t bound = 500;
    const std::int64_t w0 = width;
    const std::int64_t h0 = height;
    std::int64_t w = w0;
    std::int64_t h = h0;
    bool stretch = false;
    if (w0 > bound || h0 > bound) {
        stretch = true;
        if (w0 > bound) {
            w = bound;
            h = (bound * h0) / w0;
        }
        // From the given size, not from the first step's result.
        if (h > bound) {
            h = bound;
            w = (w0 * bound) / h0;
        }
    }
    return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), stretch};
}

} // namespace pictavo
