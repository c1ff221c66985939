// One picture's web copies, on a worker: its decode planned and made, the format of its
// copies found from its pixels, then each copy resized from the smallest picture at hand
// that is at least its size, encoded, and put into the web folder whole.

#include "album/copyparts.h"

#include "imaging/jpeg.h"
#include "imaging/pngencode.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/text.h"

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

// Puts a copy into the web folder, whole or not at all. One replacement at a time in the
// folder: the hidden names a replacement passes through on its way in are few, fewer than
// the workers may be.
void writeCopy(CopyRun &run, const std::string &copy, const std::string &jpeg)
{
    int written = 0;
    {
        const std::lock_guard lock(run.writing);
        written = replaceFile(run.web.fd(), copy, jpeg, ReplaceOptions{.sync = false});
    }
    if (written != 0)
        throw Error(cannotCreate(copy, written));
}

// The format of a decoded picture's copies: PNG where any pixel is not fully opaque, so
// that the copies keep the alpha; else JPEG, and an alpha channel that is opaque throughout
// is dropped from the pixels first.
WebCopyFormat copyFormatOf(DecodedPicture &decoded)
{
    if (decoded.layout != PixelLayout::Rgba)
        return WebCopyFormat::Jpeg;
    std::vector<std::uint8_t> &p = decoded.pixels;
    for (std::size_t i = 3; i < p.size(); i += 4)
        if (p[i] != 255)
            return WebCopyFormat::Png;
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

// Encodes a copy's resized pixels in the copies' format; returns the encoded bytes, held
// by the tools.
const std::string &encodeResized(CopyTools &t, const std::vector<std::uint8_t> &out, int channels, PictureSize size,
                                 WebCopyFormat format)
{
    if (format == WebCopyFormat::Png) {
        if (std::string reason; encodePng(out, size.width, size.height, channels, t.png, &reason) != 0)
            throw Error("Cannot encode a PNG copy: " + reason);
        return t.png;
    }
    if (const int code = t.encoder.encode(out, size.width, size.height, WebCopyQuality, t.jpeg, channels))
        throw Error(jpegErrorText(code));
    return t.jpeg;
}

// Resizes a copy's pixels (straight alpha for four channels) into out and encodes them in
// the copies' format; returns the encoded bytes, held by the tools.
const std::string &encodeCopy(CopyTools &t, const Pixels &source, int channels, PictureSize size,
                              WebCopyFormat format, std::vector<std::uint8_t> &out)
{
    const std::span<const std::uint8_t> pixels{source.rgb,
                                               static_cast<std::size_t>(source.width) * source.height * channels};
    if (channels == 4)
        resizeStraightAlpha(pixels, source.width, source.height, size.width, size.height, ResizeFilter::Lanczos3, out);
    else
        resizePixels(pixels, source.width, source.height, channels, size.width, size.height, ResizeFilter::Lanczos3,
                     out);
    return encodeResized(t, out, channels, size, format);
}

// Makes one picture's copies from one decode. The copies written are in result also when a
// later one fails, so they are listed.
void makeCopies(CopyTools &t, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const CopyJob &job,
                const CopyDecode &decoded, CopyJobResult &result)
{
    // Copies in another format than the plan's have other names: all of them are made.
    const WebCopyFormat format = copyFormatOf(t.decoded);
    result.format = format;
    const std::vector<WebCopyKind> kinds = format == plan.format ? job.kinds : plannedKinds(plan);
    // A decode that streamed its rows has made the first (the largest) copy already.
    std::vector<Pixels> sources;
    if (!decoded.streamed)
        sources.push_back({t.decoded.pixels.data(), t.decoded.width, t.decoded.height});
    const int channels = t.decoded.channels();
    for (const WebCopyKind kind : kinds) {
        const PictureSize size = plan.size(kind);
        auto &out = t.copies[static_cast<std::size_t>(kind)];
        const std::string &encoded = sources.empty()
                                         ? encodeResized(t, out, channels, size, format)
                                         : encodeCopy(t, smallestSourceFor(sources, size), channels, size, format, out);
        sources.push_back({out.data(), size.width, size.height});
        const std::string copy = webCopyName(picture.fileName, kind, format);
        writeCopy(run, copy, encoded);
        // Copies of a JPEG whose data ends early are grey where data is missing, and those
        // of a picture whose profile is broken in its colours as stored: each says so.
        std::string settings = webCopySettings(size, format);
        if (decoded.endedEarly)
            settings += EndedEarlyNote;
        if (decoded.brokenProfile)
            settings += BrokenProfileNote;
        result.made.push_back({copy, picture.fileName, job.facts.size, job.facts.mtimeNs, std::move(settings)});
    }
}

} // namespace

// After a large picture, also one that failed, the tools are let go and their share given
// back.
void runJob(CopyWorker &w, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const CopyJob &job,
            CopyJobResult &result)
{
    if (!w.tools)
        w.tools = std::make_unique<CopyTools>();
    struct LetGoWhenLarge {
        CopyWorker &w;
        ~LetGoWhenLarge()
        {
            if (w.share.size() > KeptShareBytes) {
                w.tools.reset();
                w.share.give();
            }
        }
    } letGo{w};
    const DecodePlan decode = planDecode(picture, plan, job);
    std::optional<ResizedRows> rows;
    if (decode.streamsFirst)
        rows.emplace(plan.size(decode.kinds.front()), w.tools->copies[static_cast<std::size_t>(decode.kinds.front())]);
    const CopyDecode decoded = decodeForCopies(w, run, picture, decode, rows ? &*rows : nullptr);
    result.kept = decoded.kept;
    if (!decoded.kept)
        makeCopies(*w.tools, run, picture, plan, job, decoded, result);
}

} // namespace pictavo
