#pragma once

// One probe per picture format: header bytes (or a ProbeSource over the file) in, width,
// height and orientation out. Each throws Error with the picture loader's text when the
// bytes do not hold a picture of its kind.

#include "imaging/picturebytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

inline constexpr std::int32_t StandardIconSize = 32;
inline constexpr std::int32_t ScreenPixelsPerInch = 96;

// When a picture was taken, as an EXIF block records it: the wall-clock time of the place
// where it was taken, and that clock's offset from UTC where the block gives one.
struct TakenTime {
    std::int64_t seconds = 0;     // the wall-clock time, as seconds from 1970-01-01 00:00:00 of that clock
    std::int32_t nanoseconds = 0; // the subseconds, 0 when none are given
    bool hasOffset = false;
    std::int32_t offsetMinutes = 0; // east of UTC, with hasOffset
    // The instant, for a time with its offset.
    std::int64_t utcSeconds() const { return seconds - std::int64_t{offsetMinutes} * 60; }
    friend bool operator==(const TakenTime &, const TakenTime &) = default;
};

// A block of metadata that a probe passed on its way, and where it lies in the file: read
// by whoever wants more of it than the turn (the check looks for a GPS position there),
// never by the probe itself.
struct MetadataBlock {
    enum class Form {
        Exif,     // an EXIF block, with or without "Exif\0\0" before its TIFF block
        HeifExif, // a HEIF Exif item: the 4-byte offset to its TIFF block, then the block
        PngExif,  // a PNG eXIf chunk's data (a TIFF block), whose CRC must hold
        PngText,  // a PNG iTXt chunk's data: XMP under the keyword "XML:com.adobe.xmp"
        Xmp,      // an XMP packet
        WebpChunks, // WebP chunks, walked by findWebpXmp for the XMP chunk among them
        PngLatin1Text,     // a PNG tEXt chunk's data: a keyword and its Latin-1 text
        PngCompressedText, // a PNG zTXt chunk's data: a keyword and its text, compressed
        PhotoshopResources, // a JPEG APP13 segment's payload: "Photoshop 3.0\0" and its image resources
    };
    Form form = Form::Exif;
    std::uint64_t offset = 0; // of the block; of the chunk's data for PNG
    std::uint64_t length = 0;
    friend bool operator==(const MetadataBlock &, const MetadataBlock &) = default;
};
// A probe records at most this many blocks.
inline constexpr std::size_t MaxMetadataBlocks = 16;

// What the brands of a HEIF file's file type box say its pictures are coded as: its major
// brand when that names a coding, else the first compatible brand that does; Unknown for
// the general HEIF brands alone, and for the other kinds.
enum class HeifCoding { Unknown, Avif, Hevc };

// What the header of a kind that records its orientation says: the picture as stored, and
// how it is turned to be shown, as an EXIF Orientation (1 upright, 6 a quarter turn
// clockwise, ... 5 to 8 with the sides swapped); and what the probe found on its way,
// without reading more for it.
struct ProbedPicture {
    PictureSize stored;
    int orientation = 1;
    HeifCoding coding = HeifCoding::Unknown;
    std::vector<MetadataBlock> metadata; // in file order
    PictureSize upright() const
    {
        return orientation >= 5 && orientation <= 8 ? PictureSize{stored.height, stored.width} : stored;
    }
    friend bool operator==(const ProbedPicture &, const ProbedPicture &) = default;
};

// A file already in memory, as the probes' callers give it: the memory kind of the one
// picture-bytes adapter.
using MemorySource = PictureBytes;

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

// The XMP chunk among the WebP chunks of a WebpChunks block: where its packet lies; none
// when it is not among them.
std::optional<MetadataBlock> findWebpXmp(ProbeSource &source, const MetadataBlock &chunks);

// Whether a metadata block of the file that source reads holds a GPS position: an EXIF
// block whose IFD0 has a GPSInfo pointer (a PNG chunk's only when its CRC holds), or XMP
// with a GPSLatitude that has a value. Reads only the block (of WebP chunks, their headers
// up to the XMP chunk, and it), and a block of more than MaxMetadataBytes not at all; a
// block that cannot be read holds none.
inline constexpr std::size_t MaxMetadataBytes = 1 << 20;
bool holdsPosition(ProbeSource &source, const MetadataBlock &block);
// The time taken that the first EXIF block among blocks to give one records (as
// ExifTags::taken), from the bytes that source holds already: nothing is read for it, so a
// block (or the part of it with the time) that the probe's reads did not bring in gives
// none. A PNG chunk counts only when its CRC holds.
std::optional<TakenTime> heldTakenTime(const PictureBytes &source, const std::vector<MetadataBlock> &blocks);
// Whether XMP text gives a GPSLatitude (exif:GPSLatitude, or without its prefix) a value,
// as an attribute or as an element's text.
bool xmpHoldsPosition(std::string_view xmp);

// Whether a JPEG file's data reaches its end marker FF D9: the markers are walked from the
// start, each segment stepped over by its length, and the entropy-coded data after each
// scan header read in bounded pieces up to the next marker. False for data that stops
// before it or is not a JPEG file's.
bool reachesJpegEnd(ProbeSource &source);
// The metadata blocks of a JPEG file's segments before its first scan, in file order: each
// APP1 EXIF block (Exif, "Exif\0\0" first), APP1 XMP packet (Xmp, after its namespace
// "http://ns.adobe.com/xap/1.0/\0") and APP13 block of Photoshop image resources. Only the
// segments' headers and the first bytes of each APP1 are read; none for data that is not a
// JPEG file's.
std::vector<MetadataBlock> jpegMetadataBlocks(ProbeSource &source);

// What a HEIF reader decodes for the primary item: its canvas before its transforms (a
// grid's or an overlay's output size from the item's data, else its ispe), the same
// shown (cropped and turned, as probeHeif's upright size), and the pixels of the coded
// images it decodes for it (each tile of a grid or an overlay, as often as it is placed;
// else the item's own). sequence: the file holds an image sequence (brand "avis", or a
// movie box), of which the item is a still.
struct HeifDecoding {
    PictureSize canvas;
    PictureSize shown;
    std::int64_t codedPixels = 0;
    bool derived = false;   // a grid or an overlay
    bool sequence = false;
};
HeifDecoding probeHeifDecoding(ProbeSource &source, std::string_view invalidText);

// ---- videos ----

// The coding of a video track, as its sample entry or codec id names it.
enum class VideoCoding { Other, H264, Hevc, ProRes, Av1, Vp8, Vp9 };

// What a video file's header says of its first video track and of the file, read without
// decoding anything.
struct ProbedVideo {
    // The track's size as shown before its turn: an MP4 or QuickTime track header's width
    // and height (their whole part; the sample entry's where those are 0), a WebM track's
    // DisplayWidth and DisplayHeight (else PixelWidth and PixelHeight).
    PictureSize size;
    // Degrees clockwise that the track's matrix turns it by to be shown: 0, 90, 180 or 270.
    int rotation = 0;
    // The length, in milliseconds; 0 when the header gives none.
    std::int64_t durationMs = 0;
    VideoCoding coding = VideoCoding::Other;
    // The codec as the file names it: the sample entry's four characters ("avc1", "hvc1",
    // "apch"), a WebM track's CodecID ("V_VP9").
    std::string codec = {};
    // The same of the first audio track; empty for a file without one.
    std::string audioCodec = {};
    // The file's metadata gives the place where it was recorded: a QuickTime "\xA9xyz" or
    // 3GPP "loci" box of the movie's user data, or an ISO 6709 location key of its
    // metadata items.
    bool hasPlace = false;
    PictureSize shown() const { return rotation % 180 != 0 ? PictureSize{size.height, size.width} : size; }
    friend bool operator==(const ProbedVideo &, const ProbedVideo &) = default;
};

// MP4 and QuickTime files: the movie box wherever it stands among the top-level boxes, read
// in one piece when it is at most MaxMovieBytes (else box by box). WebM and Matroska files:
// the EBML header's DocType, the Segment's Info and Tracks, Clusters stepped over unread.
// Each throws Error(invalidText) ("QuickTime movie is not valid") for a file that is not of
// its kind, whose header is damaged or cut short, or that holds no video track.
inline constexpr std::size_t MaxMovieBytes = 8 << 20;
ProbedVideo probeMp4(ProbeSource &source, std::string_view invalidText);
ProbedVideo probeWebm(ProbeSource &source, std::string_view invalidText);

} // namespace pictavo
