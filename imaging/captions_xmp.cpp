// The XMP reader of captions: dc:description, as an element holding an rdf:Alt of texts by
// language or as an attribute of rdf:Description, with XML's entities and character
// references decoded.

#include "imaging/captions.h"

#include <charconv>
#include <cstdint>

namespace pictavo {

namespace {

constexpr std::string_view Name = "dc:description";

// A well-formed character reference's code point; U+FFFD for one that XML does not allow.
char32_t allowedCode(std::uint32_t c)
{
    const bool allowed = c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
                         (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    return allowed ? c : 0xfffd;
}

// The character of the reference between & and ; ("amp", "#233", "#xE9"); none for one
// that is unknown or not well formed.
std::optional<std::string> referenced(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::string_view> Named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto &[entity, text] : Named)
        if (name == entity)
            return std::string(text);
    if (name.size() < 2 || name[0] != '#')
        return std::nullopt;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    std::string out;
    appendUtf8(out, allowedCode(code));
    return out;
}

// XML text with its references decoded; one that is not known stays as written.
std::string decoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t amp = text.find('&', at);
        out.append(text.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
        if (amp == std::string_view::npos)
            break;
        const std::size_t semicolon = text.find(';', amp);
        const std::optional<std::string> c =
            semicolon == std::string_view::npos ? std::nullopt : referenced(text.substr(amp + 1, semicolon - amp - 1));
        if (c) {
            out += *c;
            at = semicolon + 1;
        } else {
            out += '&';
            at = amp + 1;
        }
    }
    return utf8Replaced(out);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The quoted value of the attribute name within a tag's text; none when it has none.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name)
{
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        if (at == 0 || !isSpace(tag[at - 1]))
            continue;
        std::size_t k = at + name.size();
        while (k < tag.size() && isSpace(tag[k]))
            ++k;
        if (k >= tag.size() || tag[k] != '=')
            continue;
        ++k;
        while (k < tag.size() && isSpace(tag[k]))
            ++k;
        if (k >= tag.size() || (tag[k] != '"' && tag[k] != '\''))
            continue;
        const std::size_t close = tag.find(tag[k], k + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return tag.substr(k + 1, close - k - 1);
    }
    return std::nullopt;
}

// The text of the rdf:Alt inside an element: its x-default rdf:li, else its first; the
// element's own text when it holds no rdf:li (as some writers leave it).
std::optional<std::string> altText(std::string_view inner)
{
    std::optional<std::string_view> first;
    for (std::size_t at = inner.find("<rdf:li"); at != std::string_view::npos; at = inner.find("<rdf:li", at + 1)) {
        const std::size_t tagEnd = inner.find('>', at);
        if (tagEnd == std::string_view::npos)
            break;
        const std::string_view tag = inner.substr(at, tagEnd - at);
        std::string_view text;
        if (!tag.ends_with('/')) {
            const std::size_t close = inner.find("</rdf:li", tagEnd);
            text = inner.substr(tagEnd + 1, close == std::string_view::npos ? 0 : close - tagEnd - 1);
        }
        if (attribute(tag, "xml:lang") == "x-default")
            return decoded(text);
        if (!first)
            first = text;
    }
    if (first)
        return decoded(*first);
    if (inner.find('<') == std::string_view::npos)
        return decoded(inner);
    return std::nullopt;
}

} // namespace

std::optional<std::string> xmpDescription(std::string_view xmp)
{
    for (std::size_t at = xmp.find(Name); at != std::string_view::npos; at = xmp.find(Name, at + 1)) {
        const std::size_t end = at + Name.size();
        if (end >= xmp.size())
            break;
        if (at > 0 && xmp[at - 1] == '<' && (xmp[end] == '>' || isSpace(xmp[end]))) {
            const std::size_t tagEnd = xmp.find('>', end);
            if (tagEnd == std::string_view::npos)
                return std::nullopt;
            if (xmp[tagEnd - 1] == '/')
                continue;
            const std::size_t close = xmp.find("</dc:description", tagEnd);
            if (close == std::string_view::npos)
                return std::nullopt;
            return altText(xmp.substr(tagEnd + 1, close - tagEnd - 1));
        }
        // The attribute form, within the rdf:Description tag that holds it.
        if (at > 0 && isSpace(xmp[at - 1])) {
            const std::size_t tagStart = xmp.rfind('<', at);
            const std::size_t tagEnd = xmp.find('>', at);
            if (tagStart == std::string_view::npos || tagEnd == std::string_view::npos)
                continue;
            if (const auto value = attribute(xmp.substr(tagStart, tagEnd - tagStart), Name))
                return decoded(*value);
        }
    }
    return std::nullopt;
}

} // namespace pictavo
