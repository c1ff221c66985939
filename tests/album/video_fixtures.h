#pragma once

// Clips made by the system's ffmpeg for the tests of the videos' web copies, and what ffprobe
// and ffmpeg tell of the copies made: each recipe is a phone's kind of clip in small (a
// plain H.264/AAC MP4 with a place, one turned by its display matrix, a 10-bit HLG HEVC
// QuickTime file with a place, one larger than the playable copy's box).

#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

inline bool haveFfmpeg()
{
    return findProgram("ffmpeg") && findProgram("ffprobe");
}

// Runs ffmpeg with args; a failure fails the test with its standard error.
inline void runFfmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
    const ProcessResult made = runProcess({.program = "ffmpeg", .arguments = args});
    ASSERT_TRUE(made.succeeded()) << made.errorTail;
}

inline constexpr const char *Place = "+48.8577+002.2950/";

// 2 s of a test pattern and a tone, 320 x 240, H.264 High and AAC in MP4, with a place.
inline void makePlainClip(const std::string &name, const std::string &size = "320x240", int seconds = 2)
{
    const std::string length = std::to_string(seconds);
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30:duration=" + length, "-f", "lavfi", "-i",
               "sine=frequency=440:duration=" + length, "-c:v", "libx264", "-preset", "ultrafast", "-profile:v",
               "high", "-pix_fmt", "yuv420p", "-c:a", "aac", "-metadata", std::string("location=") + Place, name});
}

// 320 x 240 as stored, its top half white and its bottom half black, shown turned a quarter
// (240 x 320, the white half at one side).
inline void makeTurnedClip(const std::string &name)
{
    runFfmpeg({"-f", "lavfi", "-i", "color=black:size=320x240:rate=30:duration=2", "-vf",
               "drawbox=x=0:y=0:w=320:h=120:color=white:t=fill", "-c:v", "libx264", "-preset", "ultrafast",
               "-pix_fmt", "yuv420p", name + ".stored.mp4"});
    runFfmpeg({"-i", name + ".stored.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", name});
    std::remove((name + ".stored.mp4").c_str());
}

// The test pattern converted to HLG in BT.2020, 10-bit HEVC in a QuickTime file with a
// place, as a phone records it: tone-mapped back to SDR it looks as the pattern does.
inline void makeHlgClip(const std::string &name)
{
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
               "sine=duration=2", "-vf",
               "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=bt2020:m=bt2020nc:r=tv,"
               "format=yuv420p10le",
               "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt",
               "yuv420p10le", "-color_trc", "arib-std-b67", "-color_primaries", "bt2020", "-colorspace", "bt2020nc",
               "-tag:v", "hvc1", "-c:a", "aac", "-metadata", std::string("location=") + Place, name});
}

// What ffprobe shows of path's entries, one "key=value" a line.
inline std::string probeEntries(const std::string &path, const std::string &entries,
                                const std::vector<std::string> &more = {})
{
    std::vector<std::string> args = {"-v", "error"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-show_entries", entries, "-of", "default=nw=1", path});
    return runProcess({.program = "ffprobe", .arguments = args}).output;
}

// A picture (a poster's copy) decoded by ffmpeg to raw RGB at width x height.
inline std::vector<std::uint8_t> rgbPixels(const std::string &path, int width, int height)
{
    const ProcessResult decoded = runProcess(
        {.program = "ffmpeg",
         .arguments = {"-nostdin", "-v", "error", "-i", path, "-vf",
                       "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=area", "-f",
                       "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
         .outputLimit = std::size_t{1} << 26});
    return std::vector<std::uint8_t>(decoded.output.begin(), decoded.output.end());
}

// The mean brightness and the mean saturation (the spread of a pixel's channels) of rgb.
struct Colourfulness {
    double brightness = 0;
    double saturation = 0;
};

inline Colourfulness colourfulness(const std::vector<std::uint8_t> &rgb)
{
    Colourfulness c;
    const std::size_t pixels = rgb.size() / 3;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        c.brightness += (r + g + b) / 3.0;
        c.saturation += std::max({r, g, b}) - std::min({r, g, b});
    }
    if (pixels > 0) {
        c.brightness /= static_cast<double>(pixels);
        c.saturation /= static_cast<double>(pixels);
    }
    return c;
}

} // namespace pictavo::test
