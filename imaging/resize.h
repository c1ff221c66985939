#pragma once

// Resizing of 8-bit RGB rows (3 bytes a pixel, rows contiguous; grey and RGBA ones too) to an exact size with a
// separable filter, one source row at a time, so that the memory used grows with the
// width and the filter's reach, not with the picture's height.

#include "imaging/decode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pictavo {

enum class ResizeFilter {
    Area,      // each target pixel the mean of the source area it covers
    Lanczos3,  // windowed sinc over three lobes, widened by the reduction factor
};

// Resizes a width x height picture of channels bytes a pixel (1, 3 or 4; every channel
// alike, an alpha too) to targetWidth x targetHeight (all at least 1) into out.
void resizePixels(std::span<const std::uint8_t> pixels, int width, int height, int channels, int targetWidth,
                  int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out);

// Resizes a width x height picture of RGBA pixels with straight alpha (not premultiplied) to
// targetWidth x targetHeight into out, the same way. Each colour is weighted by its alpha
// while filtered and divided by the filtered alpha after, so that a transparent pixel lends
// its neighbours none of its colour (an opaque edge against transparent black gets no dark
// fringe); a pixel that comes out fully transparent is transparent black.
void resizeStraightAlpha(std::span<const std::uint8_t> rgba, int width, int height, int targetWidth,
                         int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out);

// The same for a picture given one row at a time, top to bottom, as a decoder gives them:
// only the rows the filter still reaches are kept. After the last of the height rows, out
// holds the resized picture, the same bytes as resizePixels (or resizeStraightAlpha, for
// straightAlpha) makes of the whole picture.
class RowResizer {
public:
    RowResizer(int width, int height, int channels, int targetWidth, int targetHeight, ResizeFilter filter,
               std::vector<std::uint8_t> &out, bool straightAlpha = false);
    ~RowResizer();
    RowResizer(const RowResizer &) = delete;
    RowResizer &operator=(const RowResizer &) = delete;
    // The next source row: width * channels bytes.
    void push(const std::uint8_t *row);
    // Whether every target row is made (the rows after the filter's last reach are not needed).
    bool done() const;
    // The most memory a resizer of these sizes takes (for a picture up to width x height).
    static std::int64_t bytesAtMost(int width, int height, int channels, int targetWidth, int targetHeight);

    struct State;

private:
    std::unique_ptr<State> state;
};

// A picture resized to one size as its decoder hands its rows (DecodeRequest::rows), so that
// its own pixels are never all held; out holds the resized picture once made() says so.
class ResizedRows final : public RowSink {
public:
    ResizedRows(PictureSize size, std::vector<std::uint8_t> &out) : size(size), out(out) {}
    void begin(int width, int height, PixelLayout layout) override;
    void row(std::uint8_t *pixels) override;
    bool made() const { return resizer && resizer->done(); }

private:
    PictureSize size;
    std::vector<std::uint8_t> &out;
    std::optional<RowResizer> resizer;
};

// Resizes a width x height picture to targetWidth x targetHeight (all at least 1) into out.
void resizeRgb(std::span<const std::uint8_t> rgb, int width, int height, int targetWidth,
               int targetHeight, ResizeFilter filter, std::vector<std::uint8_t> &out);

} // namespace pictavo
