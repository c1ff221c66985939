// One picture's web copies, on a worker: its decode planned and made, the format of its
// copies found from its pixels, then each copy resized from the smallest picture at hand
// that is at least its size, encoded, and put into the web folder whole.

#include "album/copyparts.h"

#include "imaging/jpeg.h"
#include "imaging/pngencode.h"
#include "imaging/webpencode.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <span>

namespace pictavo {

namespace {

struct Pixels {
    const std::uint8_t *rgb = nullptr;
    int width = 0;
    int height = 0;
};

// The smallest of the sources (the decode and the copies made so far) that is at least
// size, the decode when none is: fewer pixels to filter, and 2x halves exactly to 1x.
Pixels smallestSourceFor(const std::vector<Pixels> &sources, PictureSize size)
{
    Pixels smallest = sources.front();
    for (const Pixels &p : sources)
        if (p.width >= size.width && p.height >= size.height &&
            std::int64_t{p.width} * p.height < std::int64_t{smallest.width} * smallest.height)
            smallest = p;
    return smallest;
}

// One picture's copies on their way into the web folder, whole or not at all, each one's
// data on the disk before it takes its name (the run syncs the folder once, when every copy
// is in). A copy is written as it is made, to a nameless new file, without the lock; once
// the picture's copies are all written their data is synced, each sync while the others'
// data is already on its way to the disk, and all are put in place in one turn of the
// lock, as the hidden names a replacement passes through on its way in are few, fewer than
// the workers may be. Where the file system cannot make a nameless file, a new file holds
// a hidden name from the start, and each copy's whole replacement takes its turn.
class CopiesOnTheirWay {
public:
    explicit CopiesOnTheirWay(CopyRun &run) : run(run) {}

    // Writes the copy; returns whether it is in place already.
    bool add(const std::string &copy, const std::string &bytes)
    {
        auto file = std::make_unique<FileReplacement>();
        std::unique_lock lock(run.writing);
        int err = file->begin(run.web.fd(), copy, ReplaceOptions{.syncFolder = false});
        const bool whole = err == 0 && !file->nameless();
        if (!whole)
            lock.unlock();
        if (err == 0)
            err = file->write(bytes);
        if (err == 0 && !whole)
            err = file->startSync();
        if (err == 0 && whole)
            err = file->commit();
        if (err != 0)
            throw Error(cannotCreate(copy, err));
        if (!whole)
            files.emplace_back(copy, std::move(file));
        return whole;
    }

    // Syncs the copies written and puts them in place.
    void putInPlace()
    {
        for (auto &[copy, file] : files)
            if (const int err = file->complete(); err != 0)
                throw Error(cannotCreate(copy, err));
        const std::lock_guard lock(run.writing);
        for (auto &[copy, file] : files)
            if (const int err = file->commit(); err != 0)
                throw Error(cannotCreate(copy, err));
    }

private:
    CopyRun &run;
    std::vector<std::pair<std::string, std::unique_ptr<FileReplacement>>> files;
};

// The format of a decoded picture's copies: where any pixel is not fully opaque, PNG or
// WebP (alphaCopyFormat), so that the copies keep the alpha; else JPEG, and an alpha channel
// that is opaque throughout is dropped from the pixels first.
WebCopyFormat copyFormatOf(std::optional<PictureKind> kind, DecodedPicture &decoded)
{
    if (decoded.layout != PixelLayout::Rgba)
        return WebCopyFormat::Jpeg;
    std::vector<std::uint8_t> &p = decoded.pixels;
    for (std::size_t i = 3; i < p.size(); i += 4)
        if (p[i] != 255)
            return alphaCopyFormat(kind, decoded.lossyWebp);
    std::size_t to = 0;
    for (std::size_t i = 0; i < p.size(); i += 4, to += 3) {
        p[to] = p[i];
        p[to + 1] = p[i + 1];
        p[to + 2] = p[i + 2];
    }
    p.resize(to);
    decoded.layout = PixelLayout::Rgb;
    return WebCopyFormat::Jpeg;
}

// Encodes a copy's pixels in the copies' format; returns the encoded bytes, held by the
// tools.
const std::string &encodeResized(CopyTools &t, std::span<const std::uint8_t> out, int channels, PictureSize size,
                                 WebCopyFormat format)
{
    if (format == WebCopyFormat::Webp) {
        if (std::string reason; encodeWebpCopy(out, size.width, size.height, t.webp, &reason) != 0)
            throw Error("Cannot encode a WebP copy: " + reason);
        return t.webp.bytes();
    }
    if (format == WebCopyFormat::Png) {
        if (std::string reason; encodePng(out, size.width, size.height, channels, t.png, &reason) != 0)
            throw Error("Cannot encode a PNG copy: " + reason);
        return t.png;
    }
    if (const int code = t.encoder.encode(out, size.width, size.height, WebCopyQuality, t.jpeg, channels))
        throw Error(jpegErrorText(code));
    return t.jpeg;
}

// Resizes a copy's pixels (straight alpha for four channels) into out.
void resizeCopy(const Pixels &source, int channels, PictureSize size, std::vector<std::uint8_t> &out)
{
    const std::span<const std::uint8_t> pixels{source.rgb,
                                               static_cast<std::size_t>(source.width) * source.height * channels};
    if (channels == 4)
        resizeStraightAlpha(pixels, source.width, source.height, size.width, size.height, ResizeFilter::Lanczos3, out);
    else
        resizePixels(pixels, source.width, source.height, channels, size.width, size.height, ResizeFilter::Lanczos3,
                     out);
}

// The copy of this size from the smallest of the sources that is at least its size: that
// source's pixels where it has the size, else resized into out; out as it is where there is
// no source (a decode that streamed its rows made the copy there).
Pixels copyOf(const std::vector<Pixels> &sources, int channels, PictureSize size, std::vector<std::uint8_t> &out)
{
    if (!sources.empty()) {
        const Pixels from = smallestSourceFor(sources, size);
        if (from.width == size.width && from.height == size.height)
            return from;
        resizeCopy(from, channels, size, out);
    }
    return {out.data(), size.width, size.height};
}

} // namespace

// Makes one picture's copies from one decode. Every copy of the plan is made in memory, the
// largest first, each from the smallest picture at hand that is at least its size (copyOf),
// up to the smallest one wanted: a copy made again alone is then the same bytes as one made
// with the others. The ones wanted are encoded and written; those in place are in result also
// when a later one fails, so they are listed.
void makeCopies(CopyTools &t, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const CopyJob &job,
                const CopyDecode &decoded, CopyJobResult &result)
{
    // Copies in another format than the plan's have other names: all of them are made.
    const WebCopyFormat format = copyFormatOf(picture.kind, t.decoded);
    result.format = format;
    result.endedEarly = decoded.endedEarly;
    result.brokenProfile = decoded.brokenProfile;
    const std::vector<WebCopyKind> chain = plannedKinds(plan);
    const std::vector<WebCopyKind> &wanted = format == plan.format ? job.kinds : chain;
    const auto isWanted = [&](WebCopyKind kind) {
        return std::find(wanted.begin(), wanted.end(), kind) != wanted.end();
    };
    const auto last = std::find_if(chain.rbegin(), chain.rend(), isWanted);
    const std::size_t made = static_cast<std::size_t>(chain.rend() - last);
    // A decode that streamed its rows has made the first (the largest) copy already.
    std::vector<Pixels> sources;
    if (!decoded.streamed)
        sources.push_back({t.decoded.pixels.data(), t.decoded.width, t.decoded.height});
    const int channels = t.decoded.channels();
    CopiesOnTheirWay writing(run);
    std::array<PictureSize, LargestFirst.size()> written{};   // by WebCopyKind: the copies not in place yet
    for (std::size_t i = 0; i < made; ++i) {
        const WebCopyKind kind = chain[i];
        const PictureSize size = plan.size(kind);
        const Pixels copy = copyOf(sources, channels, size, t.copies[static_cast<std::size_t>(kind)]);
        sources.push_back(copy);
        if (!isWanted(kind))
            continue;
        const std::span<const std::uint8_t> pixels{copy.rgb, static_cast<std::size_t>(size.width) * size.height * channels};
        const bool inPlace =
            writing.add(webCopyName(picture.fileName, kind, format), encodeResized(t, pixels, channels, size, format));
        (inPlace ? result.made : written)[static_cast<std::size_t>(kind)] = size;
    }
    writing.putInPlace();
    for (std::size_t k = 0; k < written.size(); ++k)
        if (written[k].width > 0)
            result.made[k] = written[k];
}

std::optional<WebCopyPlan> planFromDecoded(const WebPicture &picture, const WebCopyPlan &plan, PictureSize decoded)
{
    if (decoded == picture.upright || decoded.width <= 0 || decoded.height <= 0)
        return std::nullopt;
    WebCopyPlan replanned = planWebCopies(picture.kind, decoded);
    replanned.format = plan.format;
    return replanned;
}

// After a large picture, also one that failed, the tools are let go and their share given
// back.
void runJob(CopyWorker &w, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const CopyJob &job,
            CopyJobResult &result)
{
    if (!w.tools)
        w.tools = std::make_unique<CopyTools>();
    const LetToolsGoWhenLarge letGo{w};
    const DecodePlan decode = planDecode(picture, plan);
    std::optional<ResizedRows> rows;
    if (decode.streamsFirst)
        rows.emplace(plan.size(decode.kinds.front()), w.tools->copies[static_cast<std::size_t>(decode.kinds.front())]);
    CopyDecode decoded = decodeForCopies(w, run, picture, decode, rows ? &*rows : nullptr);
    result.kept = decoded.kept;
    if (decoded.kept)
        return;
    // A picture whose header and data disagree gets every copy anew, from its pixels (its
    // largest copy, made from its rows as they came, had the header's size).
    if (const std::optional<WebCopyPlan> replanned = planFromDecoded(picture, plan, w.tools->decoded.fullSize)) {
        result.decodedSize = w.tools->decoded.fullSize;
        const CopyJob all{job.picture, plannedKinds(*replanned), job.facts};
        if (decoded.streamed)
            decoded = decodeForCopies(w, run, picture, planDecode(picture, *replanned), nullptr);
        result.kept = decoded.kept;
        if (!decoded.kept)
            makeCopies(*w.tools, run, picture, *replanned, all, decoded, result);
        return;
    }
    makeCopies(*w.tools, run, picture, plan, job, decoded, result);
}

} // namespace pictavo
