// The picture loader (the kind's probe over the file's first bytes, or the JPEG headers),
// MeasurePicture and the two fitting rules.

#include "core/Common.h"

#include "imaging/picturebytes.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include <ctime>
#include <optional>

#include <unistd.h>

namespace pictavo {

namespace {

// The kind's row by extension; throws for any other extension.
const PictureKindRow &kindOf(const std::string &name, bool allKinds)
{
    if (const PictureKindRow *row = pictureKindRowOf(name, allKinds))
        return *row;
    throw Error(unknownExtensionText(name));
}

// Room for the largest header a probe of the kind table is given.
constexpr std::size_t MaxHeaderBytes = 256;

// What the reading of one file hands out besides the size, where asked for.
struct MeasuredFacts {
    JpegInfo *jpeg = nullptr;
    ProbedPicture *probed = nullptr;
    TakenTime *taken = nullptr;
    std::optional<TakenTime> *exifTaken = nullptr;
    bool wantsTime() const { return taken || exifTaken; }
};

// The time taken, from the file's modification time once the bytes read gave none: the one
// call this costs is made only for such a file, and only when taken is asked for.
void takeTime(const PlainFile &file, const std::optional<TakenTime> &fromExif, const MeasuredFacts &out)
{
    if (out.exifTaken)
        *out.exifTaken = fromExif;
    TakenTime *taken = out.taken;
    if (!taken)
        return;
    if (fromExif) {
        *taken = *fromExif;
        return;
    }
    FileInfo info;
    if (openFileInfo(file.fd(), info) != 0)
        throw Error("Stream read error");
    *taken = fileTakenTime(info);
}

PictureSize measureKind(const PictureKindRow &kind, const std::string &name, const std::string &path,
                        JpegDecoder &jpeg, MeasuredFacts out = {}, bool listedPlain = false, int folder = AT_FDCWD)
{
    // Only the kinds of a fixed header need the file's size.
    PlainFile file;
    if (file.openAt(folder, path, listedPlain && (kind.kind == PictureKind::Jpeg || kind.probeSource)) != 0)
        throw Error("Cannot open file " + name);
    const int fd = file.fd();
    if (kind.probeSource) {
        PictureBytes source = PictureBytes::file(fd, kind.headerBytes);
        ProbedPicture picture = kind.probeSource(source);
        const PictureSize upright = picture.upright();
        takeTime(file, out.wantsTime() ? heldTakenTime(source, picture.metadata) : std::nullopt, out);
        if (out.probed)
            *out.probed = std::move(picture);
        return upright;
    }

    if (kind.kind == PictureKind::Jpeg) {
        JpegInfo info;
        if (const int code = jpeg.readHeaders(fd, info); code != 0)
            throw Error(jpegErrorText(code));
        if (out.jpeg)
            *out.jpeg = info;
        takeTime(file, info.taken, out);
        return uprightSize(info);
    }
    // Up to headerBytes from the start of the file; fewer only when the file ends first.
    std::array<std::uint8_t, MaxHeaderBytes> header;
    const ssize_t size = file.pread(header.data(), std::min(kind.headerBytes, header.size()), 0);
    if (size < 0)
        throw Error("Stream read error");
    takeTime(file, std::nullopt, out);
    return kind.probe(Bytes(header.data(), static_cast<std::size_t>(size)), static_cast<std::uint64_t>(file.size()));
}

} // namespace

PictureSize measureFile(const std::string &name, bool allKinds)
{
    const PictureKindRow &kind = kindOf(name, allKinds);
    JpegDecoder jpeg;
    return measureKind(kind, name, resolveNoCase(name), jpeg);
}

PictureSize measureResolvedFile(const std::string &name, const std::string &path, bool allKinds)
{
    PictureMeasurer measurer;
    return measurer.measure(name, path, nullptr, false, allKinds);
}

PictureSize PictureMeasurer::measure(const std::string &name, const std::string &path, JpegInfo *jpegInfo,
                                     bool listedPlain, bool allKinds, ProbedPicture *probed, TakenTime *taken,
                                     std::optional<TakenTime> *exifTaken)
{
    return measureKind(kindOf(name, allKinds), name, path, jpeg, {jpegInfo, probed, taken, exifTaken}, listedPlain,
                       folder);
}

ProbedVideo PictureMeasurer::measureVideo(const VideoKindRow &kind, const std::string &name, const std::string &path,
                                          bool listedPlain, TakenTime *taken)
{
    PlainFile file;
    if (file.openAt(folder, path, listedPlain) != 0)
        throw Error("Cannot open file " + name);
    PictureBytes source = PictureBytes::file(file.fd(), VideoFirstReadBytes);
    ProbedVideo video = probeVideo(kind, source);
    takeTime(file, std::nullopt, {.taken = taken});
    return video;
}

TakenTime fileTakenTime(const FileInfo &info)
{
    constexpr std::int64_t NsPerSecond = 1'000'000'000;
    std::int64_t seconds = info.modifiedNs / NsPerSecond;
    std::int64_t nanoseconds = info.modifiedNs % NsPerSecond;
    if (nanoseconds < 0) { // before 1970: the second below, and the nanoseconds after it
        --seconds;
        nanoseconds += NsPerSecond;
    }
    return fileTakenTime(seconds, static_cast<std::int32_t>(nanoseconds));
}

TakenTime fileTakenTime(std::int64_t modifiedSeconds, std::int32_t modifiedNanoseconds)
{
    const auto seconds = static_cast<time_t>(modifiedSeconds);
    std::tm local {};
    TakenTime time;
    time.nanoseconds = modifiedNanoseconds;
    time.hasOffset = true;
    if (localtime_r(&seconds, &local) == nullptr) {
        time.seconds = modifiedSeconds;
        return time;
    }
    time.offsetMinutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
    time.seconds = modifiedSeconds + local.tm_gmtoff;
    return time;
}

std::vector<std::size_t> takenOrder(const std::vector<TakenTime> &times)
{
    const bool instants = std::all_of(times.begin(), times.end(), [](const TakenTime &t) { return t.hasOffset; });
    const auto key = [&](std::size_t k) {
        const TakenTime &t = times[k];
        return std::pair{instants ? t.utcSeconds() : t.seconds, t.nanoseconds};
    };
    std::vector<std::size_t> order(times.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Stable: equal times keep the list's order, the listing's order by name.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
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
    // Throws before anything changes.
    if (const VideoKindRow *video = s.main.Page.Videos ? videoKindRowOf(name) : nullptr) {
        PictureMeasurer measurer;
        recordMeasurement(s, measurer.measureVideo(*video, name, resolveNoCase(name)).shown());
        return;
    }
    recordMeasurement(s, measureFile(name, s.main.Page.AllKinds));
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
