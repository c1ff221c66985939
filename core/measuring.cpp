/*
 * Measures pictures on a pool of workers and sorts them by the time they were taken.
 * measurePictures resolves the listed names, has each job write results at its own index, and
 * records a single size in the state once the pool has finished or failed. orderPicList then
 * applies the order from those times to the list and its parallel vectors, so it needs the times
 * of the same, still unsorted list. namesInTakenOrder does both steps for bare names, without the
 * state, and gives unmeasurable files a substitute time instead of failing.
 */
#include "core/measuring.h"

#include "core/Common.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>


namespace pictavo {

namespace {

PictureSize recorded(PictureSize size)
{
    // One bad side clears both, so 640 x 0 becomes 0 x 0, the same rule recordMeasurement applies
    // to the state.
    return size.width > 0 && size.height > 0 ? size : PictureSize{};
}

// The size of one entry of the list: with videos (the option Videos) a video's as it is
// shown, else the picture loader's.
PictureSize measureEntry(PictureMeasurer &measurer, const std::string &name, const std::string &path, bool allKinds,
                         bool videos, bool listedPlain, TakenTime *taken, std::optional<TakenTime> *exifTaken)
{
    // A video never writes exifTaken, so its entry stays the nullopt it was given beforehand.
    if (const VideoKindRow *video = videos ? videoKindRowOf(name) : nullptr)
        return measurer.measureVideo(*video, name, path, listedPlain, taken).shown();
    return measurer.measure(name, path, nullptr, listedPlain, allKinds, nullptr, taken, exifTaken);
}

} // namespace

std::vector<PictureSize> measurePictures(State &s, const std::string &folder, const MeasuringOptions &options,
                                         const PoolProgress &progress, std::vector<TakenTime> *taken,
                                         std::vector<std::optional<TakenTime>> *exifTaken)
{
    const std::vector<TPicRec> &list = s.common.PicList;
    std::vector<std::string_view> listed;
    listed.reserve(list.size());
    for (const TPicRec &pic : list)
        listed.push_back(pic.FileName);
    // The index is built from views into the FileName strings of PicList, so the list must not
    // change while jobs run.
    const NameIndex names(std::move(listed));
    std::vector<PictureSize> sizes(list.size());
    // Sized before the pool starts: jobs write only element k, so they need no lock, but a resize
    // during the run would break that.
    if (taken)
        taken->assign(list.size(), TakenTime{});
    if (exifTaken)
        exifTaken->assign(list.size(), std::nullopt);
    // Each file is opened by its name from the folder's descriptor, or where the folder
    // cannot be opened so, by its path, which then fails as it would have.
    FileDescriptor opened;
    const bool byName = openFolderForLookups(folder, opened) == 0;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> firstFailure{none};
    const auto job = [&](PictureMeasurer &measurer, std::size_t k) {
        try {
            const std::string lowered = lowerAscii(list[k].FileName);
            const std::string onDisk = names.resolve(lowered);
            // Folder and path must match: a bare name goes with the descriptor, a joined path with
            // AT_FDCWD.
            measurer.openIn(byName ? opened.get() : AT_FDCWD);
            // The error names the picture as listed, for the front ends to show with it.
            sizes[k] = recorded(measuringPicture(list[k].FileName, [&] {
                return measureEntry(measurer, lowered, byName ? onDisk : joinPath(folder, onDisk),
                                    s.main.Page.AllKinds, s.main.Page.Videos, options.listedPlain,
                                    taken ? &(*taken)[k] : nullptr, exifTaken ? &(*exifTaken)[k] : nullptr);
            }));
        } catch (...) {
            std::size_t seen = firstFailure.load();
            // Keeps the lowest failing index. After failures at 7 and then 3, one at 5 finds seen
            // = 3 and changes nothing; a lost exchange reloads seen and tests again.
            while (k < seen && !firstFailure.compare_exchange_weak(seen, k)) {
            }
            throw;
        }
    };
    try {
        forEachIndex<PictureMeasurer>(list.size(), job, progress, options.threads);
    } catch (...) {
        // Every picture before the failing one has been measured.
        if (const std::size_t failed = firstFailure.load(); failed != none && failed > 0)
            recordMeasurement(s, sizes[failed - 1]);
        throw;
    }
    // An empty list leaves the earlier measurement in s.
    if (!sizes.empty())
        recordMeasurement(s, sizes.back());
    return sizes;
}

namespace {

// Each element moved to its place in order: out[i] = items[order[i]].
template <typename T>
void permute(std::vector<T> &items, const std::vector<std::size_t> &order)
{
    // order must hold each index exactly once, since a repeated one would read an element already
    // moved from.
    std::vector<T> out;
    out.reserve(order.size());
    for (const std::size_t k : order)
        out.push_back(std::move(items[k]));
    items = std::move(out);
}

} // namespace

void orderPicList(State &s, std::vector<PictureSize> &sizes, const std::vector<TakenTime> &taken,
                  std::vector<std::optional<TakenTime>> *exifTaken)
{
    // taken itself is not reordered, so afterwards its indices no longer match PicList.
    const std::vector<std::size_t> order = takenOrder(taken);
    permute(s.common.PicList, order);
    permute(sizes, order);
    if (exifTaken)
        permute(*exifTaken, order);
}

std::vector<std::string> namesInTakenOrder(const std::string &folder, std::vector<std::string> names, bool allKinds,
                                           bool videos, const MeasuringOptions &options)
{
    std::vector<TakenTime> taken(names.size());
    const auto job = [&](PictureMeasurer &measurer, std::size_t k) {
        const std::string path = joinPath(folder, names[k]);
        try {
            measureEntry(measurer, names[k], path, allKinds, videos, options.listedPlain, &taken[k], nullptr);
        } catch (const Error &) {
            FileInfo info;
            // The offset flag is set so that this entry alone does not make takenOrder give up
            // comparing in UTC.
            taken[k] = fileInfo(path, info) == 0 ? fileTakenTime(info) : TakenTime{0, 0, true, 0};
        }
    };
    forEachIndex<PictureMeasurer>(names.size(), job, {}, options.threads);
    permute(names, takenOrder(taken));
    return names;
}

} // namespace pictavo
