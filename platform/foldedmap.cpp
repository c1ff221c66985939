/*
 * Mixes each byte in after folding it, so the hash depends on byte order but not letter case.
 */
#include "platform/foldedmap.h"

namespace pictavo {

std::uint64_t foldedHash(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(upperAscii(c));
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace pictavo
