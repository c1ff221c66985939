// A picture's caption from its metadata blocks: each block read by the reader of its form
// (imaging/captions_*.cpp, the EXIF reader for the EXIF blocks), the forms taken in their
// order of preference, and a text that is blank or a camera's own words refused.

#include "imaging/captions.h"

#include "imaging/kinds.h"
#include "imaging/probes/source_exif.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pictavo {

namespace {

// What cameras and programs write where a caption goes when the user wrote none.
constexpr std::array<std::string_view, 16> DefaultTexts = {
    "OLYMPUS DIGITAL CAMERA", "SONY DSC", "DCIM", "DIGITAL CAMERA", "KODAK Digital Still Camera",
    "MINOLTA DIGITAL CAMERA", "SAMSUNG DIGITAL CAMERA", "SAMSUNG CAMERA PICTURES", "LEICA DIGITAL CAMERA",
    "Exif_JPEG_PICTURE", "Default", "Untitled", "Image", "Picture", "Photo", "Camera",
};

// A name of the camera's, at least this long, that a text begins with makes it the camera's.
constexpr std::size_t MinCameraName = 2;

bool startsNoCase(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && equalsNoCase(text.substr(0, start.size()), start);
}

bool isCameraText(std::string_view text, const CameraNames &camera)
{
    for (const std::string_view known : DefaultTexts)
        if (equalsNoCase(text, known))
            return true;
    // A placeholder: one word or phrase in angle brackets, "<Ducky>".
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>' &&
        text.find_first_of("<>", 1) == text.size() - 1)
        return true;
    for (const std::string *name : {&camera.make, &camera.model}) {
        const std::string trimmed = trimControls(*name);
        if (trimmed.size() >= MinCameraName && startsNoCase(text, trimmed))
            return true;
    }
    return false;
}

// Line breaks (CR LF, CR, LF) as CR LF.
std::string withCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' || text[at] == '\n') {
            out += "\r\n";
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The captions a picture's blocks give, in file order, and the camera's names.
struct Found {
    std::vector<std::pair<CaptionForm, std::string>> texts;
    CameraNames camera;
    bool cameraSeen = false;

    void add(CaptionForm form, std::optional<std::string> text)
    {
        if (text)
            texts.emplace_back(form, std::move(*text));
    }
};

std::string_view textOf(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The block's first MaxCaptionBlockBytes (fewer where the file ends).
Bytes blockBytes(ProbeSource &source, const MetadataBlock &block)
{
    return source.read(block.offset, static_cast<std::size_t>(std::min<std::uint64_t>(block.length, MaxCaptionBlockBytes)));
}

void readExif(ProbeSource &source, const MetadataBlock &block, Found &found)
{
    readTiffBlock(source, block, [&](ExifBytes &tiff) {
        ExifTexts texts = exifTexts(tiff);
        if (!found.cameraSeen && (!texts.make.empty() || !texts.model.empty())) {
            found.cameraSeen = true;
            found.camera = {utf8OrLatin1(texts.make), utf8OrLatin1(texts.model)};
        }
        const std::string_view description = texts.description;
        found.add(CaptionForm::ExifDescription, utf8OrLatin1(description.substr(0, description.find('\0'))));
        found.add(CaptionForm::ExifUserComment, std::move(texts.userComment));
    });
}

void readBlock(ProbeSource &source, const MetadataBlock &block, Found &found)
{
    switch (block.form) {
    case MetadataBlock::Form::Exif:
    case MetadataBlock::Form::HeifExif:
    case MetadataBlock::Form::PngExif:
        readExif(source, block, found);
        break;
    case MetadataBlock::Form::Xmp:
        found.add(CaptionForm::Xmp, xmpDescription(textOf(blockBytes(source, block))));
        break;
    case MetadataBlock::Form::WebpChunks:
        if (const std::optional<MetadataBlock> xmp = findWebpXmp(source, block))
            readBlock(source, *xmp, found);
        break;
    case MetadataBlock::Form::PngText:
    case MetadataBlock::Form::PngLatin1Text:
    case MetadataBlock::Form::PngCompressedText:
        if (std::optional<PngTextCaption> text = pngTextCaption(blockBytes(source, block), block.form))
            found.add(text->form, std::move(text->text));
        break;
    case MetadataBlock::Form::PhotoshopResources:
        found.add(CaptionForm::Iptc, iptcCaption(blockBytes(source, block)));
        break;
    }
}

} // namespace

std::optional<std::string> captionText(std::string_view utf8, const CameraNames &camera)
{
    std::string text = trimControls(withCrLf(utf8));
    if (text.empty() || isCameraText(text, camera))
        return std::nullopt;
    return text;
}

std::optional<std::string> pictureCaption(ProbeSource &source, const std::vector<MetadataBlock> &blocks)
{
    Found found;
    for (const MetadataBlock &block : blocks)
        readBlock(source, block, found);
    std::stable_sort(found.texts.begin(), found.texts.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[form, text] : found.texts)
        if (std::optional<std::string> caption = captionText(text, found.camera))
            return caption;
    return std::nullopt;
}

std::optional<std::string> fileCaption(const std::string &name, const std::string &path)
{
    // A JPEG file's segment headers, like the other kinds' headers, a page at a time.
    constexpr std::size_t FirstRead = 4096;
    const PictureKindRow *row = pictureKindRowOf(name, true);
    const bool jpeg = row && row->kind == PictureKind::Jpeg;
    if (!row || (!jpeg && !row->probeSource))
        return std::nullopt;
    PlainFile file;
    if (file.open(path) != 0)
        return std::nullopt;
    try {
        PictureBytes source = PictureBytes::file(file.fd(), jpeg ? FirstRead : row->headerBytes);
        const std::vector<MetadataBlock> blocks = jpeg ? jpegMetadataBlocks(source) : row->probeSource(source).metadata;
        return pictureCaption(source, blocks);
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace pictavo
