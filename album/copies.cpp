// Making the web copies: what is out of date is found from the list and the pictures' file
// facts alone, then each picture that needs copies is decoded once, on a pool of threads
// (the most work first, within a memory budget), and all its copies made from that one
// decode, each from the smallest picture at hand that is at least its size. A JPEG stored
// upright has its largest copy made from its rows as they are decoded, never holding them all.
// A decode whose library decodes one picture on several threads (HEIC) takes as large a
// share of the threads as its memory is of the budget. Before the workers start, the run
// has large blocks mapped apart and, when a picture to copy is AVIF or HEIC, prepares libheif.

#include "album/copies.h"

#include "album/Album.h"
#include "platform/text.h"

#include "imaging/decode.h"
#include "imaging/jpeg.h"
#include "imaging/jpegencode.h"
#include "imaging/kinddecoders.h"
#include "imaging/pngencode.h"
#include "imaging/resize.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string_view>
#include <unordered_set>
#include <utility>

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

constexpr std::array<WebCopyKind, 3> LargestFirst = {WebCopyKind::TwoX, WebCopyKind::OneX,
                                                     WebCopyKind::Thumb};

// A picture's size and modification time; zero when it cannot be looked up.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// A picture's facts, looked up from its folder's descriptor (at is AT_FDCWD and name a
// whole path when the folder could not be opened so).
FileFacts factsOf(int at, const std::string &name)
{
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, 0) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// One picture's copies to make.
struct Job {
    std::size_t picture = 0;
    std::vector<WebCopyKind> kinds;   // largest first
    FileFacts facts;
};

struct JobResult {
    std::vector<WebCopyEntry> made;
    std::optional<KeptOriginal> kept;   // why the picture keeps its original
    std::optional<WebCopyFormat> format;   // of the copies, once the picture is decoded
};

// ---- one picture's copies, on a worker ----

// A worker keeps its decoder, encoder and buffers from one picture to the next while they
// are small, and holds their memory in the run's budget meanwhile; after a large picture it
// lets them go, and its share of the budget with them.
constexpr std::int64_t KeptToolsBytes = std::int64_t{4} << 20;
// What a working worker's libraries hold besides the buffers its decode and copies count:
// libjpeg's rows and tables, the copy being encoded, the colour transforms, the C library's
// slack. Measured at up to 5 MiB a worker on 15 workers; counted in every share, so that
// the run's resident memory stays within the budget.
constexpr std::int64_t WorkerOverheadBytes = std::int64_t{6} << 20;
// The share a worker keeps between small pictures.
constexpr std::int64_t KeptShareBytes = KeptToolsBytes + WorkerOverheadBytes;

struct CopyTools {
    PictureDecoder decoder;
    JpegEncoder encoder;
    DecodedPicture decoded;
    std::array<std::vector<std::uint8_t>, 3> copies;   // by WebCopyKind
    std::string jpeg;
    std::string png;
};

struct CopyWorker {
    std::unique_ptr<CopyTools> tools;
    MemoryShare share;   // what the tools hold or may hold
};

struct Pixels {
    const std::uint8_t *rgb = nullptr;
    int width = 0;
    int height = 0;
};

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

// Whether the picture is of a kind that may have alpha, and so take PNG copies.
bool mayHaveAlpha(const WebPicture &picture)
{
    return picture.kind && *picture.kind != PictureKind::Jpeg && *picture.kind != PictureKind::Bitmap;
}

// The bytes of the copies' pixels, of channels each at the most.
std::int64_t copiesBytes(const WebCopyPlan &plan, const std::vector<WebCopyKind> &kinds, int channels)
{
    std::int64_t bytes = 0;
    for (const WebCopyKind kind : kinds)
        bytes += std::int64_t{channels} * plan.size(kind).width * plan.size(kind).height;
    return bytes;
}

// What a run's workers share.
struct CopyRun {
    const std::string &folder;
    const WebFolder &web;
    MemoryBudget &budget;
    unsigned threads;   // the workers' threads at the most
    std::mutex writing;
};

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

// How a picture's decode ended: the reason it keeps its original when it is not decoded.
struct Decoded {
    std::optional<KeptOriginal> kept;
    bool endedEarly = false;      // the file ran out before its end marker
    bool brokenProfile = false;   // decoded with its colours as stored
    bool streamed = false;        // the largest copy was made as the rows came
};


// Decodes the picture from its open file into the worker's tools, in sRGB, at a scale that
// covers largest with a margin, once the budget has room for the decode and the copies.
Decoded decodeForCopies(CopyWorker &w, CopyRun &run, const WebPicture &picture, PictureSize largest,
                        std::int64_t copies, ResizedRows *rows)
{
    const std::string path = run.folder + "/" + picture.fileName;
    PlainFile file;
    if (const int err = file.open(path))
        throw Error(ioErrorTextFor(err, path));
    // Decoded with a margin, at least one and a half times the largest copy (or whole): a
    // decode at or just above a copy's size loses detail the filter would keep.
    const PictureKind kind = picture.kind.value_or(PictureKind::Jpeg);
    DecodeRequest request{.atLeast = {withDecodeMargin(largest.width), withDecodeMargin(largest.height)},
                          .rows = rows};
    // Besides the decode's own bytes, the worker holds the copies and its libraries' buffers.
    const std::int64_t besides = copies + WorkerOverheadBytes;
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

std::string cannotCreate(const std::string &name, int err)
{
    return concat("Cannot create file ", WebFolderName, "/", name, ": ", ioErrorText(err));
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

// The copies the plan has for a picture, largest first.
std::vector<WebCopyKind> plannedKinds(const WebCopyPlan &plan)
{
    std::vector<WebCopyKind> kinds;
    for (const WebCopyKind kind : LargestFirst)
        if (plan.size(kind).width > 0)
            kinds.push_back(kind);
    return kinds;
}

// Encodes a copy's resized pixels in the copies' format; returns the encoded bytes, held
// by the tools.
const std::string &encodeResized(CopyTools &t, const std::vector<std::uint8_t> &out, int channels, PictureSize size,
                                 WebCopyFormat format)
{
    if (format == WebCopyFormat::Png) {
        if (encodePng(out, size.width, size.height, channels, t.png) != 0)
            throw Error("Cannot encode a PNG copy");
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
void makeCopies(CopyTools &t, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const Job &job,
                const Decoded &decoded, JobResult &result)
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

// One picture's job on a worker: its decode and its copies, within the budget. After a
// large picture, also one that failed, the tools are let go and their share given back.
void runJob(CopyWorker &w, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const Job &job,
            JobResult &result)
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
    // A picture that may have alpha may find its copies of another format, and then makes
    // them all: its decode covers them all.
    const bool alpha = mayHaveAlpha(picture);
    const std::vector<WebCopyKind> kinds = alpha ? plannedKinds(plan) : job.kinds;
    const PictureSize largest = largestOf(plan, kinds);
    std::int64_t copies = copiesBytes(plan, kinds, alpha ? 4 : 3);
    // A picture whose rows come from its decoder as they are (a JPEG stored upright) has its
    // largest copy made from them as they come, when that copy covers the others, which
    // are made from it as always: its pixels are never all held, only the filter's rows.
    const PictureSize first = plan.size(kinds.front());
    std::optional<ResizedRows> rows;
    if (!alpha && first == largest) {
        rows.emplace(first, w.tools->copies[static_cast<std::size_t>(kinds.front())]);
        copies += RowResizer::bytesAtMost(picture.upright.width, picture.upright.height, 3, first.width, first.height);
    }
    const Decoded decoded = decodeForCopies(w, run, picture, largest, copies, rows ? &*rows : nullptr);
    result.kept = decoded.kept;
    if (!decoded.kept)
        makeCopies(*w.tools, run, picture, plan, job, decoded, result);
}

// ---- the steps of a request ----

// The list as the last run left it.
struct OldList {
    bool read = false;   // the file was there and could be read
    std::string text;    // empty when not
};

OldList readOldList(const WebFolder &web)
{
    OldList old;
    PlainFile file;
    old.read = web.isOpen() && file.openIn(web.fd(), WebIndexName) == 0 && file.readAll(old.text) == 0;
    if (!old.read)
        old.text.clear();
    return old;
}

// By picture, in list order: the copies the page may use, and the list's entry of a
// picture that keeps its original.
struct PictureCopies {
    std::vector<WebCopyPlan> plans;
    std::vector<std::optional<WebCopyEntry>> keptOriginals;

    // The picture's plan loses its copies, and the list notes it.
    void keepOriginal(std::size_t picture, WebCopyEntry entry)
    {
        WebCopyPlan &plan = plans[picture];
        plan = WebCopyPlan{{}, {}, {}, plan.thumbShownHeight};
        keptOriginals[picture] = std::move(entry);
    }
};

PictureCopies planCopies(const std::vector<WebPicture> &pictures)
{
    PictureCopies copies;
    copies.plans.reserve(pictures.size());
    for (const WebPicture &picture : pictures)
        copies.plans.push_back(planWebCopies(picture.kind, picture.upright));
    copies.keptOriginals.resize(pictures.size());
    return copies;
}

// The file facts now of the pictures that have copies planned; zero for the others.
std::vector<FileFacts> factsOfPictures(const std::string &folder, const std::vector<WebPicture> &pictures,
                                       const std::vector<WebCopyPlan> &plans)
{
    std::vector<FileFacts> facts(pictures.size());
    const FileDescriptor pictureFolder(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (plans[i].any())
            facts[i] = pictureFolder.get() >= 0 ? factsOf(pictureFolder.get(), pictures[i].fileName)
                                                : factsOf(AT_FDCWD, folder + "/" + pictures[i].fileName);
    return facts;
}

WebCopyEntry keptOriginalEntry(const WebPicture &picture, const FileFacts &facts, KeptOriginal why)
{
    return {keptOriginalName(picture.fileName), picture.fileName, facts.size, facts.mtimeNs,
            keptOriginalSettings(why)};
}

// Whether a listed entry was made from the picture as its file is now.
bool madeFrom(const WebCopyEntry &entry, const WebPicture &picture, const FileFacts &facts)
{
    return entry.source == picture.fileName && entry.size == facts.size && entry.mtimeNs == facts.mtimeNs;
}

// The pictures whose copies' names would be longer than the web folder takes keep their
// originals (a name cut short could meet another picture's).
void keepLongNames(const std::vector<WebPicture> &pictures, const std::vector<FileFacts> &facts,
                   std::size_t nameMax, PictureCopies &copies)
{
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (copies.plans[i].any() && !copyNamesFit(pictures[i].fileName, nameMax))
            copies.keepOriginal(i, keptOriginalEntry(pictures[i], facts[i], KeptOriginal::LongName));
}

// The copies the pictures need, and the entries of the pictures known now to keep their
// originals: the list as it stands when every copy is up to date.
struct WantedCopies {
    std::vector<WebCopyEntry> list;
    std::vector<std::size_t> firstEntry;   // by picture: where its copies begin in list
};

WantedCopies wantedCopies(const std::vector<WebPicture> &pictures, const PictureCopies &copies,
                          const std::vector<FileFacts> &facts)
{
    WantedCopies wanted;
    wanted.firstEntry.resize(pictures.size());
    // Photos of one camera come in a few sizes: each size's settings text is made once.
    std::map<std::pair<int, int>, std::string> settingsTexts;
    const auto settingsOf = [&settingsTexts](PictureSize size) -> const std::string & {
        auto [at, added] = settingsTexts.try_emplace({size.width, size.height});
        if (added)
            at->second = webCopySettings(size);
        return at->second;
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const WebPicture &picture = pictures[i];
        wanted.firstEntry[i] = wanted.list.size();
        if (copies.keptOriginals[i])
            wanted.list.push_back(*copies.keptOriginals[i]);
        const WebCopyFormat format = copies.plans[i].format;
        for (const WebCopyKind kind : LargestFirst)
            if (const PictureSize size = copies.plans[i].size(kind); size.width > 0)
                wanted.list.push_back({webCopyName(picture.fileName, kind, format), picture.fileName, facts[i].size,
                                       facts[i].mtimeNs,
                                       format == WebCopyFormat::Jpeg ? settingsOf(size) : webCopySettings(size, format)});
    }
    return wanted;
}

// The names of the copies in the web folder, plain files only, from one reading of it
// (every copy is a .jpg or a .png); none when it cannot be read.
std::vector<std::string> copiesInFolder(const WebFolder &web)
{
    if (!web.isOpen())
        return {};
    try {
        return listFolderIn(web.fd(), "*.jpg;*.png");
    } catch (const Error &) {
        return {};
    }
}

using CopyNames = std::unordered_set<std::string_view>;

// Nothing changed, the common case of a rerun: the list is the one wanted, byte for byte,
// and every copy it lists is there.
bool upToDate(const OldList &old, const std::vector<WebCopyEntry> &wanted, const CopyNames &there)
{
    return old.read && formatWebIndex(wanted) == old.text &&
           std::all_of(wanted.begin(), wanted.end(),
                       [&](const WebCopyEntry &e) { return !isWebCopyName(e.copy) || there.contains(e.copy); });
}

// The old list's entries by copy name; a later line of a name overrides an earlier one.
using ListedCopies = std::map<std::string, WebCopyEntry>;

ListedCopies listedCopies(std::string_view text)
{
    ListedCopies listed;
    for (WebCopyEntry &e : parseWebIndex(text))
        listed.insert_or_assign(e.copy, std::move(e));
    return listed;
}

// The format of the picture's copies as the list has them: PNG when it lists the largest
// planned copy as a PNG one of this picture (what the copies' maker found when it decoded
// the picture), else JPEG as planned.
WebCopyFormat listedFormat(const ListedCopies &listed, const WebPicture &picture, const WebCopyPlan &plan)
{
    if (!plan.any() || !mayHaveAlpha(picture))
        return plan.format;
    const auto entry = listed.find(webCopyName(picture.fileName, plannedKinds(plan).front(), WebCopyFormat::Png));
    return entry != listed.end() && entry->second.source == picture.fileName ? WebCopyFormat::Png : plan.format;
}

// The plans of the pictures whose copies the list has as PNG ones take that format. The
// list is read only for an album that has pictures of the kinds that may have alpha.
void takeListedFormats(std::string_view listText, const std::vector<WebPicture> &pictures,
                       std::vector<WebCopyPlan> &plans)
{
    bool any = false;
    for (std::size_t i = 0; i < pictures.size() && !any; ++i)
        any = plans[i].any() && mayHaveAlpha(pictures[i]);
    if (!any || listText.empty())
        return;
    const ListedCopies listed = listedCopies(listText);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        plans[i].format = listedFormat(listed, pictures[i], plans[i]);
}

// Why the list says the picture, unchanged since, keeps its original; none when it does
// not say so. A name too long is found anew each time. Only a bitmap has a layout that is
// not decoded: a picture of another kind listed so (by a run that kept the originals of
// pictures with alpha) is read again.
std::optional<KeptOriginal> listedAsKept(const ListedCopies &listed, const WebPicture &picture,
                                         const FileFacts &facts)
{
    const auto entry = listed.find(keptOriginalName(picture.fileName));
    if (entry == listed.end() || !madeFrom(entry->second, picture, facts))
        return std::nullopt;
    const std::optional<KeptOriginal> why = keptOriginalOf(entry->second.settings);
    if (why == KeptOriginal::Layout && picture.kind != PictureKind::Bitmap)
        return std::nullopt;
    return why == KeptOriginal::LongName ? std::nullopt : why;
}

// The pictures found before to keep their original, and unchanged since: not read again.
void keepKnownOriginals(const std::vector<WebPicture> &pictures, const std::vector<FileFacts> &facts,
                        const ListedCopies &listed, PictureCopies &copies)
{
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (copies.plans[i].any())
            if (const std::optional<KeptOriginal> why = listedAsKept(listed, pictures[i], facts[i]))
                copies.keepOriginal(i, keptOriginalEntry(pictures[i], facts[i], *why));
}

// The copies that are missing or out of date, picture by picture: from the list and the file
// facts alone.
std::vector<Job> staleCopies(const PictureCopies &copies, const WantedCopies &wanted,
                             const std::vector<FileFacts> &facts, const ListedCopies &listed, const CopyNames &there)
{
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < copies.plans.size(); ++i) {
        if (!copies.plans[i].any())
            continue;
        Job job{i, {}, facts[i]};
        std::size_t next = wanted.firstEntry[i];
        for (const WebCopyKind kind : LargestFirst) {
            if (copies.plans[i].size(kind).width <= 0)
                continue;
            const WebCopyEntry &copy = wanted.list[next++];
            const auto entry = listed.find(copy.copy);
            if (entry == listed.end() || !listsCopy(entry->second, copy) || !there.contains(copy.copy))
                job.kinds.push_back(kind);
        }
        if (!job.kinds.empty())
            jobs.push_back(std::move(job));
    }
    return jobs;
}

// What the pool made of the jobs.
struct PoolRun {
    std::vector<std::optional<JobResult>> byJob;   // none for a job not started
    PoolEnd end = PoolEnd::Finished;
    std::exception_ptr failure;                    // of the first picture that failed, in list order
    std::int64_t peakMemory = 0;
};

// What the rest of the program holds while the workers run: its code and libraries, the
// lists and the page, the threads' stacks, the C library's arenas. Measured at 5 MB alone,
// and the run's resident memory at up to 24 MiB above the workers' shares on 15 threads.
constexpr std::int64_t ProgramBytes = std::int64_t{32} << 20;

// The memory the workers share: the request's, or by default the run's budget less what
// the rest of the program holds, so that the whole run stays within the budget.
std::int64_t workersBudget(const WebCopiesRequest &request)
{
    if (request.memoryBudget > 0)
        return request.memoryBudget;
    const std::int64_t run = defaultMemoryBudget();
    return std::max(run - ProgramBytes, run / 2);
}

// The jobs, the most work first: a large picture started last would keep the whole run
// waiting on its one thread. The work is guessed from the picture's pixels and its file's
// bytes (the entropy decoding of a large progressive JPEG, say, goes with its bytes).
std::vector<std::size_t> mostWorkFirst(const std::vector<WebPicture> &pictures, const std::vector<Job> &jobs)
{
    const auto work = [&](const Job &job) {
        const PictureSize size = pictures[job.picture].upright;
        return std::uint64_t(std::max(size.width, 0)) * std::uint64_t(std::max(size.height, 0)) + job.facts.size;
    };
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return work(jobs[a]) > work(jobs[b]); });
    return order;
}

PoolRun makeCopiesOnPool(const std::string &folder, const WebFolder &web, const std::vector<WebPicture> &pictures,
                         const std::vector<WebCopyPlan> &plans, const std::vector<Job> &jobs,
                         const WebCopiesRequest &request)
{
    PoolRun run;
    run.byJob.resize(jobs.size());
    mapLargeBlocksApart();
    const auto decodesHeif = [&](const Job &job) {
        return decodedByLibheif(pictures[job.picture].kind.value_or(PictureKind::Jpeg));
    };
    if (std::any_of(jobs.begin(), jobs.end(), decodesHeif))
        prepareHeifDecoding();
    MemoryBudget budget(workersBudget(request));
    const unsigned threads = request.threads != 0 ? request.threads : machineCores();
    CopyRun copying{folder, web, budget, threads, {}};
    try {
        run.end = forEachIndex<CopyWorker>(jobs.size(), [&](CopyWorker &w, std::size_t j) {
            const Job &job = jobs[j];
            run.byJob[j].emplace();
            // A failure names its picture, as a measuring failure does.
            measuringPicture(pictures[job.picture].fileName, [&] {
                runJob(w, copying, pictures[job.picture], plans[job.picture], job, *run.byJob[j]);
            });
        }, request.progress, threads, request.stop,
           mostWorkFirst(pictures, jobs));
    } catch (...) {
        run.failure = std::current_exception();
    }
    run.peakMemory = budget.peak();
    return run;
}

// The copies made now, by name. The pictures a worker found to keep their original are
// noted so in copies.
ListedCopies takeMadeCopies(const std::vector<WebPicture> &pictures, const std::vector<Job> &jobs,
                            PoolRun &run, PictureCopies &copies)
{
    ListedCopies made;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!run.byJob[j])
            continue;
        if (const std::optional<KeptOriginal> why = run.byJob[j]->kept)
            copies.keepOriginal(jobs[j].picture, keptOriginalEntry(pictures[jobs[j].picture], jobs[j].facts, *why));
        else if (run.byJob[j]->format)
            copies.plans[jobs[j].picture].format = *run.byJob[j]->format;
        for (WebCopyEntry &e : run.byJob[j]->made)
            made.insert_or_assign(e.copy, std::move(e));
    }
    return made;
}

std::size_t picturesRead(const PoolRun &run)
{
    return static_cast<std::size_t>(
        std::count_if(run.byJob.begin(), run.byJob.end(), [](const auto &job) { return job.has_value(); }));
}

// The new list: the copies made now, the current ones kept, and the out-of-date ones of
// pictures not reached (made again next time). What it takes from listed is taken out, so
// that listed is left with the copies no picture needs.
std::vector<WebCopyEntry> newList(const std::vector<WebPicture> &pictures, const PictureCopies &copies,
                                  const ListedCopies &made, ListedCopies &listed)
{
    std::vector<WebCopyEntry> entries;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (const auto &kept = copies.keptOriginals[i]) {
            entries.push_back(*kept);
            listed.erase(kept->copy);
            continue;
        }
        for (const WebCopyKind kind : LargestFirst) {
            if (copies.plans[i].size(kind).width <= 0)
                continue;
            const std::string copy = webCopyName(pictures[i].fileName, kind, copies.plans[i].format);
            if (auto it = made.find(copy); it != made.end())
                entries.push_back(it->second);
            else if (auto old = listed.find(copy); old != listed.end())
                entries.push_back(old->second);
            else
                continue;
            listed.erase(copy);
        }
    }
    return entries;
}

// Only files with a copy's name are ever removed, and only inside the web folder (a link
// under such a name goes, never what it leads to).
void removeCopies(const WebFolder &web, const ListedCopies &unneeded)
{
    if (!web.isOpen())
        return;
    for (const auto &[copy, entry] : unneeded)
        if (isWebCopyName(copy))
            ::unlinkat(web.fd(), copy.c_str(), 0);
}

// Writes the list when it changed; a folder without one gets one once it lists anything.
// Returns 0, or the errno of a failed write.
int writeNewList(const WebFolder &web, const OldList &old, const std::vector<WebCopyEntry> &entries)
{
    const std::string text = formatWebIndex(entries);
    if ((!old.read && entries.empty()) || text == old.text)
        return 0;
    if (!web.isOpen())
        return ENOENT;
    return replaceFile(web.fd(), WebIndexName, text, ReplaceOptions{.sync = false});
}

std::string cannotUse(std::string_view why)
{
    return concat("Cannot use ", WebFolderName, ": ", why);
}

} // namespace

WebFolder::WebFolder(const std::string &folder, bool create)
{
    const std::string path = joinPath(folder, WebFolderName);
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), Flags);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            throw Error(concat("Cannot create file ", WebFolderName, ": ", ioErrorText(errno)));
        fd = ::open(path.c_str(), Flags);
    }
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw Error(cannotUse("it is a symbolic link"));
        if (err == ENOTDIR || err == ELOOP)
            throw Error(cannotUse("it is not a folder"));
        if (err != ENOENT)
            throw Error(cannotUse(ioErrorText(err)));
    }
    descriptor = fd;
    const long most = fd >= 0 ? ::fpathconf(fd, _PC_NAME_MAX) : ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (most > 0)
        longestName = static_cast<std::size_t>(most);
}

WebFolder::~WebFolder()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

std::vector<WebCopyNote> webCopyNotes(const WebFolder &web, const std::string &folder,
                                      const std::vector<WebPicture> &pictures)
{
    std::vector<WebCopyNote> notes(pictures.size());
    const PictureCopies copies = planCopies(pictures);
    const std::vector<FileFacts> facts = factsOfPictures(folder, pictures, copies.plans);
    const ListedCopies listed = listedCopies(readOldList(web).text);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!copies.plans[i].any())
            continue;
        WebCopyNote &note = notes[i];
        note.kept = copyNamesFit(pictures[i].fileName, web.nameMax())
                        ? listedAsKept(listed, pictures[i], facts[i])
                        : std::optional(KeptOriginal::LongName);
        note.format = note.kept ? WebCopyFormat::Jpeg : listedFormat(listed, pictures[i], copies.plans[i]);
        for (const WebCopyKind kind : LargestFirst) {
            const auto entry = listed.find(webCopyName(pictures[i].fileName, kind, note.format));
            if (!note.kept && copies.plans[i].size(kind).width > 0 && entry != listed.end() &&
                madeFrom(entry->second, pictures[i], facts[i]) && entry->second.settings.find(BrokenProfileNote) != std::string::npos)
                note.brokenProfile = true;
        }
    }
    return notes;
}

WebCopiesResult makeWebCopies(const std::string &folder, const std::vector<WebPicture> &pictures,
                              const WebCopiesRequest &request)
{
    WebFolder web(folder, false);
    if (web.isOpen())
        removeTemporaryLeftovers(web.fd());
    const OldList old = readOldList(web);
    PictureCopies copies = planCopies(pictures);
    const std::vector<FileFacts> facts = factsOfPictures(folder, pictures, copies.plans);
    keepLongNames(pictures, facts, web.nameMax(), copies);
    takeListedFormats(old.text, pictures, copies.plans);
    const WantedCopies wanted = wantedCopies(pictures, copies, facts);
    const std::vector<std::string> namesThere = old.read ? copiesInFolder(web) : std::vector<std::string>();
    const CopyNames there(namesThere.begin(), namesThere.end());
    if (upToDate(old, wanted.list, there))
        return {std::move(copies.plans)};

    ListedCopies listed = listedCopies(old.text);
    keepKnownOriginals(pictures, facts, listed, copies);
    const std::vector<Job> jobs = staleCopies(copies, wanted, facts, listed, there);
    // Made once there is anything to put in it.
    std::unique_ptr<WebFolder> made;
    const bool anyKept = std::any_of(copies.keptOriginals.begin(), copies.keptOriginals.end(),
                                     [](const auto &kept) { return kept.has_value(); });
    if (!web.isOpen() && (!jobs.empty() || anyKept))
        made = std::make_unique<WebFolder>(folder, true);
    const WebFolder &out = made ? *made : web;
    PoolRun run = makeCopiesOnPool(folder, out, pictures, copies.plans, jobs, request);
    const ListedCopies madeNow = takeMadeCopies(pictures, jobs, run, copies);
    const std::vector<WebCopyEntry> entries = newList(pictures, copies, madeNow, listed);
    removeCopies(out, listed);
    if (const int err = writeNewList(out, old, entries); err != 0 && !run.failure)
        run.failure = std::make_exception_ptr(Error(cannotCreate(WebIndexName, err)));
    if (run.failure)
        std::rethrow_exception(run.failure);
    return {std::move(copies.plans), run.end, picturesRead(run), run.peakMemory};
}

} // namespace pictavo

namespace pictavo {

bool MakeWebCopies(State &s, AlbumUi &ui, const AlbumFolder &folder)
{
    const std::vector<TPicRec> &list = s.common.PicList;
    s.main.PictureSizes = measureListed(s, ui, folder);
    std::vector<WebPicture> pictures;
    pictures.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k)
        pictures.push_back({list[k].FileName, pictureKindOf(list[k].FileName, true), s.main.PictureSizes[k]});

    std::stop_source stop;
    WebCopiesRequest request;
    request.threads = ui.measuringThreads();
    request.stop = stop.get_token();
    request.progress = [&](std::size_t done, std::size_t total) {
        if (!ui.copying(static_cast<int>(done), static_cast<int>(total)))
            stop.request_stop();
    };
    WebCopiesResult result = makeWebCopies(folder.path(), pictures, request);
    s.main.CopyPlans = std::move(result.plans);
    // A stop asked for ends the request, also when every copy had already been started.
    return result.end == PoolEnd::Finished && !stop.stop_requested();
}

} // namespace pictavo
