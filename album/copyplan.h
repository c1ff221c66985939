#pragma once

// Web-sized copies of the album's pictures, an option of the folder settings: for each
// picture browsers can show that is larger than its place on the page, an upright JPEG
// copy without the original's metadata for the thumbnail (150 pixels wide, shown 75 wide),
// for the picture section at 1x and 2x screen density, and for the picture viewer on a large
// screen (fitted into 2560 x 1600), kept in the folder "web" of the picture folder. A list in that folder records what each copy was made from, so a copy is
// made again only when its picture or its settings change, and the copies of pictures that
// have left the folder are removed.
//
// This is the plan of them: which copies a picture gets and at what size, their names, and
// the list's lines. Making them is album/copies.h.

#include "core/Common.h"
#include "core/State.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

inline constexpr const char *WebFolderName = "web";
// The list of the copies made, inside the web folder.
inline constexpr const char *WebIndexName = "copies.lst";
inline constexpr int ThumbCopyWidth = 150;
inline constexpr int ThumbShownWidth = 75;
// The thumbnails from the 25th and the pictures from the second are loaded as the reader
// scrolls to them: with the thumbnails above it, the second picture is never on the first
// screen.
inline constexpr std::size_t LazyThumbnailsFrom = 24;
inline constexpr std::size_t LazyPicturesFrom = 1;
// The box the viewer copy is fitted into: a large screen's, 2560 x 1440 or 1440 x 900 at
// twice the density, with room for the viewer's bar and text.
inline constexpr int ViewerCopyWidth = 2560;
inline constexpr int ViewerCopyHeight = 1600;

// The size the page of web copies shows a picture at, and its 1x copy's size: fitted into
// the box FitForAlbum fits into (768 x 400), the side the box binds exact and the other
// rounded to nearest from the picture's own ratio; a picture that fits keeps its size.
PictureSize webShownSize(PictureSize upright);

// The copies of a picture of this kind and upright size, planned as JPEG pictures. JPEG
// pictures and bitmaps get them, as do PNG, GIF, WebP, AVIF and HEIC pictures; icons and
// metafiles keep their originals. The copies' maker gives a picture with transparency PNG
// or WebP copies instead (alphaCopyFormat), and keeps the original of an animation. A HEIC picture, which only
// Safari shows, gets a thumbnail and a 1x copy however small, at its own size where it is
// no larger than they are (and then no 2x copy, which would be the same). The thumbnail is
// made when the picture is wider than 150 pixels; the 1x copy, at webShownSize, when that
// makes it smaller, and then the 2x copy too: twice the 1x size, or the picture's own size
// when it is smaller than that. Each copy's side that is not fixed (the thumbnail's
// height, the one the box does not bind) is rounded to nearest from the picture's own ratio.
// A picture wider than its 2x copy also gets the viewer copy, fitted into ViewerCopyWidth x
// ViewerCopyHeight, or at its own size where it fits; the page's first view never loads it.
WebCopyPlan planWebCopies(std::optional<PictureKind> kind, PictureSize upright);
// The copies of a video of this upright size: the poster's thumbnail and 1x copy however
// small (a browser cannot show the clip as a picture), its 2x copy as a picture's, and the
// playable copy (album/videocopies.h); no viewer copy, the viewer plays the clip itself.
WebCopyPlan planVideoCopies(PictureSize upright);
// The copies of a moving photo's clip of this upright size: its playable copy alone, the
// photo being its poster.
WebCopyPlan planLiveClipCopies(PictureSize upright);

// The format of the copies of a picture with transparency: WebP for a picture stored
// lossily (an AVIF; a WebP, when lossyWebp: its bitstream is VP8), whose PNG copies would
// weigh several times what it does; PNG for the others (PNG, GIF, a lossless WebP, HEIC),
// which it keeps as they are.
WebCopyFormat alphaCopyFormat(std::optional<PictureKind> kind, bool lossyWebp);

// The copy's file name inside the web folder: the whole original name, then ".thumb.jpg",
// ".1x.jpg", ".2x.jpg" or ".view.jpg" (".png" for PNG copies, ".webp" for WebP ones). No
// ending is longer than the thumbnail's, which sets the longest name that has copies.
std::string webCopyName(const std::string &fileName, WebCopyKind kind,
                        WebCopyFormat format = WebCopyFormat::Jpeg);
// Whether a name could be one of webCopyName's (no "/", one of the endings): the only files
// the removal of departed pictures ever deletes.
bool isWebCopyName(std::string_view name);
// A video's playable copy inside the web folder: the whole original name, then ".mp4".
std::string webVideoName(const std::string &fileName);

// Whether every copy's name of this picture fits a folder whose names take at most
// nameMax bytes (those of WebP copies for an AVIF or WebP picture, by its name's kind). A picture whose copy names do not fit keeps its original.
bool copyNamesFit(const std::string &fileName, std::size_t nameMax);

// Why a picture keeps its original and gets no copies.
enum class KeptOriginal {
    Layout,     // a bitmap of a layout that is not decoded
    TooLarge,   // more pixels, or a decode of more memory, than the decoding limits allow
    Damaged,    // its data cannot be decoded
    LongName,   // its copies' names would be longer than the folder takes
    Animation,  // a GIF, WebP or PNG of more than one frame, or an AVIF sequence, which a copy would stop
    NoHeifLibrary,   // an AVIF or HEIC picture on a system without libheif
    NoFfmpeg,        // a video on a system without ffmpeg and ffprobe
    VideoFailed,     // a video ffprobe or ffmpeg failed on
    VideoCutShort,   // a video whose ffmpeg ran past its time limit or was killed
};

// What the album tells once when its AVIF and HEIC pictures keep their originals for want
// of libheif: on standard error from the command line, in the closing message in the window.
inline constexpr std::string_view HeifLibraryMissingText =
    "The HEIF library is not installed: the HEIC and AVIF pictures keep their originals, which most browsers "
    "cannot show (apt install libheif1)";

// The same when videos keep their originals for want of ffmpeg.
inline constexpr std::string_view FfmpegMissingText =
    "ffmpeg is not installed: the videos keep their originals, which some browsers cannot play (apt install ffmpeg)";

// The list's name for a picture that keeps its original, so that a rerun need not read it
// again to find that out, and the check can tell why. No file has the name.
std::string keptOriginalName(const std::string &fileName);
// The settings text of that entry, and back: "original kept", then why for all but Layout.
std::string keptOriginalSettings(KeptOriginal why);
std::optional<KeptOriginal> keptOriginalOf(std::string_view settings);

// The list's name for the size a picture has as decoded where its header says another (its
// copies follow the picture as decoded), so that a rerun plans them so without decoding it
// again, and the check can tell. No file has the name. Its settings text, and back.
std::string decodedSizeName(const std::string &fileName);
std::string decodedSizeSettings(PictureSize decoded);
std::optional<PictureSize> decodedSizeOf(std::string_view settings);

// One line of the list: a copy and what it was made from.
struct WebCopyEntry {
    std::string copy;          // the copy's name in the web folder
    std::string source;        // the picture's file name
    std::uint64_t size = 0;    // the picture file's size and modification time when copied
    std::int64_t mtimeNs = 0;
    std::string settings;      // size, quality and method of the copy
    friend bool operator==(const WebCopyEntry &, const WebCopyEntry &) = default;
};

// The settings text of a copy of this size and format.
std::string webCopySettings(PictureSize size, WebCopyFormat format = WebCopyFormat::Jpeg);
// Ends the settings text of a copy made from a JPEG picture whose data ends early (the copy
// shows grey where the data is missing, as browsers show the picture).
inline constexpr std::string_view EndedEarlyNote = ", from data that ends early";
// Whether the list's entry listed records the copy wanted, such notes aside (and those of
// how a video's playable copy was made).
bool listsCopy(const WebCopyEntry &listed, const WebCopyEntry &wanted);
// Ends the settings text of a copy made from a picture whose colour profile is broken (its
// colours taken as stored), after any other note.
inline constexpr std::string_view BrokenProfileNote = ", colours as stored: the profile is broken";
// The list's text and back; lines that cannot be read are dropped.
std::string formatWebIndex(const std::vector<WebCopyEntry> &entries);
// The list's text as formatWebIndex makes it, a part at a time: its first line, then each
// entry's line, each with its end of line.
void appendWebIndexHeading(std::string &out);
void appendWebIndexLine(std::string &out, const WebCopyEntry &entry);
std::vector<WebCopyEntry> parseWebIndex(std::string_view text);

} // namespace pictavo
