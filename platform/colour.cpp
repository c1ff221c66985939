/*
 * Brings a decoded picture's inverted CMYK pixels to RGB within their own buffer and updates the
 * layout to match; pixels of another layout pass through unchanged.
 */
#include "platform/colour.h"

namespace pictavo {

void invertedCmykToRgb(std::vector<std::uint8_t> &pixels)
{
    const std::size_t count = pixels.size() / 4;
    std::uint8_t *p = pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *from = p + 4 * i;
        const unsigned k = from[3];
        // Inverted values count up from full ink, so 255 means none: 200 with k 128 gives 100. All
        // three are computed before the first store, since pixel 0's output overlaps its input.
        const auto r = static_cast<std::uint8_t>(from[0] * k / 255);
        const auto g = static_cast<std::uint8_t>(from[1] * k / 255);
        const auto b = static_cast<std::uint8_t>(from[2] * k / 255);
        p[3 * i] = r;
        p[3 * i + 1] = g;
        p[3 * i + 2] = b;
    }
    pixels.resize(3 * count);
}

} // namespace pictavo

namespace pictavo {

struct ColourConverter::Cache {};

ColourConverter::ColourConverter() = default;
ColourConverter::~ColourConverter() = default;

bool ColourConverter::toSrgb(DecodedPicture &picture)
{
    if (picture.layout == PixelLayout::InvertedCmyk) {
        invertedCmykToRgb(picture.pixels);
        picture.layout = PixelLayout::Rgb;
    }
    return true;
}

} // namespace pictavo
