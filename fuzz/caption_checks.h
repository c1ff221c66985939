#pragma once
// What every caption reader's text must be, whatever the bytes: UTF-8 throughout, and no
// longer than its bound; and a caption as captionText gives it: trimmed, its line breaks
// CR LF, and taken again unchanged.

#include "fuzz/fuzz_input.h"
#include "imaging/captions.h"

#include <string>
#include <string_view>

namespace pictavo::fuzz {

inline void checkCaptionText(std::string_view text, std::size_t bound)
{
    PICTAVO_FUZZ_CHECK(utf8Replaced(text) == text);
    PICTAVO_FUZZ_CHECK(text.size() <= bound);
}

inline void checkCaption(const std::optional<std::string> &caption)
{
    if (!caption)
        return;
    const std::string &text = *caption;
    PICTAVO_FUZZ_CHECK(!text.empty());
    PICTAVO_FUZZ_CHECK(static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r')
            PICTAVO_FUZZ_CHECK(at + 1 < text.size() && text[at + 1] == '\n');
        if (text[at] == '\n')
            PICTAVO_FUZZ_CHECK(at > 0 && text[at - 1] == '\r');
    }
    PICTAVO_FUZZ_CHECK(captionText(text) == caption);
}

} // namespace pictavo::fuzz
