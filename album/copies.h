#pragma once

// Making the web-sized copies (album/copyplan.h has which and at what size): the copies
// that are missing or out of date are made on a pool of threads, the ones no picture needs
// any more are removed, and the list in the web folder is brought up to date.

#include "album/copyplan.h"
#include "platform/pool.h"

#include <cstddef>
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
};

struct WebCopiesRequest {
    unsigned threads = 0;                 // 0: one a core
    PoolProgress progress;                // on the calling thread, per picture copied
    std::stop_token stop;
};

struct WebCopiesResult {
    std::vector<WebCopyPlan> plans;       // per picture, the copies the page may use
    PoolEnd end = PoolEnd::Finished;
    std::size_t picturesCopied = 0;       // pictures whose pixels were read
};

// Brings folder/web up to date for pictures: makes the copies that are missing or out of
// date, on a pool of threads, removes the listed copies no picture needs any more, and
// writes the list when it changed. Copies made are kept and listed also when the request is
// stopped or a picture fails (the failure of the first such picture in list order is then
// thrown, as Error with the picture's error text). Each copy is written whole or not at all.
WebCopiesResult makeWebCopies(const std::string &folder, const std::vector<WebPicture> &pictures,
                              const WebCopiesRequest &request);

} // namespace pictavo
