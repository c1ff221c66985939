#pragma once

// The one reader of JPEG files: the frame size and the EXIF facts from the headers (for the
// measuring, reading only the blocks of the file it needs), and decoding at a reduced DCT
// scale into upright 8-bit RGB rows. libjpeg stays behind this header.

#include "imaging/decode.h"
#include "imaging/probes/probes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// An EXIF time from the texts of its three entries: "YYYY:MM:DD HH:MM:SS" (DateTime,
// DateTimeOriginal), its fraction of a second as digits (SubSecTime...), its offset as
// "+HH:MM" or "-HH:MM" (OffsetTime...), each possibly padded with blanks or zero bytes. None
// for a date or time out of range, one of another form, and the placeholder of zeros or
// blanks that cameras write without a clock; subseconds or an offset of another form are
// left out, and the time stands.
std::optional<TakenTime> parseExifTime(std::string_view dateTime, std::string_view subSeconds = {},
                                       std::string_view offset = {});

// What a JPEG file's headers say. An empty file is 0 x 0 without EXIF.
struct JpegInfo {
    int width = 0;        // the frame as stored, before turning upright
    int height = 0;
    int orientation = 1;  // the first EXIF block's Orientation, 1 to 8 (1 when none or invalid)
    bool hasGps = false;  // that block's IFD0 holds a GPSInfo pointer (tag 0x8825)
    std::optional<TakenTime> taken = std::nullopt; // that block's time taken (see ExifTags::taken)
    friend bool operator==(const JpegInfo &, const JpegInfo &) = default;
};

// Decoded pixels, upright: rows top to bottom, each width * 3 bytes of R, G, B, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// What an EXIF block's IFD0 and Exif IFD say about the picture.
struct ExifTags {
    int orientation = 0; // 1 to 8; 0 when the block has no valid Orientation entry
    bool hasGps = false;
    // The Exif IFD's DateTimeOriginal with its SubSecTimeOriginal and OffsetTimeOriginal,
    // else IFD0's DateTime; none when neither holds a valid time. Taken only from bytes
    // that the payload holds already (ExifBytes::held).
    std::optional<TakenTime> taken = std::nullopt;
    friend bool operator==(const ExifTags &, const ExifTags &) = default;
};

// Random access to an APP1 payload, so that only the bytes where IFD0 lies are read.
class ExifBytes {
public:
    // The payload's length.
    virtual std::size_t size() const = 0;
    // The n bytes at offset at of the payload, or an empty span when they are not all
    // there (beyond the payload, or unreadable).
    virtual Bytes get(std::size_t at, std::size_t n) = 0;
    // The same, for bytes that have been read already: nothing more is read for them.
    virtual Bytes held(std::size_t at, std::size_t n) { return get(at, n); }

protected:
    ~ExifBytes() = default;
};

// The tags of an APP1 payload ("Exif\0\0", then a TIFF block in either byte order). Every
// offset is checked; a damaged block gives what was found before the damage.
ExifTags exifTags(ExifBytes &payload);
ExifTags exifTags(Bytes payload);
// The same for a bare TIFF block, without the "Exif\0\0" before it (PNG's eXIf chunk).
ExifTags tiffTags(ExifBytes &payload);

// Whether a picture stored with this EXIF orientation is shown with width and height
// swapped (orientations 5 to 8).
inline bool orientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The picture's size as shown: the frame turned by its orientation.
inline PictureSize uprightSize(const JpegInfo &info)
{
    if (orientationSwapsSides(info.orientation))
        return {info.height, info.width};
    return {info.width, info.height};
}

// The size libjpeg decodes a frame side to at scale scaleNum/8: the side times scaleNum
// divided by 8, rounded up.
inline int scaledSide(int side, int scaleNum)
{
    return static_cast<int>((static_cast<long long>(side) * scaleNum + 7) / 8);
}

// The smallest scale numerator M (1 to 8) at which the picture, decoded at M/8 and turned
// upright, is at least minWidth x minHeight (upright sides); 8 when none smaller is.
int smallestScaleFor(const JpegInfo &info, int minWidth, int minHeight);

// The scale a decode for resizing takes: the smallest of 1/8, 2/8 and 4/8 (libjpeg's fast
// reduced transforms) at which the picture is at least minWidth x minHeight and its sides
// divide exactly, else 8. At the other scales a decode is slower than the whole picture's,
// and a side that does not divide ends in a part pixel, which shifts a resized copy by a
// fraction of a pixel: visibly softer.
int exactScaleFor(const JpegInfo &info, int minWidth, int minHeight);

// "JPEG error #" and libjpeg's message code: the text of every JPEG failure.
std::string jpegErrorText(int code);

// Turns stored rows (width x height, channels bytes a pixel) upright by an EXIF orientation
// into out, which gets the upright width and height; orientations outside 2..8 copy them
// unchanged.
void turnUpright(const std::uint8_t *rows, int width, int height, int channels, int orientation,
                 std::vector<std::uint8_t> &out, int &outWidth, int &outHeight);
inline void turnUpright(const std::uint8_t *rows, int width, int height, int orientation, Image &out)
{
    turnUpright(rows, width, height, 3, orientation, out.rgb, out.width, out.height);
}

// Chooses the scale numerator (1 to 8) once the headers are read.
using ScaleChoice = std::function<int(const JpegInfo &)>;

// A JPEG reader and decoder for one file after another, on one thread at a time: its
// libjpeg state is made at the first use and kept for reading headers, since making it
// costs more than reading one file's headers (a decode makes it afresh). Every function returns 0 or libjpeg's message code (see
// jpegErrorText); after an error the object serves the next file afresh.
class JpegDecoder final : public KindDecoder {
public:
    JpegDecoder();
    ~JpegDecoder() override;
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    // The headers of the open file fd, from offset 0 up to the first scan, read by pread
    // of the 4 KiB blocks where they lie (the scan data and the rest of an EXIF block are
    // never read). The file position is not used or moved.
    int readHeaders(int fd, JpegInfo &info);
    // The same, for a whole file in memory.
    int readHeaders(std::span<const std::uint8_t> file, JpegInfo &info);

    // Decodes a whole file in memory at scale scaleNum/8 (1 to 8) into out, turned upright;
    // info, when given, gets the headers' facts. Grayscale, YCbCr and RGB pictures come out
    // as RGB, CMYK and YCCK ones too (their inks stored inverted, as Adobe writes them).
    // Damaged scan data gives what can be decoded, as warnings are not errors. The limits of
    // a DecodeRequest's defaults hold (see below): a picture beyond them is
    // JERR_OUT_OF_MEMORY.
    int decode(std::span<const std::uint8_t> file, int scaleNum, Image &out, JpegInfo *info = nullptr);
    // The same, with the scale chosen from the headers, e.g.
    //   [&](const JpegInfo &i) { return smallestScaleFor(i, 500, 300); }
    int decode(std::span<const std::uint8_t> file, const ScaleChoice &choose, Image &out, JpegInfo *info = nullptr);

    // Whether the last file read ran out of bytes before its end marker (libjpeg's warning
    // "Premature end of JPEG file"): a decode then fills what is missing with grey.
    bool endedEarly() const;

    // The decoding of every picture kind (imaging/decode.h): at exactScaleFor
    // request.atLeast, read from the file as libjpeg asks; grey pictures stay grey, CMYK
    // and YCCK ones come out InvertedCmyk, and the colour description is the profile of the
    // file's APP2 ICC_PROFILE segments; DecodeResult::endedEarly is endedEarly(). A picture
    // with more pixels at that scale than request.maxPixels, or whose progressive
    // coefficients need more than request.maxBufferBytes, is TooLarge before any scan is
    // read; one with more than request.maxScans scans is Damaged.
    DecodeResult decode(const PictureInput &input, const DecodeRequest &request, DecodedPicture &out) override;

    // The libjpeg objects, known only inside the JPEG core.
    struct State;

private:
    bool ready();
    // A decode starts from a new libjpeg state: libjpeg keeps the quantization and Huffman
    // tables of one file for the next (as for a stream of pictures sharing their tables), so
    // that a file lacking some would be decoded with the tables of the one before it.
    bool readyAfresh();
    std::unique_ptr<State> state;
};

} // namespace pictavo
