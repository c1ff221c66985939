#pragma once

// The one colour conversion of the system: a decoded picture's pixels from the colours its
// file describes (an ICC profile, or primaries and a transfer curve) to sRGB, for the web
// copies and the editor's preview alike. A picture without a description, or described as
// sRGB, is left as it is at no cost. The colour library stays behind this header.

#include "imaging/decode.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pictavo {

// One APP2 "ICC_PROFILE" segment of a JPEG file: its sequence number (from 1), the count
// of segments it says the profile has, and its part of the profile.
struct IccChunk {
    int sequence = 0;
    int count = 0;
    std::span<const std::uint8_t> bytes;
};

// The APP2 payload's chunk, or sequence 0 when the payload is not an ICC_PROFILE chunk.
IccChunk iccChunkOf(std::span<const std::uint8_t> app2Payload);

// The profile the chunks make, joined in the order of their sequence numbers whatever the
// order in the file; empty when there are none. Sets broken (and gives an empty profile)
// when they do not make one profile: counts that differ, a sequence number missing, out of
// range or twice.
std::vector<std::uint8_t> joinIccChunks(std::span<const IccChunk> chunks, bool &broken);

// Whether a profile describes sRGB (its colorants and curves those of sRGB), so that its
// pictures need no conversion.
bool isSrgbProfile(std::span<const std::uint8_t> icc);

// Converts to sRGB, one picture after another on one thread at a time; the transforms are
// kept per profile for the pictures that follow (a camera's photos share one).
class ColourConverter {
public:
    ColourConverter();
    ~ColourConverter();
    ColourConverter(const ColourConverter &) = delete;
    ColourConverter &operator=(const ColourConverter &) = delete;

    // Converts picture's pixels in place to sRGB by its colour description, perceptual
    // intent with black-point compensation; InvertedCmyk pictures become Rgb. Returns false
    // when the description cannot be used (a damaged profile, or one of a colour space other
    // than the pixels'): the pixels are then left as stored, CMYK ones turned to RGB by the
    // plain formula.
    bool toSrgb(DecodedPicture &picture);

    // The same for a picture whose rows come one at a time: readies the conversion of
    // pixels of this layout (Grey, Rgb or Rgba) from the description, and returns false
    // when it cannot be used (convertRows then leaves them as stored).
    bool startRows(const ColourDescription &description, PixelLayout layout);
    // Converts count pixels of the layout given to startRows in place, as toSrgb would.
    void convertRows(std::uint8_t *pixels, std::size_t count);

    struct Cache;

private:
    std::unique_ptr<Cache> cache;
    void *rowTransform = nullptr;   // startRows's, held by cache; none for no conversion
};

// The plain CMYK to RGB formula for inverted inks, for pictures without a usable profile:
// 4 bytes a pixel become 3, in place; the vector shrinks to fit.
void invertedCmykToRgb(std::vector<std::uint8_t> &pixels);

} // namespace pictavo
