#pragma once

// A phone's moving photo as its export leaves it: the photo and a short clip beside it under
// the same name ("IMG_0412.HEIC" and "IMG_0412.MOV"). With the option Videos the clip is
// not listed on its own: the photo stands for both, and a new name of the photo is the
// clip's too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pictavo {

struct LivePhoto {
    std::string photo;
    std::string clip;
    friend bool operator==(const LivePhoto &, const LivePhoto &) = default;
};

// The longest clip, by its header, that is a moving photo's.
inline constexpr std::int64_t LiveClipMaxMs = 4000;

// The moving photos among names (a listing of folder): each video of at most LiveClipMaxMs
// by its header whose name less its extension is, without regard to case, that of a picture
// among names (the first such in their order). Only such videos are read; one whose header
// cannot be read, or gives no length, is no clip of a photo.
std::vector<LivePhoto> findLivePhotos(const std::string &folder, const std::vector<std::string> &names);
// names in their order without the clips of photos.
std::vector<std::string> withoutLiveClips(std::vector<std::string> names, const std::vector<LivePhoto> &photos);
// The entries of the album among names, a listing of folder: with videos (the option Videos)
// without the clips of moving photos, else all of them.
std::vector<std::string> albumEntries(const std::string &folder, std::vector<std::string> names, bool videos);
// The clip of the picture photo of folder, when it has one (as findLivePhotos finds it).
std::optional<std::string> liveClipOf(const std::string &folder, const std::string &photo);
// The clip's name for a photo given the name newPhoto: newPhoto's name less its extension,
// with the clip's own extension ("Birthday.HEIC", "IMG_0412.MOV": "Birthday.MOV").
std::string liveClipName(const std::string &newPhoto, const std::string &clip);

} // namespace pictavo
