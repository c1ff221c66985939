#pragma once

// The decoders of the kinds of the option AllKinds, for the decoding of every picture kind
// (imaging/decode.h): each upright (by its EXIF orientation, or for HEIF files by its
// transforms), at its own size (a HEIF photo of 8-bit colours without alpha also at a half
// or a quarter), with its alpha where it has one, and with the colours its file describes.
// Each library stays in its kind's own file: pngdecode.cpp (libpng), gifdecode.cpp
// (giflib), webpdecode.cpp (libwebp and its demux), heifdecode.cpp (libheif, for AVIF and
// HEIC, and libde265 for HEIC's HEVC pictures on several threads). An animation gives its
// first frame, and an AVIF sequence its still, both marked animated. libheif is loaded, and its HEVC decoder registered, only by an explicit call
// of prepareHeifDecoding, once, by a run that will decode HEIF pictures.
// At the end, the decoders of icons (icondecode.cpp, through the bitmap and PNG decoders)
// and of metafiles (metafiledecode.cpp), which are not drawn.

#include "imaging/decode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pictavo {

class PngDecoder final : public KindDecoder {
public:
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;

private:
    std::vector<std::uint8_t> stored;
};

class GifDecoder final : public KindDecoder {
public:
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;
};

class WebpDecoder final : public KindDecoder {
public:
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;

private:
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> stored;
};

// Whether pictures of the kind are decoded through libheif (AVIF and HEIC).
inline bool decodedByLibheif(PictureKind kind)
{
    return kind == PictureKind::Avif || kind == PictureKind::Heic;
}

// Loads libheif and registers the HEVC decoder on several threads with it, for the whole
// program: called by a run that will decode HEIF pictures, before its first such decode
// (libheif and its codecs take milliseconds to load, which a run without HEIF pictures does
// not spend). Once for the program whatever the number of calls, from any thread; later
// calls wait for the first to end. Returns whether libheif is there.
bool prepareHeifDecoding();

// A system without libheif decodes no HEIF picture (Unsupported). A decode in a program that
// has not called prepareHeifDecoding throws Error: the call was forgotten. The pixel limit
// and the memory told are those of what libheif will decode, read from the file's boxes
// before it decodes anything: a grid's or an overlay's canvas and each of its tiles.
class HeifDecoder final : public KindDecoder {
public:
    HeifDecoder();
    ~HeifDecoder() override;
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;
};

// How a decode ended whose library stopped: ReadFailed with the read's errno when a read
// failed (0 for none), else Damaged.
inline DecodeResult readFailedOrDamaged(int readErrno)
{
    return readErrno != 0 ? DecodeResult{DecodeOutcome::ReadFailed, readErrno} : DecodeResult{DecodeOutcome::Damaged};
}

// The orientation of an EXIF block held in memory, with or without "Exif\0\0" before its
// TIFF block; 1 when it records none.
int exifOrientationOf(std::span<const std::uint8_t> block);

// ---- icons and metafiles ----

// Icon files: always the standard icon size, RGBA (see icondecode.cpp for which image is
// shown and how); a file that does not begin with an icon directory is Unsupported. Its
// PNG images keep their colour description, for the conversion to sRGB.
class IconDecoder final : public KindDecoder {
public:
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;

private:
    PngDecoder png;
    std::vector<std::uint8_t> image;   // the bytes of the image being read
    std::vector<std::uint8_t> file;    // a bitmap image made a bitmap file
};

// Metafiles are not drawn: NotDrawn, with the size their header gives in fullSize.
class MetafileDecoder final : public KindDecoder {
public:
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;
};

} // namespace pictavo
