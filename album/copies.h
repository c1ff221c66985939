#pragma once

// Making the web-sized copies (album/copyplan.h has which and at what size): the copies
// that are missing or out of date are made on a pool of threads, the ones no picture needs
// any more are removed, and the list in the web folder is brought up to date.

#include "album/copyplan.h"
#include "core/livephotos.h"
#include "platform/files.h"
#include "platform/pool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace pictavo {

// What the page shows of one picture in this mode.
struct WebPicture {
    std::string fileName;                 // as listed
    std::optional<PictureKind> kind;
    PictureSize upright;                  // as measured
    bool video = false;                   // a clip: its copies are a poster and a playable copy
    bool liveClip = false;                // a moving photo's clip: its playable copy alone
};

// The moving photos of an album whose entries are list, in folder: each picture of list
// joined with the clip beside it (core/livephotos.h).
std::vector<LivePhoto> albumLivePhotos(const std::string &folder, const std::vector<TPicRec> &list);

struct WebCopiesRequest {
    unsigned threads = 0;                 // 0: one a core
    PoolProgress progress = {};           // on the calling thread, per picture copied
    std::stop_token stop = {};
    // The memory the decodes and copies of the run may take together: a worker waits for
    // room before a decode. 0: defaultMemoryBudget() less what the rest of the program holds.
    std::int64_t memoryBudget = 0;
    // On the calling thread, once the pictures to copy are known (before the first starts):
    // their number.
    std::function<void(std::size_t total)> starting = {};
};

struct WebCopiesResult {
    std::vector<WebCopyPlan> plans;       // per picture, the copies the page may use
    PoolEnd end = PoolEnd::Finished;
    std::size_t picturesCopied = 0;       // pictures whose pixels were read
    std::int64_t peakMemory = 0;          // the most of the memory budget held at once
    bool heifLibraryMissing = false;      // a picture kept its original for want of libheif
    // By picture: its size as decoded where its header gives another, which its copies
    // and the page follow; none for the others.
    std::vector<std::optional<PictureSize>> decodedSizes = {};
    bool ffmpegMissing = false;           // a video kept its original for want of ffmpeg
};

// The web folder of a picture folder, opened without following a link: every file in it is
// read, written and removed below this descriptor, so that nothing outside the picture
// folder is ever touched, whatever the folder holds.
class WebFolder {
public:
    // Opens folder/web; a missing one is made when create is set, else left closed. Throws
    // Error when it cannot be used: "Cannot use web: it is a symbolic link", "Cannot use
    // web: it is not a folder", or the system's reason.
    WebFolder(const std::string &folder, bool create);
    WebFolder(const WebFolder &) = delete;
    WebFolder &operator=(const WebFolder &) = delete;
    bool isOpen() const { return descriptor.get() >= 0; }
    int fd() const { return descriptor.get(); }
    // The longest name a file in it may have (that of the picture folder while there is no
    // web folder).
    std::size_t nameMax() const { return longestName; }

private:
    FileDescriptor descriptor;
    std::size_t longestName = 255;
};

// What the list in the web folder says of each picture that still holds (the picture's
// file unchanged since): why it keeps its original, or that its copies were made with its
// colours as stored, its colour profile being broken. A picture whose copy names cannot fit
// keeps its original whatever the list says. And the format of its copies: PNG or WebP
// where the list has such copies of it (the copies' maker found transparency), else JPEG;
// and the size they follow where its header and its data disagree on it.
struct WebCopyNote {
    std::optional<KeptOriginal> kept;
    bool brokenProfile = false;
    WebCopyFormat format = WebCopyFormat::Jpeg;
    // The size it has as decoded, where its header gives another: its copies follow it.
    std::optional<PictureSize> decodedSize = {};
    friend bool operator==(const WebCopyNote &, const WebCopyNote &) = default;
};
std::vector<WebCopyNote> webCopyNotes(const WebFolder &web, const std::string &folder,
                                      const std::vector<WebPicture> &pictures);

// Brings folder/web up to date for pictures: removes what killed runs left there, makes the
// copies that are missing or out of date, on a pool of threads within a memory budget,
// removes the listed copies no picture needs any more, and writes the list when it changed.
// A picture too large to decode, damaged, of a bitmap layout that is not decoded, or whose
// copy names would be too long keeps its original, and the list says why. Copies made are
// kept and listed also when the request is stopped or a picture fails (the failure of the
// first such picture in list order is then thrown, as Error with the picture's error
// text). Each copy is written whole or not at all. A web folder that is a link or not a
// folder ends the request before anything is read or written.
WebCopiesResult makeWebCopies(const std::string &folder, const std::vector<WebPicture> &pictures,
                              const WebCopiesRequest &request);

} // namespace pictavo
