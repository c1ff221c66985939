// Making the web copies: what is out of date is found from the list and the pictures' file
// facts alone, then each picture that needs copies is decoded once, on a pool of threads,
// and all its copies made from that one decode, each from the smallest picture at hand
// that is at least its size.

#include "album/copies.h"

#include "album/Album.h"
#include "platform/text.h"

#include "platform/Error.h"
#include "platform/bmpdecode.h"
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
    bool keptOriginal = false;        // a bitmap of a layout that is not decoded
};

// A worker's own decoder, encoder and buffers, kept from one picture to the next.
struct CopyWorker {
    JpegDecoder decoder;
    JpegEncoder encoder;
    std::string file;
    Image decoded;
    std::array<std::vector<std::uint8_t>, 3> copies;   // by WebCopyKind
    std::string jpeg;
};

struct Pixels {
    const std::uint8_t *rgb = nullptr;
    int width = 0;
    int height = 0;
};

// The copies written are in result also when a later one fails, so they are listed.
void makeCopies(CopyWorker &w, const std::string &folder, const WebPicture &picture,
                const WebCopyPlan &plan, const Job &job, std::mutex &writing, JobResult &result)
{
    const std::string path = folder + "/" + picture.fileName;
    if (const int err = readWholeFile(path, w.file))
        throw Error(ioErrorTextFor(err, path));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(w.file.data()),
                                              w.file.size());
    int needWidth = 0;
    int needHeight = 0;
    for (const WebCopyKind kind : job.kinds) {
        needWidth = std::max(needWidth, plan.size(kind).width);
        needHeight = std::max(needHeight, plan.size(kind).height);
    }
    if (picture.kind == PictureKind::Jpeg) {
        const int code = w.decoder.decode(bytes, [&](const JpegInfo &info) {
            return smallestScaleFor(info, needWidth, needHeight);
        }, w.decoded);
        if (code != 0)
            throw Error(jpegErrorText(code));
    } else if (!decodeBmp(bytes, w.decoded.width, w.decoded.height, w.decoded.rgb)) {
        result.keptOriginal = true;
        return;
    }
    if (w.decoded.width <= 0 || w.decoded.height <= 0)
        throw Error(jpegErrorText(0));

    std::vector<Pixels> available = {{w.decoded.rgb.data(), w.decoded.width, w.decoded.height}};
    for (const WebCopyKind kind : job.kinds) {
        const PictureSize size = plan.size(kind);
        // The smallest picture made so far that is at least the copy's size (the decode when
        // none is): fewer pixels to filter, and 2x halves exactly to 1x.
        Pixels from = available.front();
        for (const Pixels &p : available)
            if (p.width >= size.width && p.height >= size.height &&
                std::int64_t{p.width} * p.height < std::int64_t{from.width} * from.height)
                from = p;
        auto &out = w.copies[static_cast<std::size_t>(kind)];
        resizeRgb({from.rgb, static_cast<std::size_t>(from.width) * from.height * 3}, from.width,
                  from.height, size.width, size.height, ResizeFilter::Lanczos3, out);
        available.push_back({out.data(), size.width, size.height});
        if (const int code = w.encoder.encode(out, size.width, size.height, WebCopyQuality, w.jpeg))
            throw Error(jpegErrorText(code));
        const std::string copy = webCopyName(picture.fileName, kind);
        // One replacement at a time in the folder: the hidden names a replacement passes
        // through on its way in are few, fewer than the workers may be.
        int written = 0;
        {
            const std::lock_guard lock(writing);
            written = replaceFile(folder + "/" + WebFolderName + "/" + copy, w.jpeg, ReplaceOptions{.sync = false});
        }
        if (written != 0)
            throw Error(std::string("Cannot create file ") + WebFolderName + "/" + copy);
        result.made.push_back({copy, picture.fileName, job.facts.size, job.facts.mtimeNs,
                               webCopySettings(size)});
    }
}

} // namespace

WebCopiesResult makeWebCopies(const std::string &folder, const std::vector<WebPicture> &pictures,
                              const WebCopiesRequest &request)
{
    WebCopiesResult result;
    const std::string webFolder = folder + "/" + WebFolderName;
    const std::string indexPath = webFolder + "/" + WebIndexName;
    std::string oldIndex;
    const bool hadIndex = readWholeFile(indexPath, oldIndex) == 0;

    // The copies the pictures need, with their pictures' file facts now: the list as it
    // stands when every copy is up to date.
    const FileDescriptor pictureFolder(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    result.plans.reserve(pictures.size());
    std::vector<FileFacts> facts(pictures.size());
    std::vector<WebCopyEntry> wanted;
    std::vector<std::size_t> firstWanted(pictures.size());   // where picture i's copies begin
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
        result.plans.push_back(planWebCopies(picture.kind, picture.upright));
        const WebCopyPlan &plan = result.plans.back();
        if (!plan.any())
            continue;
        firstWanted[i] = wanted.size();
        facts[i] = pictureFolder.get() >= 0 ? factsOf(pictureFolder.get(), picture.fileName)
                                         : factsOf(AT_FDCWD, folder + "/" + picture.fileName);
        for (const WebCopyKind kind : LargestFirst)
            if (const PictureSize size = plan.size(kind); size.width > 0)
                wanted.push_back({webCopyName(picture.fileName, kind), picture.fileName, facts[i].size,
                                  facts[i].mtimeNs, settingsOf(size)});
    }

    // The copies there, from one reading of the web folder.
    std::vector<std::string> present;
    if (hadIndex) {
        try {
            present = listFolder(webFolder, "*.jpg");   // every copy is a .jpg
        } catch (const Error &) {
            present.clear();
        }
    }
    const std::unordered_set<std::string_view> presentNames(present.begin(), present.end());
    const auto isPresent = [&presentNames](const std::string &copy) { return presentNames.contains(copy); };

    // Nothing changed, the common case of a rerun: the list is the one wanted, byte for byte,
    // and every copy it lists is there.
    if (hadIndex && formatWebIndex(wanted) == oldIndex &&
        std::all_of(wanted.begin(), wanted.end(), [&](const WebCopyEntry &e) { return isPresent(e.copy); }))
        return result;

    // Which copies are missing or out of date: from the list and the file facts alone.
    std::map<std::string, WebCopyEntry> listed;
    for (WebCopyEntry &e : parseWebIndex(oldIndex))
        listed.insert_or_assign(e.copy, std::move(e));
    std::vector<Job> jobs;
    std::vector<std::optional<WebCopyEntry>> kept(pictures.size());   // pictures keeping their original
    const auto keptEntry = [&](std::size_t i) {
        return WebCopyEntry{keptOriginalName(pictures[i].fileName), pictures[i].fileName, facts[i].size,
                            facts[i].mtimeNs, std::string(KeptOriginalSettings)};
    };
    const auto keepOriginal = [&](std::size_t i) {
        WebCopyPlan &plan = result.plans[i];
        plan = WebCopyPlan{{}, {}, {}, plan.thumbShownHeight};
        kept[i] = keptEntry(i);
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!result.plans[i].any())
            continue;
        // Found before to keep its original, and unchanged since: not read again.
        if (const auto entry = listed.find(keptOriginalName(pictures[i].fileName));
            entry != listed.end() && entry->second == keptEntry(i)) {
            keepOriginal(i);
            continue;
        }
        Job job{i, {}, facts[i]};
        std::size_t want = firstWanted[i];
        for (const WebCopyKind kind : LargestFirst) {
            if (result.plans[i].size(kind).width <= 0)
                continue;
            const WebCopyEntry &copy = wanted[want++];
            const auto entry = listed.find(copy.copy);
            if (entry == listed.end() || entry->second != copy || !isPresent(copy.copy))
                job.kinds.push_back(kind);
        }
        if (!job.kinds.empty())
            jobs.push_back(std::move(job));
    }

    if (!jobs.empty() && ::mkdir(webFolder.c_str(), 0777) != 0 && errno != EEXIST)
        throw Error(std::string("Cannot create file ") + WebFolderName);

    std::vector<std::optional<JobResult>> made(jobs.size());
    std::mutex writing;
    std::exception_ptr failure;
    try {
        result.end = forEachIndex<CopyWorker>(jobs.size(), [&](CopyWorker &w, std::size_t j) {
            const Job &job = jobs[j];
            made[j].emplace();
            // A failure names its picture, as a measuring failure does.
            measuringPicture(pictures[job.picture].fileName, [&] {
                makeCopies(w, folder, pictures[job.picture], result.plans[job.picture], job, writing, *made[j]);
            });
        }, request.progress, request.threads != 0 ? request.threads : machineCores(), request.stop);
    } catch (...) {
        failure = std::current_exception();
    }

    // The list: the copies made now, the current ones kept, and the out-of-date ones of
    // pictures not reached (made again next time); the copies no picture needs are removed.
    std::map<std::string, WebCopyEntry> now;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!made[j])
            continue;
        ++result.picturesCopied;
        if (made[j]->keptOriginal)
            keepOriginal(jobs[j].picture);
        for (WebCopyEntry &e : made[j]->made)
            now.insert_or_assign(e.copy, std::move(e));
    }
    std::vector<WebCopyEntry> entries;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (kept[i]) {
            entries.push_back(*kept[i]);
            listed.erase(kept[i]->copy);
            continue;
        }
        for (const WebCopyKind kind : LargestFirst) {
            if (result.plans[i].size(kind).width <= 0)
                continue;
            const std::string copy = webCopyName(pictures[i].fileName, kind);
            if (auto it = now.find(copy); it != now.end())
                entries.push_back(it->second);
            else if (auto old = listed.find(copy); old != listed.end())
                entries.push_back(old->second);
            else
                continue;
            listed.erase(copy);
        }
    }
    for (const auto &[copy, entry] : listed)
        if (isWebCopyName(copy))
            ::unlink((webFolder + "/" + copy).c_str());

    const std::string index = formatWebIndex(entries);
    if ((hadIndex || !entries.empty()) && index != oldIndex) {
        if (replaceFile(indexPath, index, ReplaceOptions{.sync = false}) != 0 && !failure)
            failure = std::make_exception_ptr(
                Error(std::string("Cannot create file ") + WebFolderName + "/" + WebIndexName));
    }
    if (failure)
        std::rethrow_exception(failure);
    return result;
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
        pictures.push_back({list[k].FileName, pictureKindOf(list[k].FileName), s.main.PictureSizes[k]});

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
