// The decode of a picture for its web copies: what it must cover and hold, the memory it
// takes from the run's budget and the threads it may run on, and how it ended; and the
// budget and the order of the run's jobs.

#include "album/copyparts.h"

#include "imaging/kinddecoders.h"
#include "platform/Error.h"
#include "platform/files.h"

#include <algorithm>
#include <numeric>

namespace pictavo {

namespace {

// How much larger than the largest copy a picture is decoded, at the least: one and a half
// times its sides, rounded up.
constexpr int DecodeMarginNumerator = 3;
constexpr int DecodeMarginDenominator = 2;

int withDecodeMargin(int side)
{
    return (DecodeMarginNumerator * side + DecodeMarginDenominator - 1) / DecodeMarginDenominator;
}

// The width and the height the decode must cover: the largest of each among the copies.
PictureSize largestOf(const WebCopyPlan &plan, const std::vector<WebCopyKind> &kinds)
{
    PictureSize largest;
    for (const WebCopyKind kind : kinds) {
        largest.width = std::max(largest.width, plan.size(kind).width);
        largest.height = std::max(largest.height, plan.size(kind).height);
    }
    return largest;
}

// The bytes of the copies' pixels, of channels each at the most.
std::int64_t copiesBytes(const WebCopyPlan &plan, const std::vector<WebCopyKind> &kinds, int channels)
{
    std::int64_t bytes = 0;
    for (const WebCopyKind kind : kinds)
        bytes += std::int64_t{channels} * plan.size(kind).width * plan.size(kind).height;
    return bytes;
}

// The threads a decode of a library that decodes one picture on several may take: as large
// a share of the run's threads as its memory is of the budget, rounded up. Where large
// pictures leave room in the budget for a few decodes at once, each of them runs on several
// threads and the machine's cores are kept busy; small pictures take one thread each.
int decodeThreads(const CopyRun &run, std::int64_t bytes)
{
    const std::int64_t budget = std::max<std::int64_t>(run.budget.size(), 1);
    const std::int64_t share = (static_cast<std::int64_t>(run.threads) * bytes + budget - 1) / budget;
    return static_cast<int>(std::clamp<std::int64_t>(share, 1, run.threads));
}

// What the rest of the program holds while the workers run: its code and libraries, the
// lists and the page, the threads' stacks, the C library's arenas. Measured at 5 MB alone,
// and the run's resident memory at up to 24 MiB above the workers' shares on 15 threads.
constexpr std::int64_t ProgramBytes = std::int64_t{32} << 20;

} // namespace

bool mayHaveAlpha(const WebPicture &picture)
{
    return picture.kind && *picture.kind != PictureKind::Jpeg && *picture.kind != PictureKind::Bitmap;
}

std::vector<WebCopyKind> plannedKinds(const WebCopyPlan &plan)
{
    std::vector<WebCopyKind> kinds;
    for (const WebCopyKind kind : LargestFirst)
        if (plan.size(kind).width > 0)
            kinds.push_back(kind);
    return kinds;
}

DecodePlan planDecode(const WebPicture &picture, const WebCopyPlan &plan)
{
    DecodePlan decode;
    // Every copy is made from the same decode and the same chain of copies whatever else is
    // made with it, so a copy made again alone is the same bytes: the decode covers them all.
    const bool alpha = mayHaveAlpha(picture);
    decode.kinds = plannedKinds(plan);
    decode.largest = largestOf(plan, decode.kinds);
    decode.copiesBytes = copiesBytes(plan, decode.kinds, alpha ? 4 : 3);
    // A picture that may get WebP copies: libwebp's encoder, for its largest copy.
    if (alphaCopyFormat(picture.kind, true) == WebCopyFormat::Webp)
        decode.copiesBytes += webpEncoderBytes(plan.size(decode.kinds.front()).width,
                                               plan.size(decode.kinds.front()).height);
    // A picture whose rows come from its decoder as they are (a JPEG stored upright) has its
    // largest copy made from them as they come, when that copy covers the others, which
    // are made from it as always: its pixels are never all held, only the filter's rows. A
    // copy at the picture's own size is its decode, which is then held whole.
    const PictureSize first = plan.size(decode.kinds.front());
    if (!alpha && first == decode.largest && first != picture.upright) {
        decode.streamsFirst = true;
        decode.copiesBytes +=
            RowResizer::bytesAtMost(picture.upright.width, picture.upright.height, 3, first.width, first.height);
    }
    return decode;
}

CopyDecode decodeForCopies(CopyWorker &w, CopyRun &run, const WebPicture &picture, const DecodePlan &plan,
                           ResizedRows *rows)
{
    const std::string path = run.folder + "/" + picture.fileName;
    PlainFile file;
    if (const int err = file.open(path))
        throw Error(ioErrorTextFor(err, path));
    // Decoded with a margin, at least one and a half times the largest copy (or whole): a
    // decode at or just above a copy's size loses detail the filter would keep.
    const PictureKind kind = picture.kind.value_or(PictureKind::Jpeg);
    DecodeRequest request{.atLeast = {withDecodeMargin(plan.largest.width), withDecodeMargin(plan.largest.height)},
                          .rows = rows};
    // Besides the decode's own bytes, the worker holds the copies and its libraries' buffers.
    const std::int64_t besides = plan.copiesBytes + WorkerOverheadBytes;
    request.beforeDecoding = [&](std::int64_t bytes) {
        // The kept tools may hold more than this picture needs: their share is kept.
        w.share.take(&run.budget, std::max(bytes + besides, w.share.size()));
    };
    request.threadsFor = [&](std::int64_t bytes) { return decodeThreads(run, bytes + besides); };
    const DecodeResult decoded = w.tools->decoder.decode(kind, PictureInput::file(file.fd()), request, w.tools->decoded);
    switch (decoded.outcome) {
    case DecodeOutcome::Decoded:
        break;
    case DecodeOutcome::Unsupported:
        // A HEIF picture is unsupported only where libheif is not installed.
        if (decodedByLibheif(kind) && !prepareHeifDecoding())
            return {KeptOriginal::NoHeifLibrary};
        return {KeptOriginal::Layout};
    case DecodeOutcome::NotDrawn:
        return {KeptOriginal::Layout};
    case DecodeOutcome::TooLarge:
        return {KeptOriginal::TooLarge};
    case DecodeOutcome::Damaged:
        return {KeptOriginal::Damaged};
    case DecodeOutcome::ReadFailed:
        throw Error(ioErrorTextFor(decoded.code, path));
    }
    if (w.tools->decoded.width <= 0 || w.tools->decoded.height <= 0 || (decoded.streamed && !rows->made()))
        return {KeptOriginal::Damaged};
    // An animation keeps its original: a copy would stop it.
    if (w.tools->decoded.animated)
        return {KeptOriginal::Animation};
    // The decoder's own buffers (a progressive picture's coefficients) are freed by now: the
    // share keeps the pixels and the copies to come.
    w.share.keepAtMost(std::max<std::int64_t>(
        static_cast<std::int64_t>(w.tools->decoded.pixels.capacity()) + besides, KeptShareBytes));
    return {std::nullopt, decoded.endedEarly, decoded.brokenProfile, decoded.streamed};
}

// Without the request's budget, the whole run stays within the default one.
std::int64_t workersBudget(const WebCopiesRequest &request)
{
    if (request.memoryBudget > 0)
        return request.memoryBudget;
    const std::int64_t run = defaultMemoryBudget();
    return std::max(run - ProgramBytes, run / 2);
}

// A large picture started last would keep the whole run waiting on its one thread. The work
// is guessed from the picture's pixels and its file's bytes (the entropy decoding of a large
// progressive JPEG, say, goes with its bytes).
std::vector<std::size_t> mostWorkFirst(const std::vector<WebPicture> &pictures, const std::vector<CopyJob> &jobs)
{
    const auto work = [&](const CopyJob &job) {
        const PictureSize size = pictures[job.picture].upright;
        return std::uint64_t(std::max(size.width, 0)) * std::uint64_t(std::max(size.height, 0)) + job.facts.size;
    };
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return work(jobs[a]) > work(jobs[b]); });
    return order;
}

} // namespace pictavo
