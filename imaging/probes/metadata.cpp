// The metadata blocks that the probes record, read for a GPS position (an EXIF block's
// GPSInfo pointer through the one EXIF reader, or an XMP GPSLatitude with a value) and for
// the time a picture was taken (an EXIF block's, from the bytes already read); and the TIFF
// block of each EXIF form, for the EXIF reader's tags and texts.

#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "imaging/probes/source_exif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace pictavo {

namespace {

constexpr std::size_t ChunkTypeBytes = 4;
constexpr std::size_t ChunkCrcBytes = 4;
constexpr std::size_t HeifExifOffsetBytes = 4;
constexpr std::string_view XmpKeyword{"XML:com.adobe.xmp\0", 18};
constexpr std::string_view Latitude = "GPSLatitude";
constexpr std::string_view ExifPrefix{"Exif\0\0", 6};

// The CRC of PNG chunks (ISO 3309, reflected, polynomial EDB88320), over the chunk's type
// and data.
std::uint32_t pngCrc(Bytes bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

std::string_view textOf(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// An eXIf chunk's TIFF block, once its CRC holds.
bool readPngTiff(ProbeSource &source, const MetadataBlock &block, const std::function<void(ExifBytes &)> &read)
{
    if (block.offset < ChunkTypeBytes)
        return false;
    const std::size_t length = static_cast<std::size_t>(block.length);
    const Bytes chunk = source.read(block.offset - ChunkTypeBytes, ChunkTypeBytes + length + ChunkCrcBytes);
    if (chunk.size() != ChunkTypeBytes + length + ChunkCrcBytes ||
        pngCrc(chunk.first(ChunkTypeBytes + length)) != bytes::be32(chunk, ChunkTypeBytes + length))
        return false;
    PictureBytes data(chunk.subspan(ChunkTypeBytes, length));
    SourcePayload tiff(data, 0, length);
    read(tiff);
    return true;
}

// An iTXt chunk: its keyword, the compression flag (0: the text as it is), the method, a
// language tag and a translated keyword, each of the last two closed by a zero byte, then
// the text.
bool pngTextHoldsPosition(ProbeSource &source, const MetadataBlock &block)
{
    // The keyword first: the text of any other is not read.
    if (block.length < XmpKeyword.size() + 2 ||
        !textOf(source.read(block.offset, XmpKeyword.size())).starts_with(XmpKeyword))
        return false;
    const std::string_view chunk = textOf(source.read(block.offset, static_cast<std::size_t>(block.length)));
    if (chunk.size() < XmpKeyword.size() + 2 || chunk[XmpKeyword.size()] != 0)
        return false;
    return xmpHoldsPosition(chunk.substr(XmpKeyword.size() + 2));
}

// A HEIF Exif item: the offset of the TIFF block from the end of its first 4 bytes, then
// the bytes up to it ("Exif\0\0", as writers store them) and the block.
bool readHeifTiff(ProbeSource &source, const MetadataBlock &block, const std::function<void(ExifBytes &)> &read)
{
    const Bytes head = source.read(block.offset, HeifExifOffsetBytes);
    if (head.size() < HeifExifOffsetBytes || block.length < HeifExifOffsetBytes)
        return false;
    const std::uint64_t skip = bytes::be32(head, 0);
    const std::uint64_t left = block.length - HeifExifOffsetBytes;
    if (skip > left)
        return false;
    SourcePayload tiff(source, block.offset + HeifExifOffsetBytes + skip, static_cast<std::size_t>(left - skip));
    read(tiff);
    return true;
}

// An EXIF block, with or without "Exif\0\0" before its TIFF block.
bool readPrefixedTiff(ProbeSource &source, const MetadataBlock &block, const std::function<void(ExifBytes &)> &read)
{
    const auto length = static_cast<std::size_t>(block.length);
    const Bytes prefix = SourcePayload(source, block.offset, length).get(0, ExifPrefix.size());
    const std::size_t skip = textOf(prefix) == ExifPrefix ? ExifPrefix.size() : 0;
    SourcePayload tiff(source, block.offset + skip, length - skip);
    read(tiff);
    return true;
}

// The tags of a block of one of the EXIF forms (see readTiffBlock).
std::optional<ExifTags> exifTagsOf(ProbeSource &source, const MetadataBlock &block)
{
    std::optional<ExifTags> tags;
    readTiffBlock(source, block, [&](ExifBytes &tiff) { tags = tiffTags(tiff); });
    return tags;
}

// The bytes that a picture's source holds already, as a source that reads nothing more.
class HeldSource final : public ProbeSource {
public:
    explicit HeldSource(const PictureBytes &bytes) : bytes(bytes) {}
    Bytes read(std::uint64_t offset, std::size_t length) override { return bytes.held(offset, length); }

private:
    const PictureBytes &bytes;
};

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value after the name that ends at at: an attribute's (= and a quoted value) or, after
// the > of an opening tag, the element's text up to the next tag.
bool hasValueAfter(std::string_view xmp, std::size_t at, bool openingTag)
{
    while (at < xmp.size() && isBlank(xmp[at]))
        ++at;
    if (at >= xmp.size())
        return false;
    std::string_view value;
    if (xmp[at] == '=') {
        ++at;
        while (at < xmp.size() && isBlank(xmp[at]))
            ++at;
        if (at >= xmp.size() || (xmp[at] != '"' && xmp[at] != '\''))
            return false;
        const std::size_t close = xmp.find(xmp[at], at + 1);
        if (close == std::string_view::npos)
            return false;
        value = xmp.substr(at + 1, close - at - 1);
    } else if (xmp[at] == '>' && openingTag) {
        const std::size_t close = xmp.find('<', at + 1);
        value = xmp.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1);
    }
    return std::any_of(value.begin(), value.end(), [](char c) { return !isBlank(c); });
}

} // namespace

bool readTiffBlock(ProbeSource &source, const MetadataBlock &block, const std::function<void(ExifBytes &)> &read)
{
    if (block.length > MaxMetadataBytes)
        return false;
    switch (block.form) {
    case MetadataBlock::Form::Exif:
        return readPrefixedTiff(source, block, read);
    case MetadataBlock::Form::HeifExif:
        return readHeifTiff(source, block, read);
    case MetadataBlock::Form::PngExif:
        return readPngTiff(source, block, read);
    default:
        return false;
    }
}

bool xmpHoldsPosition(std::string_view xmp)
{
    for (std::size_t at = xmp.find(Latitude); at != std::string_view::npos; at = xmp.find(Latitude, at + 1)) {
        const std::size_t end = at + Latitude.size();
        // The whole name (not GPSLatitudeRef), with a prefix or none.
        if (end < xmp.size() && isNameChar(xmp[end]))
            continue;
        std::size_t start = at;
        while (start > 0 && (isNameChar(xmp[start - 1]) || xmp[start - 1] == ':'))
            --start;
        const bool prefixed = start == at || xmp.substr(start, at - start).ends_with(':');
        if (!prefixed)
            continue;
        const bool openingTag = start > 0 && xmp[start - 1] == '<';
        if (hasValueAfter(xmp, end, openingTag))
            return true;
    }
    return false;
}

bool holdsPosition(ProbeSource &source, const MetadataBlock &block)
{
    // The WebP chunks are walked by their headers, whatever their length.
    if (block.form != MetadataBlock::Form::WebpChunks && block.length > MaxMetadataBytes)
        return false;
    switch (block.form) {
    case MetadataBlock::Form::Exif:
    case MetadataBlock::Form::HeifExif:
    case MetadataBlock::Form::PngExif: {
        const std::optional<ExifTags> tags = exifTagsOf(source, block);
        return tags && tags->hasGps;
    }
    case MetadataBlock::Form::PngText:
        return pngTextHoldsPosition(source, block);
    case MetadataBlock::Form::Xmp:
        return xmpHoldsPosition(textOf(source.read(block.offset, static_cast<std::size_t>(block.length))));
    case MetadataBlock::Form::WebpChunks: {
        const std::optional<MetadataBlock> xmp = findWebpXmp(source, block);
        return xmp && holdsPosition(source, *xmp);
    }
    case MetadataBlock::Form::PngLatin1Text:
    case MetadataBlock::Form::PngCompressedText:
    case MetadataBlock::Form::PhotoshopResources:
        return false;
    }
    return false;
}

std::optional<TakenTime> heldTakenTime(const PictureBytes &source, const std::vector<MetadataBlock> &blocks)
{
    HeldSource held(source);
    for (const MetadataBlock &block : blocks)
        if (const std::optional<ExifTags> tags = exifTagsOf(held, block); tags && tags->taken)
            return tags->taken;
    return std::nullopt;
}

} // namespace pictavo
