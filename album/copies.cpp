// Making the web copies: what is out of date is found from the list and the pictures' file
// facts alone, then each picture that needs copies is decoded once, on a pool of threads
// (the most work first, within a memory budget), and all its copies made from that one
// decode, each from the smallest picture at hand that is at least its size. A JPEG stored
// upright has its largest copy made from its rows as they are decoded, never holding them all.
// A decode whose library decodes one picture on several threads (HEIC) takes as large a
// share of the threads as its memory is of the budget. Before the workers start, the run
// has large blocks mapped apart and, when a picture to copy is AVIF or HEIC, prepares libheif.
//
// This is the run: its steps, from the list and the facts to the new list. What it holds for
// each picture until the new list is written holds no text (its plan, its file facts, its
// job's result), so that its memory grows with the threads and barely with the pictures:
// the list's entries are made one at a time when they are compared or written.

#include "album/copies.h"

#include "album/Album.h"
#include "album/copyparts.h"
#include "imaging/kinddecoders.h"
#include "imaging/kinds.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

namespace pictavo {

namespace {

// A picture's facts, looked up from its folder's descriptor (at is AT_FDCWD and name a
// whole path when the folder could not be opened so).
FileFacts factsOf(int at, const std::string &name)
{
    FileInfo info;
    if (fileInfoAt(at, name, info) != 0)
        return {};
    return {info.size, info.modifiedNs};
}

// The pictures whose copies' names would be longer than the web folder takes keep their
// originals (a name cut short could meet another picture's).
void keepLongNames(const std::vector<WebPicture> &pictures, std::size_t nameMax, PictureCopies &copies)
{
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (copies.plans[i].any() && !copyNamesFit(pictures[i].fileName, nameMax))
            copies.keepOriginal(i, KeptOriginal::LongName);
}

// The list's entries as they stand when every copy is up to date, made a picture at a time
// when they are asked for (the list is never held as entries): the entry of a picture known
// now to keep its original, or those of the copies its plan has, largest first, then that
// of its size as decoded where it has one.
class WantedCopies {
public:
    WantedCopies(const std::vector<WebPicture> &pictures, const PictureCopies &copies,
                 const std::vector<FileFacts> &facts)
        : pictures(pictures), copies(copies), facts(facts)
    {
    }

    // Calls each(kind, video, entry) for each of picture i's entries; kind is none for the
    // entries that name no picture copy, video set for a video's playable copy.
    template <typename Each>
    void forPicture(std::size_t i, Each &&each)
    {
        const WebPicture &picture = pictures[i];
        if (const std::optional<KeptOriginal> why = copies.keptOriginals[i])
            each(std::optional<WebCopyKind>(), false, keptOriginalEntry(picture, facts[i], *why));
        const WebCopyFormat format = copies.plans[i].format;
        for (const WebCopyKind kind : LargestFirst)
            if (const PictureSize size = copies.plans[i].size(kind); size.width > 0)
                each(std::optional(kind), false,
                     WebCopyEntry{webCopyName(picture.fileName, kind, format), picture.fileName, facts[i].size,
                                  facts[i].mtimeNs, settingsOf(size, format)});
        if (const PictureSize video = copies.plans[i].video; video.width > 0)
            each(std::optional<WebCopyKind>(), true,
                 WebCopyEntry{webVideoName(picture.fileName), picture.fileName, facts[i].size, facts[i].mtimeNs,
                              webVideoSettings(video)});
        if (const std::optional<PictureSize> decoded = copies.decodedSizes[i])
            each(std::optional<WebCopyKind>(), false, decodedSizeEntry(picture, facts[i], *decoded));
    }

private:
    // Photos of one camera come in a few sizes: each size's settings text is made once.
    std::string settingsOf(PictureSize size, WebCopyFormat format)
    {
        if (format != WebCopyFormat::Jpeg)
            return webCopySettings(size, format);
        auto [at, added] = settingsTexts.try_emplace({size.width, size.height});
        if (added)
            at->second = webCopySettings(size);
        return at->second;
    }

    const std::vector<WebPicture> &pictures;
    const PictureCopies &copies;
    const std::vector<FileFacts> &facts;
    std::map<std::pair<int, int>, std::string> settingsTexts;
};

// Nothing changed, the common case of a rerun: the list is the one wanted, byte for byte,
// and every copy it lists is there. The wanted list is compared line by line as it is made.
bool upToDate(const OldList &old, std::size_t pictures, WantedCopies &wanted, const CopyNames &there)
{
    if (!old.read)
        return false;
    std::string line;
    appendWebIndexHeading(line);
    std::string_view rest = old.text;
    bool same = rest.starts_with(line);
    for (std::size_t i = 0; i < pictures && same; ++i) {
        rest.remove_prefix(line.size());
        line.clear();
        wanted.forPicture(i, [&](std::optional<WebCopyKind>, bool, const WebCopyEntry &e) {
            if (!same)
                return;
            const std::size_t from = line.size();
            appendWebIndexLine(line, e);
            same = rest.substr(from).starts_with(std::string_view(line).substr(from)) &&
                   (!isWebCopyName(e.copy) || there.contains(e.copy));
        });
    }
    return same && rest.size() == line.size();
}

// The copies that are missing or out of date, picture by picture: from the list and the file
// facts alone.
std::vector<CopyJob> staleCopies(const PictureCopies &copies, WantedCopies &wanted, const std::vector<FileFacts> &facts,
                                 const ListedCopies &listed, const CopyNames &there)
{
    std::vector<CopyJob> jobs;
    for (std::size_t i = 0; i < copies.plans.size(); ++i) {
        if (!copies.plans[i].any())
            continue;
        CopyJob job{i, {}, facts[i]};
        wanted.forPicture(i, [&](std::optional<WebCopyKind> kind, bool video, const WebCopyEntry &copy) {
            if (!kind && !video)
                return;
            const auto entry = listed.find(copy.copy);
            if (entry != listed.end() && listsCopy(entry->second, copy) && there.contains(copy.copy))
                return;
            if (kind)
                job.kinds.push_back(*kind);
            job.video = job.video || video;
        });
        if (!job.kinds.empty() || job.video)
            jobs.push_back(std::move(job));
    }
    return jobs;
}

// What the pool made of the jobs.
struct PoolRun {
    std::vector<std::optional<CopyJobResult>> byJob;   // none for a job not started
    PoolEnd end = PoolEnd::Finished;
    std::exception_ptr failure;                    // of the first picture that failed, in list order
    std::int64_t peakMemory = 0;
};

PoolRun makeCopiesOnPool(const std::string &folder, const WebFolder &web, const std::vector<WebPicture> &pictures,
                         const std::vector<WebCopyPlan> &plans, const std::vector<CopyJob> &jobs,
                         const WebCopiesRequest &request)
{
    PoolRun run;
    run.byJob.resize(jobs.size());
    mapLargeBlocksApart();
    const auto decodesHeif = [&](const CopyJob &job) {
        return decodedByLibheif(pictures[job.picture].kind.value_or(PictureKind::Jpeg));
    };
    if (std::any_of(jobs.begin(), jobs.end(), decodesHeif))
        prepareHeifDecoding();
    MemoryBudget budget(workersBudget(request));
    const unsigned threads = request.threads != 0 ? request.threads : machineCores();
    CopyRun copying{folder, web, budget, threads, {}, request.stop};
    // With videos, the jobs share the threads as a budget too: a picture takes one, a video
    // its ffmpeg's threads (videoJobThreads), so that the children and the pictures together
    // keep to the run's threads, and clips at once leave the pictures their share.
    const bool anyVideo = std::any_of(jobs.begin(), jobs.end(), [&](const CopyJob &job) {
        return pictures[job.picture].video;
    });
    MemoryBudget cores(threads);
    const unsigned videoThreads = videoJobThreads(threads);
    try {
        run.end = forEachIndex<CopyWorker>(jobs.size(), [&](CopyWorker &w, std::size_t j) {
            const CopyJob &job = jobs[j];
            const WebPicture &picture = pictures[job.picture];
            run.byJob[j].emplace();
            MemoryShare held;
            if (anyVideo)
                held.take(&cores, picture.video ? videoThreads : 1);
            // A failure names its picture, as a measuring failure does.
            measuringPicture(picture.fileName, [&] {
                if (picture.video)
                    runVideoJob(w, copying, picture, plans[job.picture], job, videoThreads, *run.byJob[j]);
                else
                    runJob(w, copying, picture, plans[job.picture], job, *run.byJob[j]);
            });
        }, request.progress, threads, request.stop,
           mostWorkFirst(pictures, jobs));
    } catch (...) {
        run.failure = std::current_exception();
    }
    run.peakMemory = budget.peak();
    return run;
}

// The pictures a worker found to keep their original are noted so in copies, and the
// others' plans take the format of the copies made, and follow the size a picture has as
// decoded where its header gave another.
void takeResults(const std::vector<WebPicture> &pictures, const std::vector<CopyJob> &jobs, const PoolRun &run,
                 PictureCopies &copies)
{
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!run.byJob[j])
            continue;
        const std::size_t i = jobs[j].picture;
        if (const std::optional<KeptOriginal> why = run.byJob[j]->kept) {
            copies.keepOriginal(i, *why);
        } else if (run.byJob[j]->format) {
            if (const std::optional<PictureSize> decoded = run.byJob[j]->decodedSize)
                copies.followDecoded(i, pictures[i].kind, *decoded);
            copies.plans[i].format = *run.byJob[j]->format;
        }
    }
}

// The pictures the list has as decoded to another size than their header gives, unchanged
// since: their copies follow that size. The list is read only where it notes any.
void takeListedDecodedSizes(std::string_view listText, const std::vector<WebPicture> &pictures,
                            const std::vector<FileFacts> &facts, PictureCopies &copies)
{
    if (listText.find(decodedSizeName("") + "\t") == std::string_view::npos)
        return;
    const ListedCopies listed = listedCopies(listText);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (const std::optional<PictureSize> decoded = listedDecodedSize(listed, pictures[i], facts[i]))
            copies.followDecoded(i, pictures[i].kind, *decoded);
}

std::size_t picturesRead(const PoolRun &run)
{
    return static_cast<std::size_t>(
        std::count_if(run.byJob.begin(), run.byJob.end(), [](const auto &job) { return job.has_value(); }));
}

} // namespace

PictureCopies planCopies(const std::vector<WebPicture> &pictures)
{
    PictureCopies copies;
    copies.plans.reserve(pictures.size());
    for (const WebPicture &picture : pictures)
        copies.plans.push_back(picture.liveClip ? planLiveClipCopies(picture.upright)
                               : picture.video  ? planVideoCopies(picture.upright)
                                                : planWebCopies(picture.kind, picture.upright));
    copies.keptOriginals.resize(pictures.size());
    copies.decodedSizes.resize(pictures.size());
    return copies;
}

WebCopyEntry decodedSizeEntry(const WebPicture &picture, const FileFacts &facts, PictureSize decoded)
{
    return {decodedSizeName(picture.fileName), picture.fileName, facts.size, facts.mtimeNs,
            decodedSizeSettings(decoded)};
}

std::optional<PictureSize> listedDecodedSize(const ListedCopies &listed, const WebPicture &picture,
                                             const FileFacts &facts)
{
    const auto entry = listed.find(decodedSizeName(picture.fileName));
    if (entry == listed.end() || entry->second.source != picture.fileName || entry->second.size != facts.size ||
        entry->second.mtimeNs != facts.mtimeNs)
        return std::nullopt;
    return decodedSizeOf(entry->second.settings);
}

std::vector<FileFacts> factsOfPictures(const std::string &folder, const std::vector<WebPicture> &pictures,
                                       const std::vector<WebCopyPlan> &plans)
{
    std::vector<FileFacts> facts(pictures.size());
    FileDescriptor pictureFolder;
    const bool opened = openFolderForLookups(folder, pictureFolder) == 0;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (plans[i].any())
            facts[i] = opened ? factsOf(pictureFolder.get(), pictures[i].fileName)
                              : factsOf(AT_FDCWD, folder + "/" + pictures[i].fileName);
    return facts;
}

WebCopiesResult makeWebCopies(const std::string &folder, const std::vector<WebPicture> &pictures,
                              const WebCopiesRequest &request)
{
    WebFolder web(folder, false);
    if (web.isOpen())
        removeTemporaryLeftovers(web.fd());
    // The names are read first, and held in one block while the list is read.
    CopyNames there = copiesInFolder(web);
    const OldList old = readOldList(web);
    if (!old.read)
        there = {};
    PictureCopies copies = planCopies(pictures);
    const std::vector<FileFacts> facts = factsOfPictures(folder, pictures, copies.plans);
    takeListedDecodedSizes(old.text, pictures, facts, copies);
    keepLongNames(pictures, web.nameMax(), copies);
    takeListedFormats(old.text, pictures, copies.plans);
    WantedCopies wanted(pictures, copies, facts);
    if (upToDate(old, pictures.size(), wanted, there))
        return {std::move(copies.plans), PoolEnd::Finished, 0, 0, false, std::move(copies.decodedSizes)};

    ListedCopies listed = listedCopies(old.text);
    keepKnownOriginals(pictures, facts, listed, copies);
    const std::vector<CopyJob> jobs = staleCopies(copies, wanted, facts, listed, there);
    there = {};
    // Made once there is anything to put in it.
    std::unique_ptr<WebFolder> made;
    const bool anyKept = std::any_of(copies.keptOriginals.begin(), copies.keptOriginals.end(),
                                     [](const auto &kept) { return kept.has_value(); });
    if (!web.isOpen() && (!jobs.empty() || anyKept))
        made = std::make_unique<WebFolder>(folder, true);
    const WebFolder &out = made ? *made : web;
    if (request.starting)
        request.starting(jobs.size());
    PoolRun run = makeCopiesOnPool(folder, out, pictures, copies.plans, jobs, request);
    takeResults(pictures, jobs, run, copies);
    const auto anyKeptFor = [&](KeptOriginal why) {
        return std::any_of(run.byJob.begin(), run.byJob.end(), [&](const auto &job) { return job && job->kept == why; });
    };
    const NewList list = newList(pictures, copies, facts, jobs, run.byJob, listed);
    removeCopies(out, listed);
    // The copies' names, and the removals, reach the disk before the list that names them
    // does: the folder is synced once, and the list written durably after it.
    const int synced = !jobs.empty() || !listed.empty() ? syncWebFolder(out) : 0;
    if (synced != 0 && !run.failure)
        run.failure = std::make_exception_ptr(Error(cannotCreateWebFolder(synced)));
    if (const int err = synced != 0 ? 0 : writeNewList(out, old, list); err != 0 && !run.failure)
        run.failure = std::make_exception_ptr(Error(cannotCreate(WebIndexName, err)));
    if (run.failure)
        std::rethrow_exception(run.failure);
    return {std::move(copies.plans), run.end, picturesRead(run), run.peakMemory,
            anyKeptFor(KeptOriginal::NoHeifLibrary), std::move(copies.decodedSizes), anyKeptFor(KeptOriginal::NoFfmpeg)};
}

} // namespace pictavo

namespace pictavo {

namespace {

WebCopiesResult copiesWithProgress(AlbumUi &ui, const std::string &folder, const std::vector<WebPicture> &pictures,
                                   WebCopiesRequest &request, std::stop_source &stop)
{
    request.progress = [&](std::size_t done, std::size_t total) {
        if (!ui.copying(static_cast<int>(done), static_cast<int>(total)))
            stop.request_stop();
    };
    return makeWebCopies(folder, pictures, request);
}

// A video's copies take a while: the run goes on a thread of its own, and the window (or the
// command) hears of it every tenth of a second meanwhile, so that Cancel kills its programs
// at once. The counts come from the run's progress; the last is always told.
WebCopiesResult copiesWithTicks(AlbumUi &ui, const std::string &folder, const std::vector<WebPicture> &pictures,
                                WebCopiesRequest &request, std::stop_source &stop)
{
    std::mutex lock;
    std::condition_variable changed;
    std::size_t done = 0, total = 0;
    bool finished = false;
    const auto tell = [&](std::size_t d, std::optional<std::size_t> t) {
        const std::lock_guard held(lock);
        done = d;
        total = t.value_or(total);
        changed.notify_one();
    };
    request.starting = [&](std::size_t t) { tell(0, t); };
    request.progress = [&](std::size_t d, std::size_t t) { tell(d, t); };
    WebCopiesResult result;
    std::exception_ptr failure;
    std::thread run([&] {
        try {
            result = makeWebCopies(folder, pictures, request);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard held(lock);
        finished = true;
        changed.notify_one();
    });
    std::optional<std::size_t> told;
    for (bool end = false; !end;) {
        std::unique_lock held(lock);
        changed.wait_for(held, std::chrono::milliseconds(100), [&] { return finished || told != done; });
        end = finished;
        const std::size_t d = done, t = total;
        held.unlock();
        if (t > 0 && (!end || told != d) && !ui.copying(static_cast<int>(d), static_cast<int>(t)))
            stop.request_stop();
        told = d;
    }
    run.join();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

// The clips of the album's moving photos, after its entries: each gets its playable copy
// as a video does, so that the copy is made, kept and listed while the pairing stands, and
// goes as a departed copy once it no longer does. A clip the list holds as an entry of its
// own has its copies as that entry; one whose header cannot be read now is left to the
// page's own link to it.
void appendLiveClips(const std::string &folder, const std::vector<TPicRec> &list, std::vector<WebPicture> &pictures)
{
    std::unordered_set<std::string_view> entries;
    for (const TPicRec &pic : list)
        entries.insert(pic.FileName);
    PictureMeasurer measurer;
    for (LivePhoto &photo : albumLivePhotos(folder, list)) {
        const VideoKindRow *kind = videoKindRowOf(photo.clip);
        if (!kind || entries.contains(photo.clip))
            continue;
        try {
            const PictureSize shown = measurer.measureVideo(*kind, photo.clip, joinPath(folder, photo.clip), true).shown();
            pictures.push_back({std::move(photo.clip), std::nullopt, shown, true, true});
        } catch (const Error &) {
        }
    }
}

} // namespace

std::vector<LivePhoto> albumLivePhotos(const std::string &folder, const std::vector<TPicRec> &list)
{
    std::vector<std::string> names = listFolder(folder, videoMask());
    for (const TPicRec &pic : list)
        if (!isVideoName(pic.FileName))
            names.push_back(pic.FileName);
    return findLivePhotos(folder, names);
}

bool MakeWebCopies(State &s, AlbumUi &ui, const AlbumFolder &folder)
{
    const std::vector<TPicRec> &list = s.common.PicList;
    s.main.PictureSizes = measureListed(s, ui, folder);
    std::vector<WebPicture> pictures;
    pictures.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k)
        pictures.push_back({list[k].FileName, pictureKindOf(list[k].FileName, true), s.main.PictureSizes[k],
                            s.main.Page.Videos && isVideoName(list[k].FileName)});
    if (s.main.Page.Videos)
        appendLiveClips(folder.path(), list, pictures);

    std::stop_source stop;
    // An interrupt stops the run, and its programs, from the thread that asks.
    const std::stop_callback interrupted(ui.stopToken(), [&] { stop.request_stop(); });
    WebCopiesRequest request;
    request.threads = ui.measuringThreads();
    request.stop = stop.get_token();
    const bool anyVideo = std::any_of(pictures.begin(), pictures.end(), [](const WebPicture &p) { return p.video; });
    WebCopiesResult result = anyVideo ? copiesWithTicks(ui, folder.path(), pictures, request, stop)
                                      : copiesWithProgress(ui, folder.path(), pictures, request, stop);
    // The plans of the list's entries; the clips' copies are found by the page in the folder.
    result.plans.resize(list.size());
    result.decodedSizes.resize(list.size());
    s.main.CopyPlans = std::move(result.plans);
    // The page shows a picture whose header and data disagree at the size of its pixels.
    for (std::size_t k = 0; k < result.decodedSizes.size(); ++k)
        if (result.decodedSizes[k])
            s.main.PictureSizes[k] = *result.decodedSizes[k];
    if (result.heifLibraryMissing)
        ui.information(std::string(HeifLibraryMissingText));
    if (result.ffmpegMissing)
        ui.information(std::string(FfmpegMissingText));
    // A stop asked for ends the request, also when every copy had already been started.
    return result.end == PoolEnd::Finished && !stop.stop_requested();
}

} // namespace pictavo
