#pragma once

// The description editor's preview of a picture file, of every kind alike: decoded as the
// web copies are (upright, in sRGB from its colour description), at a scale no smaller than
// the editor shows it, as an image for the window; a metafile, which is not drawn, and a
// video, as a stand-in of its size. A video's poster frame, decoded by ffmpeg on a thread
// of its own.

#include "imaging/probes/probes.h"
#include "platform/Error.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace pictavo {

// A loading failure that leaves the picture area empty (the file was read, but does not
// hold a picture that can be drawn): an unknown extension, a header its kind's probe
// refuses, a decode that gives no pixels (a JPEG error, a bitmap layout that is not
// decoded, a damaged picture). Any other Error (the file cannot be opened or read) is not
// one.
class InvalidPicture : public Error {
public:
    using Error::Error;
};

struct Preview {
    // The picture as drawn, upright. Its size may be smaller than the picture's own (a JPEG
    // or HEIF picture decoded at a reduced scale, a metafile's stand-in): it is then drawn
    // stretched.
    QImage image;
    // The picture's own width and height, upright: what the editor's fitting rule is given.
    PictureSize size;
    // A video's length from its header; 0 for a picture, and when the header gives none.
    std::int64_t videoMs = 0;
};

enum class PreviewScale {
    Fitted, // at a reduced scale still at least the editor's shown size, where the kind has one
    Full,   // every picture at its own size
};

// Loads the picture file name (relative to the current directory, found without regard to
// the case of A to Z); allKinds as for the measuring. With videos (the option Videos), a
// video is not decoded: a plain stand-in of its shown size gives its name, its size and
// its length from its header. Throws InvalidPicture, or Error("Cannot open file " + name).
Preview loadPreview(const std::string &name, PreviewScale scale = PreviewScale::Fitted, bool allKinds = false,
                    bool videos = false);

// A video's length as a clock shows it, to the nearest second: "0:07", "12:30", "1:02:03".
std::string videoLengthText(std::int64_t milliseconds);

// A video's poster in the editor: one frame of the clip (at a second, or a tenth of a
// shorter clip), upright and in sRGB, as the web copies' poster is, at the editor's shown
// size; and the clip's length as ffprobe reads it.
struct VideoPoster {
    QImage image;
    PictureSize size;   // the clip's own, upright
    std::int64_t lengthMs = 0; // 0 when unknown
};

// The poster of the clip open as clip (ffprobe and ffmpeg read it as their descriptor 3).
// None when either program is not installed, fails, runs past its time limit or is stopped
// by stop.
std::optional<VideoPoster> loadVideoPoster(int clip, std::stop_token stop = {});

// Makes one video's poster at a time, on a thread of its own. A new start, stop and the
// destructor stop the poster being made (its program is killed at once) and wait for it.
class PosterMaker {
public:
    using Done = std::function<void(std::optional<VideoPoster>)>;
    PosterMaker() = default;
    PosterMaker(const PosterMaker &) = delete;
    PosterMaker &operator=(const PosterMaker &) = delete;
    ~PosterMaker();

    // Opens the video file name (found without regard to the case of A to Z) here, then
    // makes its poster on the thread and hands the outcome to done there, unless stopped
    // first. Returns false, starting nothing, when the file cannot be opened.
    bool start(const std::string &name, Done done);
    void stop();

private:
    std::jthread thread;
};

} // namespace pictavo
