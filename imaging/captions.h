#pragma once

// A picture's own caption, as photo managers and cameras write it into the file: one reader
// per metadata form (XMP dc:description, IPTC Caption/Abstract, EXIF ImageDescription and
// UserComment, PNG Description texts), shared by every kind, over the metadata blocks its
// probe records; the words of cameras that are no caption; and the text turned into UTF-8.

#include "imaging/jpeg.h"
#include "imaging/probes/probes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// Of each block, at most this many bytes are read for a caption (a longer XMP packet or
// text chunk is read this far), and no caption is longer.
inline constexpr std::size_t MaxCaptionBlockBytes = 64 * 1024;

// The forms a caption comes from, in the order of preference: the first form that gives one
// is the picture's caption.
enum class CaptionForm { Xmp, Iptc, ExifDescription, ExifUserComment, PngText };

// The camera's names in an EXIF block, by which its boilerplate is known.
struct CameraNames {
    std::string make;
    std::string model;
};

// What an EXIF block says in words: IFD0's ImageDescription, Make and Model (the bytes of
// each, up to MaxCaptionBlockBytes), and the Exif IFD's UserComment as UTF-8 (see
// userCommentText). Read from a bare TIFF block (readTiffBlock) by the one EXIF reader.
struct ExifTexts {
    std::string description;
    std::string userComment;
    std::string make;
    std::string model;
};
ExifTexts exifTexts(ExifBytes &tiff);
// The text of a UserComment's value: its first 8 bytes name the code, "ASCII\0\0\0" (the
// text as utf8OrLatin1 takes it, up to a zero byte) or "UNICODE\0" (UTF-16 in the block's
// byte order, or in that of its byte order mark); empty for any other code (JIS, zeros).
std::string userCommentText(Bytes comment, bool bigEndian);

// The text of XMP's dc:description: of its rdf:Alt, the rdf:li with xml:lang="x-default",
// else the first; or the attribute dc:description="..."; entities and character references
// decoded. None when the packet has none.
std::optional<std::string> xmpDescription(std::string_view xmp);
// The IPTC-IIM Caption/Abstract (record 2, dataset 120) of Photoshop image resources (the
// payload of a JPEG APP13 segment, "Photoshop 3.0\0" first): of the IPTC resource (0x0404),
// as UTF-8 where its coded character set (1:90) is ESC % G, else from Latin-1. None when
// there is none.
std::optional<std::string> iptcCaption(Bytes resources);
// The text of a PNG text chunk's data under the keyword "Description" (tEXt in Latin-1,
// zTXt compressed Latin-1, iTXt UTF-8, compressed or not), or the XMP dc:description of an
// iTXt under "XML:com.adobe.xmp"; form is that of the chunk's block. None for any other
// keyword or a text that cannot be read.
struct PngTextCaption {
    CaptionForm form = CaptionForm::PngText;
    std::string text;
};
std::optional<PngTextCaption> pngTextCaption(Bytes data, MetadataBlock::Form form);

// A caption as the album takes it: line breaks as CR LF, trimmed of characters 0 to 32 at
// both ends; none when nothing is left, or when it is a camera's words: its make or model
// (or begins with one of them), a placeholder in angle brackets ("<Ducky>"), or one of the
// table of cameras' and programs' defaults ("OLYMPUS DIGITAL CAMERA", "DCIM", ...), without
// regard to letter case.
std::optional<std::string> captionText(std::string_view utf8, const CameraNames &camera = {});

// The UTF-8 bytes of c (at most U+10FFFF), added to out.
void appendUtf8(std::string &out, char32_t c);
// Text as UTF-8: bytes that do not make a UTF-8 character each replaced by U+FFFD.
std::string utf8Replaced(std::string_view text);
// Latin-1 (ISO 8859-1) text as UTF-8.
std::string utf8FromLatin1(std::string_view text);
// Text that is valid UTF-8 as it is, else taken as Latin-1: the EXIF texts, which the
// standard calls ASCII and writers fill with either.
std::string utf8OrLatin1(std::string_view text);
// UTF-16 text (bigEndian, unless a byte order mark says otherwise) as UTF-8, up to a zero
// character; an unpaired surrogate becomes U+FFFD.
std::string utf16Text(Bytes text, bool bigEndian);

// The caption of the picture whose metadata blocks source reads (blocks as its probe, or
// jpegMetadataBlocks, recorded them): of the forms found, the first in CaptionForm's order,
// once captionText takes it (the camera's names from the first EXIF block). Reads at most
// MaxCaptionBlockBytes of each block, a range at a time; a block that cannot be read gives
// nothing. None when no block gives a caption.
std::optional<std::string> pictureCaption(ProbeSource &source, const std::vector<MetadataBlock> &blocks);
// The same for a picture file: name (its extension) says its kind, path is where it lies.
// The file is opened and read only as far as its metadata blocks, their headers first (the
// probe's reads). None for a kind without such blocks (bitmaps, icons, metafiles, GIF), and
// for a file that cannot be opened or read, or is not of its kind: the album's reading of
// it tells of those.
std::optional<std::string> fileCaption(const std::string &name, const std::string &path);

} // namespace pictavo
