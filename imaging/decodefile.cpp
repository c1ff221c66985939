// The one call that decodes a picture file for showing: the kind's probe first, for the
// size the fitting rule is given and for the texts of a file that is not a picture, then
// the decoding of every kind, both reading the open file as far as they need.

#include "imaging/decodefile.h"

#include "imaging/jpeg.h"
#include "imaging/kinds.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"

#include <vector>

namespace pictavo {

namespace {

// The open file for a probe that reads as far as its header goes: each read as asked.
class InputSource final : public ProbeSource {
public:
    explicit InputSource(const PictureInput &input) : input(input) {}
    Bytes read(std::uint64_t offset, std::size_t length) override
    {
        held.resize(length);
        const std::int64_t got = input.read(offset, held.data(), length);
        if (got < 0)
            throw Error("Stream read error");
        return Bytes(held.data(), static_cast<std::size_t>(got));
    }

private:
    const PictureInput &input;
    std::vector<std::uint8_t> held;
};

// The picture's upright size by its kind's probe, which throws Error with its text.
PictureSize probedSize(const PictureKindRow &kind, const PlainFile &file)
{
    const PictureInput input = PictureInput::file(file.fd());
    if (kind.probeSource) {
        InputSource source(input);
        return kind.probeSource(source).upright();
    }
    if (!kind.probe) {
        // JPEG: its headers up to the first scan, read by the JPEG core.
        JpegDecoder headers;
        JpegInfo info;
        if (const int code = headers.readHeaders(file.fd(), info); code != 0)
            throw Error(jpegErrorText(code));
        return uprightSize(info);
    }
    std::vector<std::uint8_t> header(kind.headerBytes);
    const std::int64_t got = input.read(0, header.data(), header.size());
    if (got < 0)
        throw Error("Stream read error");
    header.resize(static_cast<std::size_t>(got));
    return kind.probe(header, static_cast<std::uint64_t>(file.size()));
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
