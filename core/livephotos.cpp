// Moving photos: the clips found beside their photos by name and by their headers' length,
// and the names they are left out of the listing under.

#include "core/livephotos.h"

#include "core/Common.h"
#include "imaging/kinds.h"
#include "platform/Error.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pictavo {

namespace {

// The name less its extension, A to Z folded, as names are matched.
std::string stemKey(const std::string &name)
{
    // The extension comes without its dot, so one more character is cut: "IMG_0412.MOV" is 12
    // long, 12 - 3 - 1 = 8, which leaves "IMG_0412".
    const std::string_view extension = pictureExtensionOf(name);
    return upperAscii(name.substr(0, extension.empty() ? name.size() : name.size() - extension.size() - 1));
}

bool shortClip(PictureMeasurer &measurer, const VideoKindRow &kind, const std::string &name,
               const std::string &folder)
{
    try {
        // The name comes from a folder listing, hence listedPlain as true. A length of 0 means the
        // header gives none; 4000 ms still passes, 4001 does not.
        const std::int64_t length = measurer.measureVideo(kind, name, joinPath(folder, name), true).durationMs;
        return length > 0 && length <= LiveClipMaxMs;
    } catch (const Error &) {
        // A video that cannot be read stays listed on its own instead of ending the whole listing.
        return false;
    }
}

} // namespace

std::vector<LivePhoto> findLivePhotos(const std::string &folder, const std::vector<std::string> &names)
{
    // The pointers refer to the strings of names, which must stay unchanged while the map is in
    // use.
    std::unordered_map<std::string, const std::string *> photos;
    // emplace keeps the first entry of a key, so of "A.HEIC" and "A.JPG" the one listed first gets
    // the clip.
    for (const std::string &name : names)
        if (pictureKindRowOf(name, true))
            photos.emplace(stemKey(name), &name);
    std::vector<LivePhoto> found;
    if (photos.empty())
        return found;
    PictureMeasurer measurer;
    for (const std::string &name : names) {
        const VideoKindRow *kind = videoKindRowOf(name);
        if (!kind)
            continue;
        // The name is matched before the header is read, so a video without a photo of its name
        // costs no file access.
        const auto photo = photos.find(stemKey(name));
        if (photo != photos.end() && shortClip(measurer, *kind, name, folder))
            found.push_back({*photo->second, name});
    }
    return found;
}

std::vector<std::string> withoutLiveClips(std::vector<std::string> names, const std::vector<LivePhoto> &photos)
{
    if (photos.empty())
        return names;
    // Views into the strings of photos. Clip names were copied from the listing, so an exact
    // comparison finds them.
    std::unordered_set<std::string_view> clips;
    for (const LivePhoto &photo : photos)
        clips.insert(photo.clip);
    std::erase_if(names, [&](const std::string &name) { return clips.contains(name); });
    return names;
}

std::vector<std::string> albumEntries(const std::string &folder, std::vector<std::string> names, bool videos)
{
    if (!videos)
        return names;
    // The search must come before names is moved from.
    const std::vector<LivePhoto> photos = findLivePhotos(folder, names);
    return withoutLiveClips(std::move(names), photos);
}

std::optional<std::string> liveClipOf(const std::string &folder, const std::string &photo)
{
    std::vector<std::string> names = listFolder(folder, videoMask());
    // The photo joins the listed videos so that findLivePhotos has a picture to match them with.
    names.push_back(photo);
    for (LivePhoto &found : findLivePhotos(folder, names))
        if (found.photo == photo)
            return std::move(found.clip);
    return std::nullopt;
}

std::string liveClipName(const std::string &newPhoto, const std::string &clip)
{
    const std::string_view photoExtension = pictureExtensionOf(newPhoto);
    const std::string stem =
        photoExtension.empty() ? newPhoto : newPhoto.substr(0, newPhoto.size() - photoExtension.size() - 1);
    return stem + "." + std::string(pictureExtensionOf(clip));
}

} // namespace pictavo
