#include "core/measuring.h"

#include "core/Common.h"
#include "platform/Error.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

namespace pictavo {

namespace {

// The file a picture's lower-cased name is found as, without regard to case, among the names
// of the list: the name itself when listed, else the first listed name in byte order that
// equals it once A to Z are folded. A list in the listing order keeps the names that fold
// alike side by side, in byte order, so the answer lies beside the picture's own entry; a
// list in any other order is looked up in an index of its names.
class ListedNames {
public:
    explicit ListedNames(const std::vector<TPicRec> &list)
        : list(list), inListingOrder(std::is_sorted(list.begin(), list.end(), [](const TPicRec &a, const TPicRec &b) {
              return listingLess(a.FileName, b.FileName);
          }))
    {
        if (!inListingOrder) {
            std::vector<std::string> names;
            names.reserve(list.size());
            for (const TPicRec &pic : list)
                names.push_back(pic.FileName);
            index.emplace(names);
        }
    }

    std::string resolve(std::size_t k, const std::string &lowered) const
    {
        if (index)
            return index->resolve(lowered);
        std::size_t first = k;
        while (first > 0 && equalsNoCase(list[first - 1].FileName, lowered))
            --first;
        for (std::size_t i = first; i < list.size() && equalsNoCase(list[i].FileName, lowered); ++i)
            if (list[i].FileName == lowered)
                return lowered;
        return list[first].FileName;
    }

private:
    const std::vector<TPicRec> &list;
    bool inListingOrder;
    std::optional<NameIndex> index;
};

PictureSize recorded(PictureSize size)
{
    return size.width > 0 && size.height > 0 ? size : PictureSize{};
}

} // namespace

std::vector<PictureSize> measurePictures(State &s, const std::string &folder, const MeasuringOptions &options,
                                         const PoolProgress &progress)
{
    const std::vector<TPicRec> &list = s.common.PicList;
    const ListedNames names(list);
    std::vector<PictureSize> sizes(list.size());
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> firstFailure{none};
    const auto job = [&](PictureMeasurer &measurer, std::size_t k) {
        try {
            const std::string lowered = lowerAscii(list[k].FileName);
            // The error names the picture as listed, for the front ends to show with it.
            sizes[k] = recorded(measuringPicture(list[k].FileName, [&] {
                return measurer.measure(lowered, joinPath(folder, names.resolve(k, lowered)), nullptr,
                                        options.listedPlain);
            }));
        } catch (...) {
            std::size_t seen = firstFailure.load();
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
    if (!sizes.empty())
        recordMeasurement(s, sizes.back());
    return sizes;
}

} // namespace pictavo
