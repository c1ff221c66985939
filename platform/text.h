#pragma once

// Byte-string helpers. Text is bytes (UTF-8 on this system); only A-Z and a-z are ever
// case-mapped.

#include <cstddef>
#include <string>
#include <string_view>

namespace pictavo {

inline constexpr std::size_t ShortStringMax = 255;

char upperAscii(char c);
char lowerAscii(char c);
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);

// Removes leading and trailing characters with codes 0 to 32.
std::string trimControls(std::string_view text);

// The length of the well-formed UTF-8 character at text[at] (no overlong forms, no
// surrogates, at most U+10FFFF), or 0 when none starts there.
std::size_t utf8CharLength(std::string_view text, std::size_t at);
// The longest prefix of text of at most maxBytes bytes that does not split a UTF-8
// character: a cut that would fall inside a character moves back to its first byte.
std::string_view cutUtf8View(std::string_view text, std::size_t maxBytes = ShortStringMax);
std::string cutUtf8(std::string_view text, std::size_t maxBytes = ShortStringMax);

// Decimal text of a number: no sign for positive values, no leading zeros.
std::string decimal(long long value);

// The pieces joined in one text, made with a single allocation.
template <typename... Pieces>
std::string concat(const Pieces &...pieces)
{
    std::string out;
    out.reserve((std::string_view(pieces).size() + ...));
    (out.append(std::string_view(pieces)), ...);
    return out;
}

} // namespace pictavo
