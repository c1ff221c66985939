/*
 * Maps ASCII case, compares and trims text, and measures or cuts UTF-8, all on plain bytes without
 * a locale. The string versions of the case functions and equalsNoCase go through the
 * single-character ones, so the bytes of multi-byte characters pass unchanged. Cutting is done on
 * a view, and cutUtf8 copies that result into a string of its own. Nothing here keeps state
 * between calls.
 */
#include "platform/text.h"

namespace pictavo {

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = upperAscii(c);
    return out;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = lowerAscii(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Case mapping never changes the length, so texts of different sizes cannot match, and the
    // loop may index b by a's size.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

std::string trimControls(std::string_view text)
{
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be negative there, count as
    // a control and be cut off.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isControl(text[begin]))
        ++begin;
    while (end > begin && isControl(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that lead starts, or 0 when lead cannot start one.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::size_t utf8CharLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must pass at below text.size(); the size check further down covers the bytes that
    // follow.
    const unsigned char c = byte(at);
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // at most U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        // Only the second byte has a narrowed range. For E0 80 80, low is 0xA0, so the 0x80 is
        // refused and the result is 0.
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

std::string_view cutUtf8View(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t cut = maxBytes;
    if (!isContinuation(byte(cut)))
        return text.substr(0, cut);
    // Look back for the lead byte of a character that the cut would split. Bytes that do not
    // form a well-built sequence count as characters of their own, so they are never dropped.
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
        const std::size_t start = cut - back;
        if (isContinuation(byte(start)))
            continue;
        const std::size_t length = sequenceLength(byte(start));
        // Take "a" C3 A9 with maxBytes 2: the cut falls on A9, one step back finds C3, whose
        // length 2 reaches past the cut, so the cut moves to 1 and leaves "a".
        if (length > back && start + length <= text.size()) {
            bool whole = true;
            for (std::size_t i = start + 1; i < start + length; ++i)
                whole = whole && isContinuation(byte(i));
            if (whole)
                cut = start;
        }
        break;
    }
    return text.substr(0, cut);
}

std::string cutUtf8(std::string_view text, std::size_t maxBytes)
{
    return std::string(cutUtf8View(text, maxBytes));
}

std::string decimal(long long value)
{
    return std::to_string(value);
}

} // namespace pictavo
