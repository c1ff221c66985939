#pragma once

// The picture kinds the program reads, one row per file-name extension: what the listing
// matches, how a file of the kind is measured, and the loader's text for any other
// extension; and the video kinds the option Videos lists beside the pictures.

#include "imaging/probes/probes.h"
#include "platform/folder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

enum class PictureKind { Jpeg, Bitmap, Icon, Metafile, Png, Gif, WebP, Avif, Heic };

struct PictureKindRow {
    // Without the dot, lower case; the listing's pattern is "*." + extension.
    std::string_view extension;
    PictureKind kind;
    // The kind as messages name it: "PNG", "HEIC", ...
    std::string_view name;
    // Listed only with the option AllKinds (the kinds beyond JPEG, bitmap, icon, metafile).
    bool allKindsOnly;
    // How many bytes from the file's start the probe is given (fewer when the file is
    // shorter), and the probe; fileSize is the whole file's length. JPEG files have none
    // here: their headers run up to the first scan, wherever it lies, and the JPEG core
    // (imaging/jpeg.h) reads them from the open file.
    std::size_t headerBytes;
    PictureSize (*probe)(Bytes header, std::uint64_t fileSize);
    // The kinds of the option AllKinds instead: headers of no fixed length, read through the
    // source (its first read of headerBytes, further reads only where the header goes on),
    // and an orientation that the measuring applies as a JPEG's.
    ProbedPicture (*probeSource)(ProbeSource &source);
};

// In the listing's order of patterns: the six of JPEG, bitmap, icon and metafile first, then
// those listed only with the option AllKinds.
std::span<const PictureKindRow> pictureKinds();

// The text after the last dot of the name's last path component; "" when it has none.
std::string_view pictureExtensionOf(std::string_view name);
// The row of the name's extension (without regard to case); nullptr for any other, and for
// the kinds of the option AllKinds unless allKinds.
const PictureKindRow *pictureKindRowOf(std::string_view name, bool allKinds = false);
// The kind the picture loader reads a file as, by its extension; none for any other.
std::optional<PictureKind> pictureKindOf(std::string_view name, bool allKinds = false);
// The loader's text for a name of no kind: "Unknown picture file extension (.png)", the
// extension as written.
std::string unknownExtensionText(std::string_view name);

// The picture kinds' patterns ("*." and each extension) joined by semicolons: "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf",
// with allKinds (the option AllKinds) the other kinds' after them: ";*.png;*.gif;...", and
// with videos (the option Videos) the video kinds' after all of those: ";*.mp4;*.m4v;...".
std::string pictureMask(bool allKinds = false, bool videos = false);
// The patterns of the kinds listed only with the option AllKinds: "*.png;*.gif;...".
std::string otherKindsMask();

// The container a video file is read as.
enum class VideoContainer { Mp4, QuickTime, WebM };

struct VideoKindRow {
    // Without the dot, lower case; the listing's pattern is "*." + extension.
    std::string_view extension;
    VideoContainer container;
    // The kind as messages name it: "MP4 video", "QuickTime movie", "WebM video".
    std::string_view name;
    // The error of a file of the kind that its probe cannot read: "MP4 video is not valid".
    std::string_view invalidText;
    // The container's probe.
    ProbedVideo (*probe)(ProbeSource &source, std::string_view invalidText);
};

// In the listing's order of patterns: mp4, m4v, mov, webm.
std::span<const VideoKindRow> videoKinds();
// The row of the name's extension (without regard to case); nullptr for any other.
const VideoKindRow *videoKindRowOf(std::string_view name);
// Whether the name's extension is one of the video kinds'.
bool isVideoName(std::string_view name);
// The video kinds' patterns: "*.mp4;*.m4v;*.mov;*.webm".
std::string videoMask();
// What the header of a video of the kind says, through the kind's probe: throws
// Error("QuickTime movie is not valid"), with the kind's name, for one it cannot read.
ProbedVideo probeVideo(const VideoKindRow &kind, ProbeSource &source);
// The number of bytes of a video's first read: one page, which holds a WebM file's Info and
// Tracks, and an MP4 file's file type box with the header of the box after it.
inline constexpr std::size_t VideoFirstReadBytes = 4096;

// The pictures of folder: listFolder with the picture mask (and, with side, the entries side
// wants, in the same reading); with videos, the videos among them.
inline std::vector<std::string> listPictures(const std::string &folder, bool allKinds = false, bool videos = false)
{
    return listFolder(folder, pictureMask(allKinds, videos));
}
inline std::vector<std::string> listPictures(const std::string &folder, ListedSideFiles &side, bool allKinds = false,
                                             bool videos = false)
{
    return listFolder(folder, pictureMask(allKinds, videos), side);
}

} // namespace pictavo
