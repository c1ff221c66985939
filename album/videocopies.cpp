// A video's web copies: ffprobe's answer read, the programs' arguments, and the job on a
// worker of the copies' run: the clip probed, its playable copy written by ffmpeg into a
// nameless file of the web folder, its poster's frame read from ffmpeg's output into the
// worker's tools and made into copies as a picture's, then the playable copy put in place.

#include "album/videocopies.h"

#include "album/copyparts.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pictavo {

namespace {

constexpr std::string_view ToneMapFilters =
    // Linear light with SDR's white at 1, then BT.709's primaries; mobius keeps what lies
    // below 0.6 as it is and bends only the highlights above it (hable would darken the
    // whole picture by a third).
    "format=gbrpf32le,zscale=p=bt709,tonemap=mobius:param=0.6:desat=0";

bool parseInt(std::string_view text, int &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end != text.data();
}

// Reads one key of a stream section into facts.
void takeStreamKey(VideoFacts &facts, std::string_view key, std::string_view value)
{
    if (key == "codec_name")
        facts.codec = value;
    else if (key == "profile")
        facts.profile = value;
    else if (key == "pix_fmt")
        facts.pixelFormat = value;
    else if (key == "color_space")
        facts.colourSpace = value;
    else if (key == "color_transfer")
        facts.transfer = value;
    else if (key == "color_primaries")
        facts.primaries = value;
    else if (key == "width")
        parseInt(value, facts.width);
    else if (key == "height")
        parseInt(value, facts.height);
    else if (key == "rotation")
        parseInt(value, facts.rotation);
}

// The matrix that turns the stored colours into RGB: the clip's own, else what players take
// for an untagged clip (BT.709 from 720 lines up, BT.601 below).
std::string_view inputMatrix(const VideoFacts &facts)
{
    if (facts.colourSpace == "bt709")
        return "bt709";
    if (facts.colourSpace == "bt470bg" || facts.colourSpace == "smpte170m")
        return "bt601";
    return std::min(facts.width, facts.height) >= 720 ? "bt709" : "bt601";
}

std::string sizeText(PictureSize size)
{
    return concat(decimal(size.width), ":", decimal(size.height));
}

// The filters that bring a frame to size in BT.709 SDR, ending in pixelFormat.
std::string filtersTo(const VideoFacts &facts, PictureSize size, std::string_view pixelFormat)
{
    if (facts.highDynamicRange())
        return concat("zscale=w=", decimal(size.width), ":h=", decimal(size.height),
                      ":filter=lanczos:t=linear:npl=100,", ToneMapFilters,
                      pixelFormat == "rgb24" ? ",zscale=t=bt709,format=rgb24"
                                             : ",zscale=t=bt709:m=bt709:r=tv,format=yuv420p");
    return concat("scale=", sizeText(size), ":flags=lanczos:in_color_matrix=", inputMatrix(facts),
                  ":out_color_matrix=bt709,format=", pixelFormat);
}

// Nothing of the original's metadata, and nothing of the program's own: no place, no device,
// no dates, no encoder, no chapters.
void appendNoMetadata(std::vector<std::string> &args)
{
    args.insert(args.end(), {"-map_metadata", "-1", "-map_chapters", "-1", "-fflags", "+bitexact", "-flags:v",
                             "+bitexact", "-flags:a", "+bitexact"});
}

} // namespace

PictureSize VideoFacts::upright() const
{
    const bool quarterTurn = std::abs(rotation) % 180 == 90;
    return quarterTurn ? PictureSize{height, width} : PictureSize{width, height};
}

bool VideoFacts::highDynamicRange() const
{
    return transfer == "arib-std-b67" || transfer == "smpte2084";
}

std::vector<std::string> probeArguments(std::string_view input)
{
    return {"-v", "error", "-show_entries",
            "stream=index,codec_type,codec_name,profile,pix_fmt,width,height,color_space,color_transfer,"
            "color_primaries:stream_side_data=rotation:format=duration,format_name",
            "-of", "default", std::string(input)};
}

VideoFacts parseVideoProbe(std::string_view text)
{
    VideoFacts facts;
    // The section a line is in, and whether its stream is the first video one.
    std::string_view section;
    std::string_view streamType;
    VideoFacts stream;
    for (const std::string &line : splitLines(text)) {
        const std::string_view l = line;
        if (l.starts_with("[/")) {
            if (l == "[/STREAM]" && streamType == "video" && !facts.hasVideo) {
                stream.formatName = facts.formatName;
                stream.duration = facts.duration;
                stream.audioCodec = facts.audioCodec;
                facts = stream;
                facts.hasVideo = true;
            } else if (l == "[/STREAM]" && streamType == "audio" && facts.audioCodec.empty()) {
                facts.audioCodec = stream.codec.empty() ? "unknown" : stream.codec;
            }
            if (l != "[/SIDE_DATA]")
                section = {};
            continue;
        }
        if (l.starts_with("[")) {
            if (l == "[STREAM]") {
                stream = {};
                streamType = {};
            }
            if (l != "[SIDE_DATA]")
                section = l == "[STREAM]" ? "stream" : l == "[FORMAT]" ? "format" : "";
            continue;
        }
        const std::size_t equals = l.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = l.substr(0, equals), value = l.substr(equals + 1);
        if (section == "stream" && key == "codec_type")
            streamType = value == "video" ? "video" : value == "audio" ? "audio" : "other";
        else if (section == "stream")
            takeStreamKey(stream, key, value);
        else if (section == "format" && key == "format_name")
            facts.formatName = value;
        else if (section == "format" && key == "duration")
            facts.duration = std::max(0.0, std::atof(std::string(value).c_str()));
    }
    return facts;
}

PictureSize webVideoSize(PictureSize upright)
{
    if (upright.width <= 0 || upright.height <= 0)
        return {};
    const bool portrait = upright.height > upright.width;
    const std::int64_t boxWidth = portrait ? WebVideoShortSide : WebVideoLongSide;
    const std::int64_t boxHeight = portrait ? WebVideoLongSide : WebVideoShortSide;
    std::int64_t w = upright.width, h = upright.height;
    if (w > boxWidth || h > boxHeight) {
        if (h * boxWidth > w * boxHeight) {
            w = (w * boxHeight + h / 2) / h;
            h = boxHeight;
        } else {
            h = (h * boxWidth + w / 2) / w;
            w = boxWidth;
        }
    }
    const auto even = [](std::int64_t side) { return static_cast<int>(std::max<std::int64_t>(2, side / 2 * 2)); };
    return {even(w), even(h)};
}

double posterSeconds(double duration)
{
    return duration < 1.0 ? 0.0 : std::min(1.0, duration / 10.0);
}

bool copiesStreams(const VideoFacts &facts, std::string_view fileName, PictureSize size)
{
    const std::string name = lowerAscii(std::string(fileName));
    const bool mp4 = name.ends_with(".mp4") || name.ends_with(".m4v");
    return mp4 && facts.hasVideo && facts.codec == "h264" && facts.pixelFormat == "yuv420p" &&
           !facts.highDynamicRange() && (facts.audioCodec.empty() || facts.audioCodec == "aac") &&
           facts.upright() == size;
}

VideoMethod videoMethodFor(const VideoFacts &facts, std::string_view fileName, PictureSize size)
{
    if (copiesStreams(facts, fileName, size))
        return VideoMethod::StreamsCopied;
    return facts.highDynamicRange() ? VideoMethod::ToneMapped : VideoMethod::Encoded;
}

std::vector<std::string> posterArguments(std::string_view input, const VideoFacts &facts, double seconds,
                                         PictureSize frame, unsigned threads)
{
    const std::string t = decimal(threads);
    return {"-nostdin", "-v", "error", "-threads", t, "-ss", concat(decimal(std::lround(seconds * 1000)), "ms"),
            "-i", std::string(input), "-map", "0:v:0", "-frames:v", "1", "-filter_threads", t, "-vf",
            filtersTo(facts, frame, "rgb24"), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"};
}

std::vector<std::string> videoCopyArguments(std::string_view input, const VideoFacts &facts, VideoMethod method,
                                            PictureSize size, unsigned threads, std::string_view output)
{
    const std::string t = decimal(threads);
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-threads", t, "-i", std::string(input),
                                     "-map", "0:v:0", "-map", "0:a:0?"};
    appendNoMetadata(args);
    if (method == VideoMethod::StreamsCopied) {
        args.insert(args.end(), {"-c", "copy"});
    } else {
        args.insert(args.end(), {"-filter_threads", t, "-vf", filtersTo(facts, size, "yuv420p"), "-c:v", "libx264",
                                 "-profile:v", "high", "-preset", "fast", "-crf", "23", "-pix_fmt", "yuv420p",
                                 "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                                 "-color_range", "tv", "-threads", t, "-c:a", "aac", "-b:a", "128k",
                                 // None of x264's notes (its settings, its version) in the
                                 // stream: every SEI unit is dropped.
                                 "-bsf:v", "filter_units=remove_types=6"});
    }
    // The compressor's name MP4 keeps, in the words any H.264 file has.
    args.insert(args.end(), {"-metadata:s:v:0", "encoder=AVC Coding"});
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", std::string(output)});
    return args;
}

std::chrono::milliseconds videoCopyTimeLimit(double duration)
{
    const double seconds = duration > 0 ? duration : 600;
    return std::chrono::milliseconds(60000 + static_cast<std::int64_t>(seconds * 30000));
}

std::string webVideoSettings(PictureSize size)
{
    return concat(decimal(size.width), "x", decimal(size.height), " h264 high crf23 fast aac128k bt709 faststart");
}

std::string_view videoMethodNote(VideoMethod method)
{
    switch (method) {
    case VideoMethod::StreamsCopied: return ", streams copied";
    case VideoMethod::ToneMapped: return ", tone-mapped";
    case VideoMethod::Encoded: break;
    }
    return {};
}

unsigned videoJobThreads(unsigned runThreads)
{
    return std::max(1u, (runThreads + 1) / 3);
}

// ---- the job ----

namespace {

// Why a video keeps its original after a program's run that did not succeed; none after a
// stop, which leaves the video to the next run.
std::optional<KeptOriginal> keptAfter(const ProcessResult &ran)
{
    switch (ran.end) {
    case ProcessEnd::Stopped: return std::nullopt;
    case ProcessEnd::NotFound: return KeptOriginal::NoFfmpeg;
    case ProcessEnd::TimedOut:
    case ProcessEnd::Signalled: return KeptOriginal::VideoCutShort;
    case ProcessEnd::Exited:
    case ProcessEnd::Refused:
    case ProcessEnd::NotStarted: break;
    }
    return KeptOriginal::VideoFailed;
}

// What a video's steps share: the run, the clip open for the programs (they read it as
// /dev/fd/3), their threads.
struct VideoJob {
    CopyRun &run;
    const WebPicture &picture;
    const PlainFile &clip;
    unsigned threads;
};

constexpr std::string_view ClipInput = "file:/dev/fd/3";
constexpr std::string_view CopyOutput = "file:/dev/fd/4";

ProcessResult probeClip(const VideoJob &v)
{
    return runProcess({.program = VideoProbeProgram, .arguments = probeArguments(ClipInput),
                       .inherited = {v.clip.fd()}, .timeLimit = VideoProbeTimeLimit, .stop = v.run.stop,
                       .outputLimit = std::size_t{1} << 16});
}

// The playable copy written by ffmpeg into out, a new file of the web folder without a name
// (or, on a file system that cannot make one, under a hidden name), its data on the disk:
// put in place only once the poster's copies are. Returns ffmpeg's run.
ProcessResult writePlayableCopy(const VideoJob &v, const VideoFacts &facts, PictureSize size, VideoMethod method,
                                FileReplacement &out)
{
    const std::string name = webVideoName(v.picture.fileName);
    int err = 0;
    {
        const std::lock_guard lock(v.run.writing);
        err = out.begin(v.run.web.fd(), name, ReplaceOptions{.syncFolder = false});
    }
    if (err != 0)
        throw Error(cannotCreate(name, err));
    const ProcessResult ran = runProcess(
        {.program = VideoCopyProgram,
         .arguments = videoCopyArguments(ClipInput, facts, method, size, v.threads, CopyOutput),
         .inherited = {v.clip.fd(), out.descriptor()}, .timeLimit = videoCopyTimeLimit(facts.duration),
         .stop = v.run.stop});
    if (ran.succeeded())
        if (const int completed = out.complete(); completed != 0)
            throw Error(cannotCreate(name, completed));
    return ran;
}

// The size the poster's frame is taken at: one and a half times the largest copy's sides
// (what a picture is decoded at, at the least), or the clip's own size when that is smaller.
PictureSize posterFrameSize(const WebCopyPlan &plan, PictureSize upright)
{
    PictureSize largest;
    for (const WebCopyKind kind : plannedKinds(plan)) {
        largest.width = std::max(largest.width, plan.size(kind).width);
        largest.height = std::max(largest.height, plan.size(kind).height);
    }
    const int width = (3 * largest.width + 1) / 2;
    if (width >= upright.width)
        return upright;
    const int height = static_cast<int>((std::int64_t{upright.height} * width + upright.width / 2) / upright.width);
    return {width, std::max(height, largest.height)};
}

// The poster's frame as raw RGB into pixels, exactly its bytes; a frame that does not come
// whole at the moment asked (a clip whose length was told wrong) is taken from the start.
ProcessResult readPosterFrame(const VideoJob &v, const VideoFacts &facts, PictureSize frame,
                              std::vector<std::uint8_t> &pixels)
{
    const std::size_t bytes = std::size_t{3} * frame.width * frame.height;
    ProcessResult ran;
    for (const double seconds : {posterSeconds(facts.duration), 0.0}) {
        pixels.clear();
        pixels.reserve(bytes);
        ran = runProcess({.program = VideoCopyProgram,
                          .arguments = posterArguments(ClipInput, facts, seconds, frame, v.threads),
                          .inherited = {v.clip.fd()}, .timeLimit = PosterTimeLimit, .stop = v.run.stop,
                          .output = [&](std::string_view piece) {
                              if (pixels.size() + piece.size() > bytes)
                                  return false;
                              pixels.insert(pixels.end(), piece.begin(), piece.end());
                              return true;
                          }});
        if (!ran.succeeded() || pixels.size() == bytes || seconds == 0.0)
            break;
    }
    if (ran.succeeded() && pixels.size() != bytes)
        ran.end = ProcessEnd::Refused;
    return ran;
}

// The poster's copies, from its frame in the worker's tools, within the run's budget.
ProcessResult makePoster(CopyWorker &w, const VideoJob &v, const VideoFacts &facts, const WebCopyPlan &plan,
                         const CopyJob &job, CopyJobResult &result)
{
    const PictureSize frame = posterFrameSize(plan, v.picture.upright);
    std::int64_t bytes = 3 * std::int64_t{frame.width} * frame.height + WorkerOverheadBytes;
    for (const WebCopyKind kind : plannedKinds(plan))
        bytes += 3 * std::int64_t{plan.size(kind).width} * plan.size(kind).height;
    w.share.take(&v.run.budget, std::max(bytes, w.share.size()));
    DecodedPicture &decoded = w.tools->decoded;
    const ProcessResult ran = readPosterFrame(v, facts, frame, decoded.pixels);
    if (!ran.succeeded())
        return ran;
    decoded.width = frame.width;
    decoded.height = frame.height;
    decoded.layout = PixelLayout::Rgb;
    decoded.fullSize = v.picture.upright;
    decoded.colour = {};
    decoded.animated = false;
    makeCopies(*w.tools, v.run, v.picture, plan, job, CopyDecode{}, result);
    return ran;
}

} // namespace

void runVideoJob(CopyWorker &w, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan,
                 const CopyJob &job, unsigned threads, CopyJobResult &result)
{
    if (!findProgram(VideoProbeProgram) || !findProgram(VideoCopyProgram)) {
        result.kept = KeptOriginal::NoFfmpeg;
        return;
    }
    const std::string path = run.folder + "/" + picture.fileName;
    PlainFile clip;
    if (const int err = clip.open(path))
        throw Error(ioErrorTextFor(err, path));
    if (!w.tools)
        w.tools = std::make_unique<CopyTools>();
    const LetToolsGoWhenLarge letGo{w};
    const VideoJob v{run, picture, clip, threads};
    const ProcessResult probed = probeClip(v);
    const VideoFacts facts = parseVideoProbe(probed.output);
    if (!probed.succeeded() || !facts.hasVideo) {
        result.kept = probed.succeeded() ? std::optional(KeptOriginal::VideoFailed) : keptAfter(probed);
        return;
    }
    // The playable copy waits, complete but without its name, until the poster's copies are
    // in place: a failure of either leaves nothing of it.
    FileReplacement playable;
    const VideoMethod method = videoMethodFor(facts, picture.fileName, plan.video);
    if (job.video)
        if (const ProcessResult ran = writePlayableCopy(v, facts, plan.video, method, playable); !ran.succeeded()) {
            result.kept = keptAfter(ran);
            return;
        }
    if (!job.kinds.empty())
        if (const ProcessResult ran = makePoster(w, v, facts, plan, job, result); !ran.succeeded()) {
            result.kept = keptAfter(ran);
            return;
        }
    if (!job.video)
        return;
    int err = 0;
    {
        const std::lock_guard lock(run.writing);
        err = playable.commit();
    }
    if (err != 0)
        throw Error(cannotCreate(webVideoName(picture.fileName), err));
    result.videoMade = plan.video;
    result.videoMethod = method;
}

} // namespace pictavo
