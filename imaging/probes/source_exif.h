#pragma once

// An EXIF block read a range at a time through a ProbeSource, for the one EXIF reader of
// imaging/jpeg.h: a block that lies in a picture file (a PNG eXIf chunk, a WebP EXIF chunk),
// or a whole block in memory (a source of the memory kind), its tags and the orientation it
// records.

#include "imaging/jpeg.h"
#include "imaging/probes/probes.h"

#include <cstdint>
#include <functional>

namespace pictavo {

class SourcePayload final : public ExifBytes {
public:
    SourcePayload(ProbeSource &source, std::uint64_t start, std::size_t length)
        : source(source), start(start), length(length)
    {
    }
    std::size_t size() const override { return length; }
    Bytes get(std::size_t at, std::size_t n) override
    {
        if (at > length || n > length - at)
            return {};
        const Bytes got = source.read(start + at, n);
        return got.size() == n ? got : Bytes();
    }

private:
    ProbeSource &source;
    std::uint64_t start;
    std::size_t length;
};

// The tags of an EXIF block at start of the file (length bytes), with or without
// "Exif\0\0" before its TIFF block.
inline ExifTags sourceExifTags(ProbeSource &source, std::uint64_t start, std::size_t length)
{
    SourcePayload payload(source, start, length);
    const Bytes prefix = payload.get(0, 6);
    const bool prefixed = !prefix.empty() && prefix[0] == 'E' && prefix[1] == 'x' && prefix[2] == 'i' &&
                          prefix[3] == 'f' && prefix[4] == 0 && prefix[5] == 0;
    return prefixed ? exifTags(payload) : tiffTags(payload);
}

// The orientation such a block records; 1 when it records none.
inline int sourceExifOrientation(ProbeSource &source, std::uint64_t start, std::size_t length)
{
    const ExifTags tags = sourceExifTags(source, start, length);
    return tags.orientation == 0 ? 1 : tags.orientation;
}

// The TIFF block of a block of one of the EXIF forms (Exif, with or without "Exif\0\0";
// HeifExif; PngExif, once its CRC holds), handed to read as a payload read a range at a
// time through source; false, without a call, for the other forms, a block of more than
// MaxMetadataBytes and a PNG chunk whose CRC fails. The one EXIF reader's functions take it
// from there (tiffTags, exifTexts).
bool readTiffBlock(ProbeSource &source, const MetadataBlock &block, const std::function<void(ExifBytes &)> &read);

} // namespace pictavo
