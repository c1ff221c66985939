/*
 * Ends a message with "." for display, judging by its last byte alone.
 */
#include "platform/Error.h"

namespace pictavo {

std::string errorBoxText(const std::string &text)
{
    // Unsigned, so that the last byte of an accented letter counts as above ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        return text + ".";
    return text;
}

} // namespace pictavo
