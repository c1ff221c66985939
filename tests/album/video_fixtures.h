#pragma once

// Clips made by the system's ffmpeg (support/video_fixture.h) for the tests of the videos'
// web copies, and what ffprobe and ffmpeg tell of the copies made: each recipe is a phone's
// kind of clip in small (a plain H.264/AAC MP4 with a place, one turned by its display
// matrix, a 10-bit HLG HEVC QuickTime file with a place).

#include "platform/process.h"
#include "support/video_fixture.h"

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

inline constexpr const char *Place = "+48.8577+002.2950/";

// Makes the clip; a failure fails the test with ffmpeg's message.
inline void makeTestClip(const std::string &name, const Clip &clip)
{
    try {
        ASSERT_TRUE(makeClip(name, clip)) << "ffmpeg is not installed";
    } catch (const std::exception &e) {
        FAIL() << e.what();
    }
}

// 2 s of the test pattern and a tone, 320 x 240 at 30 frames a second, H.264 High and AAC in
// MP4, with a place.
inline void makePlainClip(const std::string &name, int width = 320, int height = 240, double seconds = 2)
{
    makeTestClip(name, {.width = width, .height = height, .seconds = seconds, .rate = 30,
                        .video = {"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "high", "-pix_fmt", "yuv420p"},
                        .options = {"-metadata", std::string("location=") + Place}});
}

// 320 x 240 as stored, its top half white and its bottom half black, shown turned a quarter
// (240 x 320, the white half at one side).
inline void makeTurnedClip(const std::string &name)
{
    makeTestClip(name, {.width = 320, .height = 240, .seconds = 2, .rate = 30,
                        .video = {"-vf",
                                  "drawbox=x=0:y=0:w=iw:h=ih/2:color=white:t=fill,"
                                  "drawbox=x=0:y=ih/2:w=iw:h=ih/2:color=black:t=fill",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                        .options = {},
                        .rotate = 90});
}

// The test pattern converted to HLG in BT.2020, 10-bit HEVC in a QuickTime file with a
// place, as a phone records it: tone-mapped back to SDR it looks as the pattern does.
inline void makeHlgClip(const std::string &name)
{
    makeTestClip(name, {.width = 320, .height = 240, .seconds = 2, .rate = 30,
                        .video = {"-vf",
                                  "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=bt2020:m=bt2020nc:"
                                  "r=tv,format=yuv420p10le",
                                  "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                                  "-pix_fmt", "yuv420p10le", "-color_trc", "arib-std-b67", "-color_primaries",
                                  "bt2020", "-colorspace", "bt2020nc", "-tag:v", "hvc1"},
                        .options = {"-metadata", std::string("location=") + Place}});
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
