#pragma once

// Measuring every picture of the list for the album: the pictures are shared out over a pool
// of worker threads, each with its own measurer, and their sizes (and, where asked, the times
// they were taken) come back in list order, so what is made of them never depends on the
// number of threads; and the list put in the order taken.

#include "core/State.h"
#include "imaging/probes/probes.h"
#include "platform/pool.h"

#include <optional>
#include <string>
#include <vector>

namespace pictavo {

struct MeasuringOptions {
    // At most this many threads; 0 is the default (the machine's cores, at most 8).
    unsigned threads = 0;
    // The names come from a listing of the folder made by this request, which kept only
    // plain files: each file is then opened without a second look at its kind.
    bool listedPlain = false;
};

// The size of every picture of PicList, found in folder under its lower-cased name without
// regard to case, as recordMeasurement records it (0 x 0 when a side is not positive), and
// with the option Videos a video's as it is shown, from its header; the
// last one is recorded in s, as measuring the pictures one after another leaves it.
// progress(done, total) runs on the calling thread. A picture that cannot be measured ends
// the request with the error of the first such picture in list order, the one a measuring
// in list order stops at; s then holds the measurement of the picture before it.
// taken, when given, gets each picture's time taken (PictureMeasurer::measure), by list index;
// exifTaken, when given, each picture's EXIF time alone.
std::vector<PictureSize> measurePictures(State &s, const std::string &folder, const MeasuringOptions &options,
                                         const PoolProgress &progress = {}, std::vector<TakenTime> *taken = nullptr,
                                         std::vector<std::optional<TakenTime>> *exifTaken = nullptr);

// Puts PicList, and sizes (by list index) with it, in the order the pictures were taken
// (takenOrder of taken, by list index); exifTaken, when given, with them.
void orderPicList(State &s, std::vector<PictureSize> &sizes, const std::vector<TakenTime> &taken,
                  std::vector<std::optional<TakenTime>> *exifTaken = nullptr);

// The picture names of a listing of folder in the order they were taken, for a list shown
// before any album request: a picture that cannot be measured takes its file's modification
// time, and one that cannot be read at all comes first; with videos, a video its file's
// modification time.
std::vector<std::string> namesInTakenOrder(const std::string &folder, std::vector<std::string> names, bool allKinds,
                                           bool videos, const MeasuringOptions &options = {});

} // namespace pictavo
