#pragma once

// One probe per picture format: header bytes in, width and height out. Each throws Error
// with the picture loader's text when the bytes do not hold a picture of its kind.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pictavo {

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

inline constexpr std::int32_t StandardIconSize = 32;
inline constexpr std::int32_t ScreenPixelsPerInch = 96;

using Bytes = std::span<const std::uint8_t>;

// What the header of a kind that records its orientation says: the picture as stored, and
// how it is turned to be shown, as an EXIF Orientation (1 upright, 6 a quarter turn
// clockwise, ... 5 to 8 with the sides swapped).
struct ProbedPicture {
    PictureSize stored;
    int orientation = 1;
    PictureSize upright() const
    {
        return orientation >= 5 && orientation <= 8 ? PictureSize{stored.height, stored.width} : stored;
    }
    friend bool operator==(const ProbedPicture &, const ProbedPicture &) = default;
};

// The bytes of one picture file, as the probes of kinds whose headers have no fixed length
// (PNG chunks, a HEIF meta box) read them: a range at a time, each read bounded by the
// probe.
class ProbeSource {
public:
    // The bytes from offset on, length of them or fewer where the file ends; valid until the
    // next read. Throws Error("Stream read error") when the file cannot be read.
    virtual Bytes read(std::uint64_t offset, std::size_t length) = 0;

protected:
    ~ProbeSource() = default;
};

// A file already in memory.
class MemorySource final : public ProbeSource {
public:
    explicit MemorySource(Bytes bytes) : bytes(bytes) {}
    Bytes read(std::uint64_t offset, std::size_t length) override
    {
        if (offset >= bytes.size())
            return {};
        const auto at = static_cast<std::size_t>(offset);
        return bytes.subspan(at, std::min(length, bytes.size() - at));
    }

private:
    Bytes bytes;
};

// A bitmap file's header and colour table; fileSize is the whole file's length, so a
// colour table that the file does not hold is found without reading it.
PictureSize probeBmp(Bytes header, std::uint64_t fileSize);
PictureSize probeIco(Bytes header);
// Enhanced or placeable Windows metafile, decided by the content.
PictureSize probeMetafile(Bytes header);

// The kinds of the option AllKinds. Each throws Error("PNG image is not valid", ...) for a
// file that is not of its kind or whose header is damaged or cut short.
ProbedPicture probePng(ProbeSource &source);
ProbedPicture probeGif(ProbeSource &source);
ProbedPicture probeWebp(ProbeSource &source);
// AVIF, HEIC and HEIF files: one container; invalidText is the error's text ("AVIF image is
// not valid").
ProbedPicture probeHeif(ProbeSource &source, std::string_view invalidText);

} // namespace pictavo
