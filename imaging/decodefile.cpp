// The one call that decodes a picture file for showing: the kind's probe first, for the
// size the fitting rule is given and for the texts of a file that is not a picture, then
// the decoding of every kind, both reading the open file as far as they need.

#include "imaging/decodefile.h"

#include "imaging/jpeg.h"
#include "imaging/kinddecoders.h"
#include "imaging/kinds.h"
#include "imaging/picturebytes.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"

namespace pictavo {

namespace {

// The picture's upright size by its kind's probe, which throws Error with its text.
PictureSize probedSize(const PictureKindRow &kind, const PlainFile &file)
{
    if (!kind.probe && !kind.probeSource) {
        // JPEG: its headers up to the first scan, read by the JPEG core.
        JpegDecoder headers;
        JpegInfo info;
        if (const int code = headers.readHeaders(file.fd(), info); code != 0)
            throw Error(jpegErrorText(code));
        return uprightSize(info);
    }
    PictureBytes source = PictureBytes::file(file.fd(), kind.headerBytes);
    if (kind.probeSource)
        return kind.probeSource(source).upright();
    return kind.probe(source.read(0, kind.headerBytes), static_cast<std::uint64_t>(file.size()));
}

DecodedFile invalid(std::string text)
{
    DecodedFile out;
    out.outcome = DecodedFile::Outcome::Invalid;
    out.invalidText = std::move(text);
    return out;
}

} // namespace

DecodedFile decodePictureFile(const std::string &name, const DecodeFit &fit, bool allKinds)
{
    const PictureKindRow *kind = pictureKindRowOf(name, allKinds);
    if (!kind)
        return invalid(unknownExtensionText(name));
    PlainFile file;
    if (file.open(resolveNoCase(name)) != 0)
        throw Error("Cannot open file " + name);
    PictureSize upright;
    try {
        upright = probedSize(*kind, file);
    } catch (const Error &e) {
        return invalid(e.what());
    }
    DecodedFile out;
    if (upright == PictureSize{})
        return out; // an empty file
    DecodeRequest request;
    if (fit && upright.width > 0 && upright.height > 0)
        request.atLeast = fit(upright);
    // A showing of a HEIF picture is a run that decodes one: libheif is prepared for it.
    if (decodedByLibheif(kind->kind))
        prepareHeifDecoding();
    PictureDecoder decoder;
    const DecodeResult result = decoder.decode(kind->kind, PictureInput::file(file.fd()), request, out.picture);
    switch (result.outcome) {
    case DecodeOutcome::Decoded:
        break;
    case DecodeOutcome::NotDrawn:
        out.outcome = DecodedFile::Outcome::NotDrawn;
        break;
    case DecodeOutcome::ReadFailed:
        throw Error("Cannot open file " + name);
    case DecodeOutcome::TooLarge:
    case DecodeOutcome::Damaged:
    case DecodeOutcome::Unsupported:
        return invalid(decodeFailureText(kind->kind, result));
    }
    return out;
}

} // namespace pictavo
