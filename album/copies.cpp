// Making the web copies: what is out of date is found from the list and the pictures' file
// facts alone, then each picture that needs copies is decoded once, on a pool of threads
// (the most work first, within a memory budget), and all its copies made from that one
// decode, each from the smallest picture at hand that is at least its size. A JPEG stored
// upright has its largest copy made from its rows as they are decoded, never holding them all.
// A decode whose library decodes one picture on several threads (HEIC) takes as large a
// share of the threads as its memory is of the budget. Before the workers start, the run
// has large blocks mapped apart and, when a picture to copy is AVIF or HEIC, prepares libheif.
//
// This is the run: its steps, from the list and the facts to the new list.

#include "album/copies.h"

#include "album/Album.h"
#include "album/copyparts.h"
#include "imaging/kinddecoders.h"
#include "imaging/kinds.h"
#include "platform/Error.h"
#include "platform/files.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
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
        if (copies.decodedSizes[i])
            wanted.list.push_back(*copies.decodedSizes[i]);
    }
    return wanted;
}

// The names of the copies in the web folder, plain files only, from one reading of it
// Nothing changed, the common case of a rerun: the list is the one wanted, byte for byte,
// and every copy it lists is there.
bool upToDate(const OldList &old, const std::vector<WebCopyEntry> &wanted, const CopyNames &there)
{
    return old.read && formatWebIndex(wanted) == old.text &&
           std::all_of(wanted.begin(), wanted.end(),
                       [&](const WebCopyEntry &e) { return !isWebCopyName(e.copy) || there.contains(e.copy); });
}

// The copies that are missing or out of date, picture by picture: from the list and the file
// facts alone.
std::vector<CopyJob> staleCopies(const PictureCopies &copies, const WantedCopies &wanted,
                             const std::vector<FileFacts> &facts, const ListedCopies &listed, const CopyNames &there)
{
    std::vector<CopyJob> jobs;
    for (std::size_t i = 0; i < copies.plans.size(); ++i) {
        if (!copies.plans[i].any())
            continue;
        CopyJob job{i, {}, facts[i]};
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
    CopyRun copying{folder, web, budget, threads, {}};
    try {
        run.end = forEachIndex<CopyWorker>(jobs.size(), [&](CopyWorker &w, std::size_t j) {
            const CopyJob &job = jobs[j];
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
ListedCopies takeMadeCopies(const std::vector<WebPicture> &pictures, const std::vector<CopyJob> &jobs,
                            PoolRun &run, PictureCopies &copies)
{
    ListedCopies made;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!run.byJob[j])
            continue;
        const WebPicture &picture = pictures[jobs[j].picture];
        if (const std::optional<KeptOriginal> why = run.byJob[j]->kept) {
            copies.keepOriginal(jobs[j].picture, keptOriginalEntry(picture, jobs[j].facts, *why));
        } else if (run.byJob[j]->format) {
            if (const std::optional<PictureSize> decoded = run.byJob[j]->decodedSize)
                copies.followDecoded(jobs[j].picture, picture.kind, *decoded,
                                     decodedSizeEntry(picture, jobs[j].facts, *decoded));
            copies.plans[jobs[j].picture].format = *run.byJob[j]->format;
        }
        for (WebCopyEntry &e : run.byJob[j]->made)
            made.insert_or_assign(e.copy, std::move(e));
    }
    return made;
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
            copies.followDecoded(i, pictures[i].kind, *decoded, decodedSizeEntry(pictures[i], facts[i], *decoded));
}

// By picture, the size the list notes it has as decoded.
std::vector<std::optional<PictureSize>> decodedSizesOf(const PictureCopies &copies)
{
    std::vector<std::optional<PictureSize>> sizes;
    for (const std::optional<WebCopyEntry> &entry : copies.decodedSizes)
        sizes.push_back(entry ? decodedSizeOf(entry->settings) : std::nullopt);
    return sizes;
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
        copies.plans.push_back(planWebCopies(picture.kind, picture.upright));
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
    const OldList old = readOldList(web);
    PictureCopies copies = planCopies(pictures);
    const std::vector<FileFacts> facts = factsOfPictures(folder, pictures, copies.plans);
    takeListedDecodedSizes(old.text, pictures, facts, copies);
    keepLongNames(pictures, facts, web.nameMax(), copies);
    takeListedFormats(old.text, pictures, copies.plans);
    const WantedCopies wanted = wantedCopies(pictures, copies, facts);
    const std::vector<std::string> namesThere = old.read ? copiesInFolder(web) : std::vector<std::string>();
    const CopyNames there(namesThere.begin(), namesThere.end());
    if (upToDate(old, wanted.list, there))
        return {std::move(copies.plans), PoolEnd::Finished, 0, 0, false, decodedSizesOf(copies)};

    ListedCopies listed = listedCopies(old.text);
    keepKnownOriginals(pictures, facts, listed, copies);
    const std::vector<CopyJob> jobs = staleCopies(copies, wanted, facts, listed, there);
    // Made once there is anything to put in it.
    std::unique_ptr<WebFolder> made;
    const bool anyKept = std::any_of(copies.keptOriginals.begin(), copies.keptOriginals.end(),
                                     [](const auto &kept) { return kept.has_value(); });
    if (!web.isOpen() && (!jobs.empty() || anyKept))
        made = std::make_unique<WebFolder>(folder, true);
    const WebFolder &out = made ? *made : web;
    PoolRun run = makeCopiesOnPool(folder, out, pictures, copies.plans, jobs, request);
    const ListedCopies madeNow = takeMadeCopies(pictures, jobs, run, copies);
    const bool heifLibraryMissing = std::any_of(run.byJob.begin(), run.byJob.end(), [](const auto &job) {
        return job && job->kept == KeptOriginal::NoHeifLibrary;
    });
    const std::vector<WebCopyEntry> entries = newList(pictures, copies, madeNow, listed);
    removeCopies(out, listed);
    // The copies' names, and the removals, reach the disk before the list that names them
    // does: the folder is synced once, and the list written durably after it.
    const int synced = !jobs.empty() || !listed.empty() ? syncWebFolder(out) : 0;
    if (synced != 0 && !run.failure)
        run.failure = std::make_exception_ptr(Error(cannotCreateWebFolder(synced)));
    if (const int err = synced != 0 ? 0 : writeNewList(out, old, entries); err != 0 && !run.failure)
        run.failure = std::make_exception_ptr(Error(cannotCreate(WebIndexName, err)));
    if (run.failure)
        std::rethrow_exception(run.failure);
    return {std::move(copies.plans), run.end, picturesRead(run), run.peakMemory, heifLibraryMissing,
            decodedSizesOf(copies)};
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
    // The page shows a picture whose header and data disagree at the size of its pixels.
    for (std::size_t k = 0; k < result.decodedSizes.size(); ++k)
        if (result.decodedSizes[k])
            s.main.PictureSizes[k] = *result.decodedSizes[k];
    if (result.heifLibraryMissing)
        ui.information(std::string(HeifLibraryMissingText));
    // A stop asked for ends the request, also when every copy had already been started.
    return result.end == PoolEnd::Finished && !stop.stop_requested();
}

} // namespace pictavo
