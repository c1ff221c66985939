#pragma once

// The check before publishing: what in the album, as it would be made now, will break, leak
// or weigh too much once the page is on the web. It reads what the album reads and writes no
// file at all.

#include "album/copies.h"
#include "core/State.h"

#include "imaging/probes/probes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// In the order the findings are reported.
enum class FindingKind {
    Refused,       // the album would be refused: no title or no index file name
    LeftOut,       // a file of a kind that the album takes only with the option AllKinds or Videos
    Metafile,      // browsers cannot show it
    EndsEarly,     // a JPEG whose data ends early: browsers show it partly grey
    SafariOnly,    // a HEIC picture, or an HEVC or ProRes video, that the page shows as it is
    Misnamed,      // a HEIF picture under the extension of another coding, shown as it is
    CaseClash,     // names that differ only in letter case
    BadName,       // control characters, bytes that are not UTF-8, blanks at the ends, too long
    NoDescription, // an empty description
    Captions,      // pictures without a description whose files hold captions, left unused
    DescriptionCut, // the picture line loses its closing tag or more
    BrokenMarkup,  // tags of a title or description that do not balance
    Location,      // a picture whose EXIF or XMP carries a GPS position
    WebCopy,       // with web copies: a picture that keeps its original, or whose copies' colours may be off
    TooHeavy,      // the first view loads more than HeavyPageBytes, or a video shown as it is weighs more than HeavyVideoBytes
    Stops,         // a picture or file that would stop the album
    Template,      // an include marker missing or written twice
};

// The kind's name in the JSON lines: "no-description", ...
std::string_view findingKindId(FindingKind kind);
// The kind as a heading: "No description", ...
std::string_view findingKindTitle(FindingKind kind);

struct Finding {
    FindingKind kind = FindingKind::Refused;
    // The picture number (from 1) that the finding is about; 0 for the page or another file.
    std::size_t picture = 0;
    // The picture's file name, or the page's, the template's or another file's: its bytes,
    // printed through printableName.
    std::string name;
    std::string problem; // what is wrong
    std::string advice;  // what to do
    friend bool operator==(const Finding &, const Finding &) = default;
};

// What reading one picture file gave.
struct PictureFacts {
    std::optional<std::string> error; // the text the album would stop with
    PictureSize size;                 // as measured (0 x 0 when a side is not positive)
    std::uint64_t fileBytes = 0;
    // Its EXIF or XMP holds a GPS position (JPEG: its first EXIF block; PNG, WebP, AVIF
    // and HEIC: the blocks their probe found).
    bool hasGps = false;
    bool endsEarly = false;           // a JPEG whose data stops before its end marker
    // The caption its file holds (imaging/captions.h), read for a picture without a
    // description only.
    std::optional<std::string> caption = std::nullopt;
    HeifCoding coding = HeifCoding::Unknown; // what a HEIF file's brands say it holds
    // The page shows the file itself, not only copies of it.
    bool originalShown = true;
    // With web copies: the bytes of this picture that the first view loads (its thumbnail
    // and its 1x picture, each a copy or the original, when the page does not load them
    // late). Without web copies the original is counted, once a file.
    std::uint64_t webBytes = 0;
    // With web copies: why the picture keeps its original, or that its copies were made
    // with its colours as stored (from the list in the web folder, and its name's length).
    WebCopyNote web = {};
    // With the option Videos, for a video: what its header says.
    std::optional<ProbedVideo> video = {};
};

// A file other than a picture that the album would stop at (the catalogue, the template,
// the e-mail fragment), with the error it would stop with.
struct FileProblem {
    std::string name;
    std::string error;
};

// Everything the findings are computed from.
struct CheckInput {
    std::vector<TPicRec> pictures;   // the list as the album would walk it, descriptions merged
    std::vector<PictureFacts> facts; // one for each picture, in list order
    PageSettings page;
    // The template's lines when the folder has one; none when the default would be made.
    std::optional<LineList> templateLines;
    // That template's name as the folder holds it; empty: the index name and ".SRC".
    std::string templateName;
    std::vector<FileProblem> fileProblems;
    std::uint64_t pageBytes = 0;     // the index page as it would be written
    bool webCopies = false;          // the page shows web-sized copies: count webBytes
    // The folder's files of the kinds that the album takes only with the option AllKinds or
    // Videos, when it is off.
    std::vector<std::string> leftOut;
    // How many pictures without a description have a caption in their files that the album
    // would leave unused (without --captions).
    std::size_t unusedCaptions = 0;

    // With the option Videos: the moving photos whose clips the listing joined to them.
    std::size_t livePhotos = 0;
};

inline constexpr std::uint64_t HeavyPageBytes = 10'000'000;
inline constexpr std::uint64_t HeavyVideoBytes = 50'000'000;
inline constexpr std::uint64_t ReaderBitsPerSecond = 10'000'000;

struct CheckReport {
    std::size_t pictures = 0;
    // The page plus every picture file its images point to, each counted once.
    std::uint64_t firstViewBytes = 0;
    std::vector<Finding> findings; // grouped by kind, pictures in list order within a kind
    std::size_t livePhotos = 0;    // the clips joined to their photos (the option Videos)
};

// The findings, computed from input alone.
CheckReport checkAlbum(const CheckInput &input);

// Reads, in the current directory (the picture folder), what an album made with s's page
// settings from s.common.PicList would read, and checks it. Merges the catalogue's
// descriptions into PicList, as the description editor's button does; writes no file.
// s.vinfo must be read already. The pictures are read on up to threads threads (0: the
// pool's default). With takeCaptions (--captions) the pictures without a description take
// their files' captions first, as the album would (TakeCaptions); without it the captions
// left unused are counted.
CheckReport CheckAlbum(State &s, unsigned threads = 0, bool takeCaptions = false);

// The pieces of the findings, pure.
// A name as it can be printed: control characters and bytes that are not UTF-8 as \xNN.
std::string printableName(std::string_view name);
// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isUtf8(std::string_view text);
// What is wrong with a file name on the web, joined by ", "; empty when nothing is.
std::string nameProblems(std::string_view name);
// The first place where the tags of text do not balance, as a phrase ("<b> is never
// closed"); empty when they balance. Void elements (br, img, hr, ...) and elements whose end
// tag may be left out (p, li, td, ...) need no closing tag; comments must end.
std::string markupProblem(std::string_view text);

// Whether a template has the viewport line that lets phones show the page at their width.
bool hasViewportLine(const LineList &templateLines);

// One finding as a line: "name: problem; advice".
std::string findingLine(const Finding &finding);
// "N pictures, N findings, page N MB".
std::string summaryLine(const CheckReport &report);
// The same as JSON objects, one a line, without the line break. A name that printableName
// changes also comes as "nameBytes", its bytes in hexadecimal, so a script can find the file.
std::string findingJson(const Finding &finding);
std::string summaryJson(const CheckReport &report);
// 12345678 -> "12.3 MB" (millions of bytes).
std::string megabytes(std::uint64_t bytes);

} // namespace pictavo
