#pragma once

// The web copies of a video, made by the system's ffprobe and ffmpeg run as child processes
// (platform/process.h): what ffprobe tells of the clip, the playable copy's size, and the
// two programs' argument vectors. The poster is one frame, upright and in sRGB (a clip in
// HLG or PQ tone-mapped to SDR), handed over as raw RGB and made into the thumbnail, 1x and
// 2x copies by the pictures' own chain (album/copymaking.cpp); the playable copy is an
// H.264 High / AAC MP4 in BT.709 SDR without any metadata, or the clip's own streams
// copied when it is one already at a size that fits. Making them is a job of the copies'
// run (album/copies.cpp); its steps are album/videocopies.cpp.

#include "core/State.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

inline constexpr const char *VideoProbeProgram = "ffprobe";
inline constexpr const char *VideoCopyProgram = "ffmpeg";

// The box the playable copy is fitted into, turned with the clip (a portrait clip into
// 1080 x 1920), never enlarged.
inline constexpr int WebVideoLongSide = 1920;
inline constexpr int WebVideoShortSide = 1080;

// What ffprobe tells of a clip: its first video stream, its first audio stream's codec, its
// container and its length.
struct VideoFacts {
    bool hasVideo = false;
    std::string codec, profile, pixelFormat, colourSpace, transfer, primaries;
    int width = 0;       // as stored
    int height = 0;
    int rotation = 0;    // degrees, as the display matrix turns it
    std::string audioCodec;   // empty without sound
    std::string formatName;
    double duration = 0;      // seconds; 0 when unknown

    // The size it is shown at: a quarter turn swaps the sides.
    PictureSize upright() const;
    // Recorded in HLG or PQ.
    bool highDynamicRange() const;
};

// ffprobe's arguments for the clip at input, and its answer read back (an answer without a
// video stream gives hasVideo false; lines it does not know are passed over).
std::vector<std::string> probeArguments(std::string_view input);
VideoFacts parseVideoProbe(std::string_view text);

// The playable copy's size: upright fitted into the box, never enlarged, each side even (as
// 4:2:0 needs), the ratio kept to the nearest.
PictureSize webVideoSize(PictureSize upright);

// The moment the poster is taken at: one second in, or a tenth of the clip when that is
// earlier; the first frame of a clip shorter than a second or of unknown length.
double posterSeconds(double duration);

// Whether the clip's own streams make the playable copy as they are: H.264 in 8-bit 4:2:0,
// SDR, with AAC sound or none, in an MP4 file (.mp4, .m4v), at size already.
bool copiesStreams(const VideoFacts &facts, std::string_view fileName, PictureSize size);

// How the playable copy was made, noted in its list entry.
enum class VideoMethod { Encoded, StreamsCopied, ToneMapped };

// The poster's frame at frame's size, as rgb24 on standard output; the playable copy at
// size into output (a path ffmpeg opens, "file:/dev/fd/4"). Threads are the decoder's, the
// filters' and the encoder's.
std::vector<std::string> posterArguments(std::string_view input, const VideoFacts &facts, double seconds,
                                         PictureSize frame, unsigned threads);
std::vector<std::string> videoCopyArguments(std::string_view input, const VideoFacts &facts, VideoMethod method,
                                            PictureSize size, unsigned threads, std::string_view output);
VideoMethod videoMethodFor(const VideoFacts &facts, std::string_view fileName, PictureSize size);

// The time the playable copy may take: a minute, and half a minute for each second of the
// clip (an unknown length counts as ten minutes).
std::chrono::milliseconds videoCopyTimeLimit(double duration);
// The time ffprobe, and a poster's frame, may take.
inline constexpr std::chrono::milliseconds VideoProbeTimeLimit{30000};
inline constexpr std::chrono::milliseconds PosterTimeLimit{60000};

// The list's settings text of a playable copy of this size, and the note its entry ends in
// for how it was made (none for an encoded one).
std::string webVideoSettings(PictureSize size);
std::string_view videoMethodNote(VideoMethod method);

// The ffmpeg threads of one video job: a third of the run's threads (at least one), so that
// two clips at once leave a third of the machine to the pictures, and three fill it.
unsigned videoJobThreads(unsigned runThreads);

} // namespace pictavo
