// Making the web copies: what is out of date is found from the list and the pictures' file
// facts alone, then each picture that needs copies is decoded once, on a pool of threads,
// and all its copies made from that one decode, each from the smallest picture at hand
// that is at least its size.

#include "album/copies.h"

#include "album/Album.h"
#include "platform/text.h"

#include "platform/Error.h"
#include "platform/decode.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/jpeg.h"
#include "platform/jpegencode.h"
#include "platform/resize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace pictavo {

namespace {

// How much larger than the largest copy a picture is decoded, at the least.
constexpr int DecodeMargin = 2;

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
    bool keptOriginal = false;        // a bitmap of a layout that is not decoded, too large, or with alpha
};

// ---- one picture's copies, on a worker ----

// A worker's own decoder, encoder and buffers, kept from one picture to the next.
struct CopyWorker {
    PictureDecoder decoder;
    JpegEncoder encoder;
    DecodedPicture decoded;
    bool endedEarly = false;   // the decode's file ran out before its end marker
    std::array<std::vector<std::uint8_t>, 3> copies;   // by WebCopyKind
    std::string jpeg;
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

// Decodes the picture from its open file into w.decoded, in sRGB, at a scale that covers
// largest with a margin. False for a bitmap of a layout that is not decoded and a picture too
// large to decode: it keeps its original.
bool decodeForCopies(CopyWorker &w, const std::string &folder, const WebPicture &picture, PictureSize largest)
{
    const std::string path = folder + "/" + picture.fileName;
    PlainFile file;
    if (const int err = file.open(path))
        throw Error(ioErrorTextFor(err, path));
    // Decoded with a margin, at least twice the largest copy (or whole): a decode just
    // above a copy's size loses detail the filter would keep.
    const PictureKind kind = picture.kind.value_or(PictureKind::Jpeg);
    const DecodeResult decoded = w.decoder.decode(kind, PictureInput::file(file.fd()),
                                                  {.atLeast = {DecodeMargin * largest.width, DecodeMargin * largest.height}},
                                                  w.decoded);
    w.endedEarly = decoded.endedEarly;
    switch (decoded.outcome) {
    case DecodeOutcome::Decoded:
        break;
    case DecodeOutcome::Unsupported:
    case DecodeOutcome::TooLarge:
        return false;
    case DecodeOutcome::ReadFailed:
        throw Error(ioErrorTextFor(decoded.code, path));
    case DecodeOutcome::Damaged:
        throw Error(decodeFailureText(kind, decoded));
    }
    if (w.decoded.width <= 0 || w.decoded.height <= 0)
        throw Error(jpegErrorText(0));
    // A picture with an alpha channel, and an animation (its first frame comes with one),
    // keeps its original: its copies would be JPEG pictures, which have none.
    return w.decoded.layout != PixelLayout::Rgba;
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

// Puts a copy into the web folder, whole or not at all. One replacement at a time in the
// folder: the hidden names a replacement passes through on its way in are few, fewer than
// the workers may be.
void writeCopy(const std::string &folder, const std::string &copy, const std::string &jpeg, std::mutex &writing)
{
    int written = 0;
    {
        const std::lock_guard lock(writing);
        written = replaceFile(folder + "/" + WebFolderName + "/" + copy, jpeg, ReplaceOptions{.sync = false});
    }
    if (written != 0)
        throw Error(std::string("Cannot create file ") + WebFolderName + "/" + copy);
}

// Makes one picture's copies from one decode. The copies written are in result also when a
// later one fails, so they are listed.
void makeCopies(CopyWorker &w, const std::string &folder, const WebPicture &picture,
                const WebCopyPlan &plan, const Job &job, std::mutex &writing, JobResult &result)
{
    if (!decodeForCopies(w, folder, picture, largestOf(plan, job.kinds))) {
        result.keptOriginal = true;
        return;
    }
    // Copies of a JPEG whose data ends early are grey where data is missing, and say so.
    const bool endedEarly = w.endedEarly;
    std::vector<Pixels> sources = {{w.decoded.pixels.data(), w.decoded.width, w.decoded.height}};
    const int channels = w.decoded.channels();
    for (const WebCopyKind kind : job.kinds) {
        const PictureSize size = plan.size(kind);
        const Pixels source = smallestSourceFor(sources, size);
        auto &out = w.copies[static_cast<std::size_t>(kind)];
        resizePixels({source.rgb, static_cast<std::size_t>(source.width) * source.height * channels}, source.width,
                     source.height, channels, size.width, size.height, ResizeFilter::Lanczos3, out);
        sources.push_back({out.data(), size.width, size.height});
        if (const int code = w.encoder.encode(out, size.width, size.height, WebCopyQuality, w.jpeg, channels))
            throw Error(jpegErrorText(code));
        const std::string copy = webCopyName(picture.fileName, kind);
        writeCopy(folder, copy, w.jpeg, writing);
        std::string settings = webCopySettings(size);
        if (endedEarly)
            settings += EndedEarlyNote;
        result.made.push_back({copy, picture.fileName, job.facts.size, job.facts.mtimeNs, std::move(settings)});
    }
}

// ---- the steps of a request ----

// The list as the last run left it.
struct OldList {
    bool read = false;   // the file was there and could be read
    std::string text;    // empty when not
};

OldList readOldList(const std::string &path)
{
    OldList old;
    old.read = readWholeFile(path, old.text) == 0;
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

WebCopyEntry keptOriginalEntry(const WebPicture &picture, const FileFacts &facts)
{
    return {keptOriginalName(picture.fileName), picture.fileName, facts.size, facts.mtimeNs,
            std::string(KeptOriginalSettings)};
}

// The copies the pictures need, with their pictures' file facts now.
struct WantedCopies {
    std::vector<WebCopyEntry> list;        // the list as it stands when every copy is up to date
    std::vector<FileFacts> facts;          // by picture; zero for a picture without copies
    std::vector<std::size_t> firstEntry;   // by picture: where its copies begin in list
};

WantedCopies wantedCopies(const std::string &folder, const std::vector<WebPicture> &pictures,
                          const std::vector<WebCopyPlan> &plans)
{
    WantedCopies wanted;
    wanted.facts.resize(pictures.size());
    wanted.firstEntry.resize(pictures.size());
    const FileDescriptor pictureFolder(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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
        if (!plans[i].any())
            continue;
        wanted.firstEntry[i] = wanted.list.size();
        const FileFacts facts = pictureFolder.get() >= 0 ? factsOf(pictureFolder.get(), picture.fileName)
                                                         : factsOf(AT_FDCWD, folder + "/" + picture.fileName);
        wanted.facts[i] = facts;
        for (const WebCopyKind kind : LargestFirst)
            if (const PictureSize size = plans[i].size(kind); size.width > 0)
                wanted.list.push_back({webCopyName(picture.fileName, kind), picture.fileName, facts.size,
                                       facts.mtimeNs, settingsOf(size)});
    }
    return wanted;
}

// The names of the copies in the web folder, from one reading of it (every copy is a .jpg);
// none when it cannot be read.
std::vector<std::string> copiesInFolder(const std::string &webFolder)
{
    try {
        return listFolder(webFolder, "*.jpg");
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
           std::all_of(wanted.begin(), wanted.end(), [&](const WebCopyEntry &e) { return there.contains(e.copy); });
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

// The pictures found before to keep their original, and unchanged since: not read again.
void keepKnownOriginals(const std::vector<WebPicture> &pictures, const WantedCopies &wanted,
                        const ListedCopies &listed, PictureCopies &copies)
{
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!copies.plans[i].any())
            continue;
        WebCopyEntry kept = keptOriginalEntry(pictures[i], wanted.facts[i]);
        if (const auto entry = listed.find(kept.copy); entry != listed.end() && entry->second == kept)
            copies.keepOriginal(i, std::move(kept));
    }
}

// The copies that are missing or out of date, picture by picture: from the list and the file
// facts alone.
std::vector<Job> staleCopies(const std::vector<WebCopyPlan> &plans, const WantedCopies &wanted,
                             const ListedCopies &listed, const CopyNames &there)
{
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!plans[i].any())
            continue;
        Job job{i, {}, wanted.facts[i]};
        std::size_t next = wanted.firstEntry[i];
        for (const WebCopyKind kind : LargestFirst) {
            if (plans[i].size(kind).width <= 0)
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

void makeWebFolder(const std::string &webFolder)
{
    if (::mkdir(webFolder.c_str(), 0777) != 0 && errno != EEXIST)
        throw Error(std::string("Cannot create file ") + WebFolderName);
}

// What the pool made of the jobs.
struct PoolRun {
    std::vector<std::optional<JobResult>> byJob;   // none for a job not started
    PoolEnd end = PoolEnd::Finished;
    std::exception_ptr failure;                    // of the first picture that failed, in list order
};

PoolRun makeCopiesOnPool(const std::string &folder, const std::vector<WebPicture> &pictures,
                         const std::vector<WebCopyPlan> &plans, const std::vector<Job> &jobs,
                         const WebCopiesRequest &request)
{
    PoolRun run;
    run.byJob.resize(jobs.size());
    std::mutex writing;
    try {
        run.end = forEachIndex<CopyWorker>(jobs.size(), [&](CopyWorker &w, std::size_t j) {
            const Job &job = jobs[j];
            run.byJob[j].emplace();
            // A failure names its picture, as a measuring failure does.
            measuringPicture(pictures[job.picture].fileName, [&] {
                makeCopies(w, folder, pictures[job.picture], plans[job.picture], job, writing, *run.byJob[j]);
            });
        }, request.progress, request.threads != 0 ? request.threads : machineCores(), request.stop);
    } catch (...) {
        run.failure = std::current_exception();
    }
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
        if (run.byJob[j]->keptOriginal)
            copies.keepOriginal(jobs[j].picture, keptOriginalEntry(pictures[jobs[j].picture], jobs[j].facts));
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
            const std::string copy = webCopyName(pictures[i].fileName, kind);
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

// Only files with a copy's name are ever removed.
void removeCopies(const std::string &webFolder, const ListedCopies &unneeded)
{
    for (const auto &[copy, entry] : unneeded)
        if (isWebCopyName(copy))
            ::unlink((webFolder + "/" + copy).c_str());
}

// Writes the list when it changed; a folder without one gets one once it lists anything.
// False when the write fails.
bool writeNewList(const std::string &path, const OldList &old, const std::vector<WebCopyEntry> &entries)
{
    const std::string text = formatWebIndex(entries);
    if ((!old.read && entries.empty()) || text == old.text)
        return true;
    return replaceFile(path, text, ReplaceOptions{.sync = false}) == 0;
}

} // namespace

WebCopiesResult makeWebCopies(const std::string &folder, const std::vector<WebPicture> &pictures,
                              const WebCopiesRequest &request)
{
    const std::string webFolder = folder + "/" + WebFolderName;
    const std::string listPath = webFolder + "/" + WebIndexName;
    const OldList old = readOldList(listPath);
    PictureCopies copies = planCopies(pictures);
    const WantedCopies wanted = wantedCopies(folder, pictures, copies.plans);
    const std::vector<std::string> namesThere = old.read ? copiesInFolder(webFolder) : std::vector<std::string>();
    const CopyNames there(namesThere.begin(), namesThere.end());
    if (upToDate(old, wanted.list, there))
        return {std::move(copies.plans)};

    ListedCopies listed = listedCopies(old.text);
    keepKnownOriginals(pictures, wanted, listed, copies);
    const std::vector<Job> jobs = staleCopies(copies.plans, wanted, listed, there);
    if (!jobs.empty())
        makeWebFolder(webFolder);
    PoolRun run = makeCopiesOnPool(folder, pictures, copies.plans, jobs, request);
    const ListedCopies made = takeMadeCopies(pictures, jobs, run, copies);
    const std::vector<WebCopyEntry> entries = newList(pictures, copies, made, listed);
    removeCopies(webFolder, listed);
    if (!writeNewList(listPath, old, entries) && !run.failure)
        run.failure = std::make_exception_ptr(
            Error(std::string("Cannot create file ") + WebFolderName + "/" + WebIndexName));
    if (run.failure)
        std::rethrow_exception(run.failure);
    return {std::move(copies.plans), run.end, picturesRead(run)};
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
