/*
 * Maps a file name to a row of one fixed table of picture kinds, going by the extension alone.
 * Each lookup builds on the one before: the extension is cut from the name, the row is found by
 * it, and the kind is read from the row. Bitmap, icon and metafile rows also carry a header length
 * and a function that gets the size from the header; the other rows hold 0 and null there.
 */
#include "platform/kinds.h"

#include "platform/text.h"

#include <array>

namespace pictavo {

namespace {

// The file header and the largest info header of a bitmap.
constexpr std::size_t BitmapHeaderBytes = 14 + 124;
constexpr std::size_t IconHeaderBytes = 6;
constexpr std::size_t MetafileHeaderBytes = 88;

PictureSize bitmap(Bytes header, std::uint64_t fileSize)
{
    if (fileSize == 0)
        return {}; // an empty bitmap file is a picture of 0 x 0
    return probeBmp(header, fileSize);
}

// The file size goes unused, but the parameter keeps the signature the same as bitmap's, so both
// fit the table.
PictureSize icon(Bytes header, std::uint64_t)
{
    return probeIco(header);
}

PictureSize metafile(Bytes header, std::uint64_t)
{
    return probeMetafile(header);
}

constexpr std::array<PictureKindRow, 12> Kinds = {{
    {"jpg", PictureKind::Jpeg, "JPEG", false, 0, nullptr},
    {"jpeg", PictureKind::Jpeg, "JPEG", false, 0, nullptr},
    {"bmp", PictureKind::Bitmap, "Bitmap", false, BitmapHeaderBytes, bitmap},
    {"ico", PictureKind::Icon, "Icon", false, IconHeaderBytes, icon},
    {"emf", PictureKind::Metafile, "Metafile", false, MetafileHeaderBytes, metafile},
    {"wmf", PictureKind::Metafile, "Metafile", false, MetafileHeaderBytes, metafile},
    {"png", PictureKind::Png, "PNG", true, 0, nullptr},
    {"gif", PictureKind::Gif, "GIF", true, 0, nullptr},
    {"webp", PictureKind::WebP, "WebP", true, 0, nullptr},
    {"avif", PictureKind::Avif, "AVIF", true, 0, nullptr},
    {"heic", PictureKind::Heic, "HEIC", true, 0, nullptr},
    {"heif", PictureKind::Heic, "HEIF", true, 0, nullptr},
}};

} // namespace

std::span<const PictureKindRow> pictureKinds()
{
    return Kinds;
}

// The result is a view into name, without the dot and in its original case.
std::string_view pictureExtensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    // A dot before the last slash belongs to a folder: "old.jpg/photo" has no extension,
    // "a.b/c.tar.JPG" gives "JPG".
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && slash > dot)
        return {};
    return name.substr(dot + 1);
}

// The row lives in a static table, so the pointer stays valid; null means no row matched.
const PictureKindRow *pictureKindRowOf(std::string_view name)
{
    const std::string_view extension = pictureExtensionOf(name);
    for (const PictureKindRow &row : Kinds)
        if (equalsNoCase(extension, row.extension))
            return &row;
    return nullptr;
}

std::optional<PictureKind> pictureKindOf(std::string_view name)
{
    if (const PictureKindRow *row = pictureKindRowOf(name))
        return row->kind;
    return std::nullopt;
}

// For "notes.TXT" the text ends in "(.TXT)", and for a name without an extension in "(.)".
std::string unknownExtensionText(std::string_view name)
{
    return "Unknown picture file extension (." + std::string(pictureExtensionOf(name)) + ")";
}

} // namespace pictavo
