#pragma once

// One probe per picture format: header bytes (or a ProbeSource over the file) in, width,
// height and orientation out. Each throws Error with the picture loader's text when the
// bytes do not hold a picture of its kind.

#include "imaging/picturebytes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pictavo {

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

inline constexpr std::int32_t StandardIconSize = 32;
inline constexpr std::int32_t ScreenPixelsPerInch = 96;

// What the header of a kind that records its orientation says: the picture as stored, and
// how it is turned to be shown, as an EXIF Orientation (1 upright, 6 a quarter turn
// clockwise, ... 5 to 8 with the sides swapped).
struct ProbedPicture {
    PictureSize stored;
    int orientation = 1;
    PictureSize upright() const
    {
        return orientation >= 5 && orientation <= 8 ? PictureSize{stored.height, stored.width} : stored;
    }
    friend bool operator==(const ProbedPicture &, const ProbedPicture &) = default;
};

// A file already in memory, as the probes' callers give it: the memory kind of the one
// picture-bytes adapter.
using MemorySource = PictureBytes;

// A bitmap file's header and colour table; fileSize is the whole file's length, so a
// colour table that the file does not hold is found without reading it.
PictureSize probeBmp(Bytes header, std::uint64_t fileSize);
PictureSize probeIco(Bytes header);
// Enhanced or placeable Windows metafile, decided by the content.
PictureSize probeMetafile(Bytes header);

// The kinds of the option AllKinds. Each throws Error("PNG image is not valid", ...) for a
// file that is not of its kind or whose header is damaged or cut short.
ProbedPicture probePng(ProbeSource &source);
ProbedPicture probeGif(ProbeSource &source);
ProbedPicture probeWebp(ProbeSource &source);
// AVIF, HEIC and HEIF files: one container; invalidText is the error's text ("AVIF image is
// not valid").
ProbedPicture probeHeif(ProbeSource &source, std::string_view invalidText);

// What a HEIF reader decodes for the primary item: its canvas before its transforms (a
// grid's or an overlay's output size from the item's data, else its ispe), the same
// shown (cropped and turned, as probeHeif's upright size), and the pixels of the coded
// images it decodes for it (each tile of a grid or an overlay, as often as it is placed;
// else the item's own). sequence: the file holds an image sequence (brand "avis", or a
// movie box), of which the item is a still.
struct HeifDecoding {
    PictureSize canvas;
    PictureSize shown;
    std::int64_t codedPixels = 0;
    bool derived = false;   // a grid or an overlay
    bool sequence = false;
};
HeifDecoding probeHeifDecoding(ProbeSource &source, std::string_view invalidText);

} // namespace pictavo
