#pragma once

// Colour profiles made with the colour library for tests, and the colours the library
// converts to sRGB from them: wide-gamut RGB ones as photos carry, and a CMYK one.

#include <array>
#include <cstdint>
#include <vector>

namespace pictavo::test {

using Icc = std::vector<std::uint8_t>;

// RGB profiles by their primaries: Adobe RGB (1998) with its gamma of 563/256, Display P3
// with the sRGB curve, and sRGB itself.
Icc adobeRgbProfile();
Icc displayP3Profile();
Icc srgbProfile();
// The same profile as a version 2 one whose media white point is D65 (as the colour of the
// display's white, the way version 2 display profiles of older cameras and editors record
// it), without the chromatic adaptation tag of version 4.
Icc asVersion2WithD65White(const Icc &profile);
// A CMYK profile of lookup tables (gridPoints a side, so that larger grids make profiles of
// more than one JPEG segment) that does not follow the plain formula: its cyan ink takes
// away red and green alike.
Icc cmykProfile(int gridPoints = 9);

// The sRGB colour of one RGB (or inverted CMYK, 4 bytes) pixel under a profile, perceptual
// intent with black-point compensation.
std::array<std::uint8_t, 3> srgbOf(const Icc &profile, const std::vector<std::uint8_t> &pixel);

} // namespace pictavo::test
