// The decoding of every picture kind: the table of the kinds' decoders, the colour
// conversion after each decode, the failures' texts.

#include "imaging/decode.h"

#include "imaging/bmpdecode.h"
#include "imaging/colour.h"
#include "imaging/jpeg.h"
#include "imaging/kinddecoders.h"
#include "platform/files.h"

#include <optional>

namespace pictavo {

// Decodes a picture through the decoder of its kind and brings the result to sRGB. Pixels take one
// of two paths: rows the decoder streams are converted one by one on their way to the caller's
// sink, while a picture returned whole is converted after the decode. Both paths share one colour
// converter, kept with the kinds' decoders from one picture to the next. A failed decode skips the
// conversion, and its outcome can be turned into a text for the user.
std::string decodeFailureText(PictureKind kind, const DecodeResult &result)
{
    switch (result.outcome) {
    case DecodeOutcome::Decoded:
        return {};
    case DecodeOutcome::TooLarge:
        return "Picture is too large to decode";
    case DecodeOutcome::Damaged:
        if (kind == PictureKind::Jpeg)
            return jpegErrorText(result.code);
        return result.reason.empty() ? "Picture is damaged" : "Picture is damaged: " + result.reason;
    case DecodeOutcome::Unsupported:
        return "Picture layout is not supported";
    case DecodeOutcome::ReadFailed:
        return ioErrorText(result.code);
    case DecodeOutcome::NotDrawn:
        return "Picture is not drawn";
    }
    return {};
}

struct PictureDecoder::Kinds {
    JpegDecoder jpeg;
    BmpDecoder bmp;
    PngDecoder png;
    GifDecoder gif;
    WebpDecoder webp;
    HeifDecoder heif;
    IconDecoder icon;
    MetafileDecoder metafile;
    ColourConverter colour;

    KindDecoder *decoderOf(PictureKind kind)
    {
        switch (kind) {
        case PictureKind::Jpeg: return &jpeg;
        case PictureKind::Bitmap: return &bmp;
        case PictureKind::Icon: return &icon;
        case PictureKind::Metafile: return &metafile;
        case PictureKind::Png: return &png;
        case PictureKind::Gif: return &gif;
        case PictureKind::WebP: return &webp;
        case PictureKind::Avif:
        case PictureKind::Heic: return &heif;
        }
        // Reached only by a value outside the cases above; decode() answers the null with
        // Unsupported.
        return nullptr;
    }
};

namespace {

// Rows streamed from a kind's decoder, converted to sRGB on their way to the caller's sink.
class RowsToSrgb final : public RowSink {
public:
    RowsToSrgb(ColourConverter &colour, const ColourDescription &description, RowSink &to)
        : colour(colour), description(description), to(to)
    {
    }
    void begin(int w, int height, PixelLayout layout) override
    {
        width = static_cast<std::size_t>(w);
        // The description is read here, through a reference to the output picture, so a decoder
        // must have filled in the colour before it calls begin().
        usable = colour.startRows(description, layout);
        to.begin(w, height, layout);
    }
    void row(std::uint8_t *pixels) override
    {
        // Converted in place, so the sink gets the same buffer, already converted.
        colour.convertRows(pixels, width);
        to.row(pixels);
    }
    bool usable = true;

private:
    ColourConverter &colour;
    const ColourDescription &description;   // the decoded picture's, known before the rows
    RowSink &to;
    std::size_t width = 0;
};

} // namespace

PictureDecoder::PictureDecoder() = default;
PictureDecoder::~PictureDecoder() = default;

DecodeResult PictureDecoder::decode(PictureKind kind, const PictureInput &input, const DecodeRequest &request,
                                    DecodedPicture &out)
{
    if (!kinds)
        kinds = std::make_unique<Kinds>();
    KindDecoder *decoder = kinds->decoderOf(kind);
    if (!decoder) {
        // No decoder runs to fill out, so what an earlier picture left in it is cleared here.
        out = {};
        return {DecodeOutcome::Unsupported};
    }
    // Declared outside the if because kindRequest.rows points into it during the decode and its
    // usable flag is read afterwards.
    std::optional<RowsToSrgb> converting;
    DecodeRequest kindRequest = request;
    if (request.rows)
        kindRequest.rows = &converting.emplace(kinds->colour, out.colour, *request.rows);
    DecodeResult result = decoder->decode(input, kindRequest, out);
    if (!result.decoded()) {
        // Only the pixels and their size are reset: fullSize stays, since a NotDrawn result still
        // reports it.
        out.pixels.clear();
        out.width = 0;
        out.height = 0;
        return result;
    }
    // Setting request.rows does not ensure streaming: a decoder may still return whole pixels, so
    // streamed picks the path. An unusable profile leaves the outcome at Decoded.
    if (result.streamed ? !converting->usable : !kinds->colour.toSrgb(out))
        result.brokenProfile = true;
    return result;
}

} // namespace pictavo
