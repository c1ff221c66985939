#pragma once

// The one way a picture's pixels are read, for every kind: the picture upright, decoded at
// a scale no smaller than the caller needs, with its alpha, and in sRGB (converted from the
// colours its file describes, by the one colour conversion of imaging/colour.h). Each
// kind's decoder fills a DecodedPicture as the file stores it (its pixels and its colour
// description) and PictureDecoder converts that to sRGB; each kind's library stays in that
// kind's own file of imaging/. The decoders read the file's bytes through the one
// picture-bytes adapter (PictureInput, of imaging/picturebytes.h). Metafiles are the one kind
// not drawn: their decode says so.

#include "imaging/kinds.h"
#include "imaging/probes/probes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

// Pictures larger than this many pixels, at the scale they would be decoded at, are not
// decoded: one limit for every kind.
inline constexpr std::int64_t MaxDecodedPixels = 100'000'000;
// The memory one decode may take for its own buffers besides the pixels it returns (a
// progressive JPEG's coefficients): that of a picture at the pixel limit, 4 bytes a pixel.
inline constexpr std::int64_t MaxDecodeBufferBytes = 4 * MaxDecodedPixels;
// A JPEG with more scans than this is damaged (a real progressive photo has about ten).
inline constexpr int MaxJpegScans = 500;

// How the pixels lie: rows top to bottom, each width * channels(layout) bytes, no padding.
enum class PixelLayout {
    Grey,   // 1 byte a pixel
    Rgb,    // R, G, B
    Rgba,   // R, G, B and the alpha, not premultiplied (0 transparent, 255 opaque)
    // C, M, Y, K stored inverted (255 is no ink), as JPEG files of CMYK and YCCK pictures
    // hold them. Only between a kind's decoder and the colour conversion: a decode's result
    // is never CMYK.
    InvertedCmyk,
};

inline int channelsOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey: return 1;
    case PixelLayout::Rgb: return 3;
    case PixelLayout::Rgba:
    case PixelLayout::InvertedCmyk: return 4;
    }
    return 0;
}

// The xy chromaticities of a picture's primaries and white point.
struct Chromaticities {
    double redX = 0, redY = 0;
    double greenX = 0, greenY = 0;
    double blueX = 0, blueY = 0;
    double whiteX = 0, whiteY = 0;
    friend bool operator==(const Chromaticities &, const Chromaticities &) = default;
};

// How stored values map to light, for the kinds that describe their colours by numbers
// instead of an ICC profile.
enum class TransferCurve {
    Unknown,  // not described: no conversion
    Srgb,     // the sRGB curve
    Gamma,    // light = stored ^ gamma (ColourDescription::gamma, e.g. 2.2; 1 is linear)
    Bt709,    // the curve of BT.709, BT.601 and BT.2020
};

// What the file says about its colours. An ICC profile, when there is one, is used before
// anything else; a picture that describes nothing is taken as sRGB.
struct ColourDescription {
    std::vector<std::uint8_t> icc;      // the ICC profile's bytes, joined whole; empty if none
    bool declaredSrgb = false;          // the file says "sRGB" by name (no conversion)
    bool hasChromaticities = false;     // primaries and white point, with a transfer curve
    Chromaticities chromaticities;
    TransferCurve transfer = TransferCurve::Unknown;
    double gamma = 0;
    bool describesNothing() const
    {
        return icc.empty() && !declaredSrgb && !hasChromaticities && transfer == TransferCurve::Unknown;
    }
};

// A decoded picture. After PictureDecoder::decode its pixels are upright and in sRGB; the
// colour field still tells what the file described.
struct DecodedPicture {
    int width = 0;               // as decoded: the picture's own size or smaller (a scale)
    int height = 0;
    PixelLayout layout = PixelLayout::Rgb;
    std::vector<std::uint8_t> pixels;
    PictureSize fullSize;        // the picture's own size, upright
    ColourDescription colour;
    // The file holds an animation (more than one frame): the pixels are its first frame.
    bool animated = false;
    // A WebP file whose colours are stored lossily (a VP8 bitstream, not VP8L).
    bool lossyWebp = false;
    int channels() const { return channelsOf(layout); }
};

// How a decode ended.
enum class DecodeOutcome {
    Decoded,      // the pixels are there (perhaps incomplete: see DecodeResult::incomplete)
    TooLarge,     // its size at the decode scale, or the memory its decode needs, is above
                  // the limits: nothing was decoded
    Damaged,      // not a picture that can be decoded (bad headers or data, too many scans)
    Unsupported,  // a layout of the kind this program does not decode (a bitmap holding a JPEG)
    ReadFailed,   // the file could not be read: DecodeResult::code is the errno
    NotDrawn,     // a kind whose pictures are not drawn (metafiles): no pixels, and
                  // DecodedPicture::fullSize is the picture's size
};

struct DecodeResult {
    DecodeOutcome outcome = DecodeOutcome::Decoded;
    // The library's own code for Damaged, and for TooLarge when the library found it
    // (libjpeg's message code for JPEG files), the errno for ReadFailed; 0 otherwise.
    int code = 0;
    // For Damaged, what the library said was wrong, in its own words (libpng's message,
    // giflib's error text, libwebp's status, libheif's message); empty when it said nothing.
    std::string reason = {};
    // The picture came out, but part of its data was missing or damaged and is left blank.
    bool incomplete = false;
    // Of those, the file's bytes ran out before its end marker (a JPEG cut short): the rest
    // is grey, as browsers show it.
    bool endedEarly = false;
    // The file has a colour profile that cannot be used (damaged, or of a colour space
    // that does not fit the pixels): the pixels are given as stored, as if it had none.
    bool brokenProfile = false;
    // The rows went to DecodeRequest::rows as they were decoded: the decoded picture's
    // pixels are empty.
    bool streamed = false;
    bool decoded() const { return outcome == DecodeOutcome::Decoded; }
};

// The text of a decode that gave no pixels: "JPEG error #N" for a damaged JPEG file (the
// same text as ever), "Picture is damaged: " and the library's reason for any other kind
// ("Picture is damaged" when it gave none), "Picture is too large to decode", "Picture
// layout is not supported", the read error's text, "Picture is not drawn" (a metafile).
std::string decodeFailureText(PictureKind kind, const DecodeResult &result);

// The bytes of a picture file as the decoders read them: an open file, read as the decoder
// asks in bounded pieces, or a whole file already in memory (imaging/picturebytes.h).
using PictureInput = PictureBytes;

// Where a decode hands its rows as they are decoded (see DecodeRequest::rows), so that the
// picture's pixels are never all held at once.
class RowSink {
public:
    // Once, before the first row: the size and layout (Grey, Rgb or Rgba) as decoded.
    virtual void begin(int width, int height, PixelLayout layout) = 0;
    // The next row, top to bottom: width * channels bytes, which the sink may change.
    virtual void row(std::uint8_t *pixels) = 0;

protected:
    ~RowSink() = default;
};

struct DecodeRequest {
    // The upright size the decode must reach at least: a kind that decodes at a reduced
    // scale (JPEG; AVIF and HEIC of 8-bit colours without alpha, at a half or a quarter)
    // takes a scale that is at least this large (imaging/jpeg.h tells which for JPEG);
    // 0 x 0 for the picture's own size. The result is never larger than the picture's own.
    PictureSize atLeast{};
    std::int64_t maxPixels = MaxDecodedPixels;
    std::int64_t maxBufferBytes = MaxDecodeBufferBytes;
    int maxScans = MaxJpegScans;
    // Called once the headers are read and the picture is found within the limits, before
    // the decode takes its memory, with the bytes it takes at the most (the pixels as
    // decoded, turned and converted, a progressive picture's coefficients, a bitmap's rows as
    // read): where a caller waits for room in a memory budget. May throw; the decode then
    // ends with that exception, its state put right.
    std::function<void(std::int64_t bytes)> beforeDecoding = {};
    // When set, a picture that comes from its decoder row by row already upright (a JPEG
    // stored upright, not CMYK) goes to rows as it is decoded, in sRGB, in place of the
    // pixels: its decode takes no memory for them (beforeDecoding counts none) and
    // DecodeResult::streamed is set. Any other picture comes in the pixels as always.
    RowSink *rows = nullptr;
    // The threads the decode may run on, for a kind whose library decodes one picture on
    // several (HEIF: the tiles of a grid picture, the rows of an HEVC picture coded in
    // wavefronts), from the bytes told to beforeDecoding; called after it. None: one thread.
    std::function<int(std::int64_t bytes)> threadsFor = {};
};

// One kind's decoder: fills out (pixels as stored, upright, at a scale honouring request,
// and its colour description) and returns how it ended. On anything but Decoded, out's
// pixels are empty. A kind's decoder never throws for a bad file.
class KindDecoder {
public:
    virtual ~KindDecoder() = default;
    virtual DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) = 0;
};

// The decoders of every kind and the colour conversion, for one picture after another on
// one thread at a time: each kind's library state and the colour transforms are made at
// the first use and kept. One per worker thread.
class PictureDecoder {
public:
    PictureDecoder();
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder &) = delete;
    PictureDecoder &operator=(const PictureDecoder &) = delete;

    // Decodes a picture of this kind into out: upright, in sRGB, with the layout Grey, Rgb
    // or Rgba. A picture whose profile is broken comes out as stored (brokenProfile set).
    DecodeResult decode(PictureKind kind, const PictureInput &input, const DecodeRequest &request,
                        DecodedPicture &out);

    struct Kinds;

private:
    std::unique_ptr<Kinds> kinds;
};

} // namespace pictavo
