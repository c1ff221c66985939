#pragma once

// The description editor's preview of a picture file, of every kind alike: decoded as the
// web copies are (upright, in sRGB from its colour description), at a scale no smaller than
// the editor shows it, as an image for the window; a metafile, which is not drawn, and a
// video, as a stand-in of its size.

#include "imaging/probes/probes.h"
#include "platform/Error.h"

#include <QImage>

#include <cstdint>
#include <string>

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

} // namespace pictavo
