#pragma once

// PNG, GIF, WebP, AVIF and HEIC pictures made in memory by the kinds' own encoders, for
// tests and benchmarks: a small gradient, with an orientation and a colour profile where
// the kind records them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pictavo::test {

using KindBytes = std::vector<std::uint8_t>;

struct KindFixture {
    int width = 16;
    int height = 8;
    // The EXIF Orientation (PNG eXIf, WebP EXIF; with heifExif a HEIF EXIF item) or the
    // HEIF transforms (irot, imir) that show the picture so; 0 records none.
    int orientation = 0;
    bool alpha = false;
    // An ICC profile of this many bytes (PNG iCCP, WebP ICCP, HEIF colr), of bytes that
    // compress badly; 0 for none.
    std::size_t profileBytes = 0;
    // Noise of up to this much on each sample, as a photo's detail (0: a smooth gradient).
    int noise = 0;
    // The pixels, RGBA with straight alpha (width * height * 4 bytes, and alpha set), in
    // place of the gradient; empty for the gradient. Not for GIF.
    std::vector<std::uint8_t> rgba = {};
    // GIF and WebP: this many frames, each a shade of its own; more than one is an animation.
    // A GIF with alpha has its colour 0 (the top left pixel) transparent in every frame.
    int frames = 1;
    // HEIF: the YCbCr matrix of the nclx colour box (its number) and whether the samples
    // are in full range; 0 for libheif's default.
    int heifMatrix = 0;
    bool heifFullRange = true;
    // An EXIF block (PNG eXIf, WebP EXIF, HEIF EXIF item) whose IFD0 points to a GPS block.
    bool gps = false;
    // The EXIF DateTimeOriginal and OffsetTimeOriginal of that block (texts as in
    // JpegFixture); empty for none.
    std::string taken = {};
    std::string takenOffset = {};
    // An XMP packet (PNG iTXt "XML:com.adobe.xmp", WebP XMP chunk, HEIF XMP item); empty
    // for none.
    std::string xmp = {};
    // HEIF: the primaries and the transfer curve of that nclx box (their numbers; with
    // heifMatrix set), 0 for libheif's default.
    int heifPrimaries = 0;
    int heifTransfer = 0;
    // Every sample of the colour channels this value (a flat grey) in place of the gradient;
    // -1 for the gradient.
    int flat = -1;
    // PNG: its colour chunks. gAMA holds the file's gamma times 100000 (45455 for 1 / 2.2;
    // 0 for none); cHRM the white point's, red's, green's and blue's x and y (all 0 for none).
    int pngGamma = 0;
    bool pngSrgb = false;
    std::array<double, 8> pngChromaticities = {};
    // PNG: grey samples (the gradient's red, or the flat value) in place of RGB, without
    // alpha; with transparentGrey of 0 to 255 a tRNS chunk that makes that value transparent.
    bool grey = false;
    int transparentGrey = -1;
    // GIF: the first frame covers the screen less this many pixels on each side (it starts
    // at inset, inset), the screen's background around it.
    int gifInset = 0;
    // WebP: stored as an animation (an ANIM chunk and ANMF frames), also of one frame.
    bool webpAnimation = false;
};

KindBytes makePng(const KindFixture &fixture);
KindBytes makeGif(const KindFixture &fixture);
// Lossy (VP8) by default; lossless gives VP8L. An orientation, a profile or alpha gives
// a VP8X file with those chunks.
KindBytes makeWebp(const KindFixture &fixture, bool lossless = false);
// HEIC through libheif's HEVC encoder, or AVIF through its AV1 encoder. exifOrientation:
// an EXIF item with that orientation besides (0 for none), which a HEIF reader ignores.
KindBytes makeHeif(const KindFixture &fixture, bool av1 = false, int exifOrientation = 0);

// The primary image's size as libheif shows it, its transforms applied: width, height.
std::pair<int, int> heifShownSize(const KindBytes &bytes);

// The primary image as libheif decodes it with its own HEVC decoder (on one thread): upright,
// its pixels interleaved, R, G, B and with alpha A, rows without padding.
struct HeifPixels {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> pixels;
};
HeifPixels heifPixelsOfLibheif(const KindBytes &bytes);

// The names of the HEVC decoders libheif has, the most preferred first.
std::vector<std::string> heifHevcDecoders();

} // namespace pictavo::test
