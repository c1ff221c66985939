#pragma once

// A picture file decoded for showing, in one call for every kind: found by its name, of
// the kind its extension gives, measured by its kind's probe (whose texts tell why a file
// is not a picture), then decoded by the decoding of every kind (imaging/decode.h) from the
// open file as the decoder reads it, upright, in sRGB, and no smaller than the size a
// fitting rule gives for it.

#include "imaging/decode.h"

#include <functional>
#include <string>

namespace pictavo {

// The size a picture of this upright size is wanted at; the decode is at least that
// large where its kind decodes at a reduced scale.
using DecodeFit = std::function<PictureSize(PictureSize upright)>;

struct DecodedFile {
    enum class Outcome {
        Decoded,   // picture holds the pixels; an empty file is a picture of 0 x 0, without any
        NotDrawn,  // a kind whose pictures are not drawn: no pixels, picture.fullSize its size
        Invalid,   // the file holds no picture that can be shown: invalidText says why
    };
    Outcome outcome = Outcome::Decoded;
    // Upright, in sRGB; fullSize is the picture's own size, upright.
    DecodedPicture picture;
    // The kind's text: the unknown extension's, the probe's, or decodeFailureText's.
    std::string invalidText;
};

// The picture file name (relative to the current directory, found without regard to the
// case of A to Z); allKinds as for the listing. fit empty: at the picture's own size. Throws
// Error("Cannot open file " + name) when the file cannot be opened or read.
DecodedFile decodePictureFile(const std::string &name, const DecodeFit &fit, bool allKinds = false);

} // namespace pictavo
