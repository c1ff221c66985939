// The PNG reader of captions: the text chunks under the keyword "Description" (tEXt, zTXt,
// iTXt) and the XMP of an iTXt chunk, a compressed text inflated no further than a
// caption's bound.

#include "imaging/captions.h"

#include <zlib.h>

#include <cstdint>

namespace pictavo {

namespace {

constexpr std::string_view DescriptionKeyword = "Description";
constexpr std::string_view XmpKeyword = "XML:com.adobe.xmp";

std::string_view textOf(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// zlib data inflated to at most MaxCaptionBlockBytes; what comes out before data cut short
// ends counts. None for data that is not zlib's.
std::optional<std::string> inflated(std::string_view data)
{
    std::string out(MaxCaptionBlockBytes, '\0');
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t produced = out.size() - stream.avail_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END && status != Z_BUF_ERROR)
        return std::nullopt;
    out.resize(produced);
    return out;
}

// The text after an iTXt chunk's keyword and its zero byte: the compression flag and
// method, a language tag and a translated keyword each closed by a zero byte, the text.
std::optional<std::string> internationalText(std::string_view rest)
{
    if (rest.size() < 2)
        return std::nullopt;
    const bool compressed = rest[0] != 0;
    const std::size_t language = rest.find('\0', 2);
    const std::size_t translated = language == std::string_view::npos ? language : rest.find('\0', language + 1);
    if (translated == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = rest.substr(translated + 1);
    if (!compressed)
        return std::string(text);
    return rest[1] == 0 ? inflated(text) : std::nullopt;
}

} // namespace

// tEXt: keyword, 0, text. zTXt: keyword, 0, the method (0), the text compressed by zlib.
// iTXt: keyword, 0, then as internationalText.
std::optional<PngTextCaption> pngTextCaption(Bytes data, MetadataBlock::Form form)
{
    const std::string_view chunk = textOf(data);
    const std::size_t zero = chunk.find('\0');
    if (zero == std::string_view::npos)
        return std::nullopt;
    const std::string_view keyword = chunk.substr(0, zero);
    const std::string_view rest = chunk.substr(zero + 1);
    if (form == MetadataBlock::Form::PngText && (keyword == DescriptionKeyword || keyword == XmpKeyword)) {
        const std::optional<std::string> text = internationalText(rest);
        if (!text)
            return std::nullopt;
        if (keyword == DescriptionKeyword)
            return PngTextCaption{CaptionForm::PngText, utf8Replaced(*text)};
        if (const std::optional<std::string> description = xmpDescription(*text))
            return PngTextCaption{CaptionForm::Xmp, *description};
        return std::nullopt;
    }
    if (keyword != DescriptionKeyword)
        return std::nullopt;
    if (form == MetadataBlock::Form::PngLatin1Text)
        return PngTextCaption{CaptionForm::PngText, utf8FromLatin1(rest)};
    if (form == MetadataBlock::Form::PngCompressedText && !rest.empty() && rest[0] == 0)
        if (const std::optional<std::string> text = inflated(rest.substr(1)))
            return PngTextCaption{CaptionForm::PngText, utf8FromLatin1(*text)};
    return std::nullopt;
}

} // namespace pictavo
