// The table of picture kinds (extension, listing pattern, header bytes and probe), the
// look-up of a name's kind, the table of video kinds, and the picture listing's mask made
// from the two.

#include "imaging/kinds.h"

#include "platform/text.h"

#include <array>

namespace pictavo {

namespace {

// The file header and the largest info header of a bitmap.
constexpr std::size_t BitmapHeaderBytes = 14 + 124;
constexpr std::size_t IconHeaderBytes = 6;
constexpr std::size_t MetafileHeaderBytes = 88;
// The first read of a kind whose header has no fixed length: one page of the file, which
// holds a phone picture's PNG chunks or HEIF meta box before the image data.
constexpr std::size_t FirstReadBytes = 4096;

PictureSize bitmap(Bytes header, std::uint64_t fileSize)
{
    if (fileSize == 0)
        return {}; // an empty bitmap file is a picture of 0 x 0
    return probeBmp(header, fileSize);
}

PictureSize icon(Bytes header, std::uint64_t)
{
    return probeIco(header);
}

PictureSize metafile(Bytes header, std::uint64_t)
{
    return probeMetafile(header);
}

ProbedPicture avif(ProbeSource &source)
{
    return probeHeif(source, "AVIF image is not valid");
}

ProbedPicture heic(ProbeSource &source)
{
    return probeHeif(source, "HEIC image is not valid");
}

ProbedPicture heif(ProbeSource &source)
{
    return probeHeif(source, "HEIF image is not valid");
}

constexpr std::array<PictureKindRow, 12> Kinds = {{
    {"jpg", PictureKind::Jpeg, "JPEG", false, 0, nullptr, nullptr},
    {"jpeg", PictureKind::Jpeg, "JPEG", false, 0, nullptr, nullptr},
    {"bmp", PictureKind::Bitmap, "Bitmap", false, BitmapHeaderBytes, bitmap, nullptr},
    {"ico", PictureKind::Icon, "Icon", false, IconHeaderBytes, icon, nullptr},
    {"emf", PictureKind::Metafile, "Metafile", false, MetafileHeaderBytes, metafile, nullptr},
    {"wmf", PictureKind::Metafile, "Metafile", false, MetafileHeaderBytes, metafile, nullptr},
    {"png", PictureKind::Png, "PNG", true, FirstReadBytes, nullptr, probePng},
    {"gif", PictureKind::Gif, "GIF", true, FirstReadBytes, nullptr, probeGif},
    {"webp", PictureKind::WebP, "WebP", true, FirstReadBytes, nullptr, probeWebp},
    {"avif", PictureKind::Avif, "AVIF", true, FirstReadBytes, nullptr, avif},
    {"heic", PictureKind::Heic, "HEIC", true, FirstReadBytes, nullptr, heic},
    {"heif", PictureKind::Heic, "HEIF", true, FirstReadBytes, nullptr, heif},
}};

} // namespace

std::span<const PictureKindRow> pictureKinds()
{
    return Kinds;
}

std::string_view pictureExtensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && slash > dot)
        return {};
    return name.substr(dot + 1);
}

const PictureKindRow *pictureKindRowOf(std::string_view name, bool allKinds)
{
    const std::string_view extension = pictureExtensionOf(name);
    for (const PictureKindRow &row : Kinds)
        if ((allKinds || !row.allKindsOnly) && equalsNoCase(extension, row.extension))
            return &row;
    return nullptr;
}

std::optional<PictureKind> pictureKindOf(std::string_view name, bool allKinds)
{
    if (const PictureKindRow *row = pictureKindRowOf(name, allKinds))
        return row->kind;
    return std::nullopt;
}

std::string unknownExtensionText(std::string_view name)
{
    return "Unknown picture file extension (." + std::string(pictureExtensionOf(name)) + ")";
}

namespace {

// Adds the listing pattern of extension to the semicolon-joined mask.
void addPattern(std::string &mask, std::string_view extension)
{
    if (!mask.empty())
        mask += ';';
    mask += "*.";
    mask += extension;
}

std::string kindsMask(bool base, bool others)
{
    std::string mask;
    for (const PictureKindRow &row : pictureKinds())
        if (row.allKindsOnly ? others : base)
            addPattern(mask, row.extension);
    return mask;
}

} // namespace

std::string pictureMask(bool allKinds, bool videos)
{
    std::string mask = kindsMask(true, allKinds);
    if (videos)
        mask += ';' + videoMask();
    return mask;
}

std::string otherKindsMask()
{
    return kindsMask(false, true);
}

namespace {

constexpr std::array<VideoKindRow, 4> Videos = {{
    {"mp4", VideoContainer::Mp4, "MP4 video", "MP4 video is not valid", probeMp4},
    {"m4v", VideoContainer::Mp4, "MP4 video", "MP4 video is not valid", probeMp4},
    {"mov", VideoContainer::QuickTime, "QuickTime movie", "QuickTime movie is not valid", probeMp4},
    {"webm", VideoContainer::WebM, "WebM video", "WebM video is not valid", probeWebm},
}};

} // namespace

std::span<const VideoKindRow> videoKinds()
{
    return Videos;
}

const VideoKindRow *videoKindRowOf(std::string_view name)
{
    const std::string_view extension = pictureExtensionOf(name);
    for (const VideoKindRow &row : Videos)
        if (equalsNoCase(extension, row.extension))
            return &row;
    return nullptr;
}

bool isVideoName(std::string_view name)
{
    return videoKindRowOf(name) != nullptr;
}

ProbedVideo probeVideo(const VideoKindRow &kind, ProbeSource &source)
{
    return kind.probe(source, kind.invalidText);
}

std::string videoMask()
{
    std::string mask;
    for (const VideoKindRow &row : Videos)
        addPattern(mask, row.extension);
    return mask;
}

} // namespace pictavo
