// The character codes captions come in, turned into UTF-8: UTF-8 with its faults replaced,
// Latin-1, the EXIF texts that are either, and UTF-16.

#include "imaging/captions.h"

#include "platform/text.h"

#include <cstdint>

namespace pictavo {

namespace {

constexpr char32_t Replacement = 0xfffd;

} // namespace

// Encodes c as given, with no check for surrogates or values above 0x10ffff, so callers must
// replace those first. For example 0xe9 takes the two-byte branch and gives c3 a9.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

std::string utf8Replaced(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharLength(text, at);
        // A length of 0 marks a fault. Stepping over a single byte keeps the loop moving and lets
        // a good character right after the fault survive.
        if (length == 0) {
            appendUtf8(out, Replacement);
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string utf8FromLatin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The cast below matters where char is signed: byte 0xe9 would otherwise widen to a huge code
    // instead of U+00E9.
    for (const char c : text)
        appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf8OrLatin1(std::string_view text)
{
    // One fault anywhere sends the whole text through Latin-1, so the two readings are never
    // mixed.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharLength(text, at);
        if (length == 0)
            return utf8FromLatin1(text);
        at += length;
    }
    return std::string(text);
}

std::string utf16Text(Bytes text, bool bigEndian)
{
    std::size_t at = 0;
    // A byte order mark overrides the caller's bigEndian and is not part of the text.
    if (text.size() >= 2 && ((text[0] == 0xfe && text[1] == 0xff) || (text[0] == 0xff && text[1] == 0xfe))) {
        bigEndian = text[0] == 0xfe;
        at = 2;
    }
    const auto unit = [&](std::size_t k) -> char32_t {
        return bigEndian ? (text[k] << 8) | text[k + 1] : text[k] | (text[k + 1] << 8);
    };
    std::string out;
    // An odd last byte is ignored.
    for (; at + 1 < text.size(); at += 2) {
        const char32_t c = unit(at);
        if (c == 0)
            break;
        if (c >= 0xd800 && c <= 0xdbff && at + 3 < text.size()) {
            const char32_t next = unit(at + 2);
            if (next >= 0xdc00 && next <= 0xdfff) {
                // The pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
                appendUtf8(out, 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00));
                at += 2;
                continue;
            }
        }
        // An unpaired surrogate is replaced alone; the unit after it is still read on its own.
        appendUtf8(out, c >= 0xd800 && c <= 0xdfff ? Replacement : c);
    }
    return out;
}

} // namespace pictavo
