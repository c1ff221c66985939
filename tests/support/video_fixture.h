#pragma once

// Short video clips for tests and benchmarks, made by ffmpeg (found on PATH) from its test
// pattern and a sine tone, and the boxes and elements of MP4 and WebM headers built in
// memory where a case needs bytes that ffmpeg does not write.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::test {

struct Clip {
    int width = 64;
    int height = 32;
    double seconds = 1;
    int rate = 10;
    // ffmpeg's options for the video stream ("-c:v", "libx264", ...) and the audio stream;
    // no audio stream when audio is empty.
    std::vector<std::string> video = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast"};
    std::vector<std::string> audio = {"-c:a", "aac"};
    // Further output options ("-metadata", "location=...", "-movflags", "+faststart").
    std::vector<std::string> options;
    // The legacy "rotate" tag of the video stream, set by a second pass that copies the
    // streams: ffmpeg writes it as the track's matrix. 0: none.
    int rotate = 0;
};

// Makes the clip at path (its extension chooses the container). False when ffmpeg is not
// installed; throws std::runtime_error, with ffmpeg's message, when it fails.
bool makeClip(const std::string &path, const Clip &clip = {});

// ISO base media boxes: a box of type with body, and a full box (version, flags) of it.
using Bytes8 = std::vector<std::uint8_t>;
Bytes8 isoBox(std::string_view type, const Bytes8 &body);
Bytes8 isoFullBox(std::string_view type, std::uint8_t version, const Bytes8 &body);
Bytes8 joined(const std::vector<Bytes8> &parts);
Bytes8 bigEndian(std::uint64_t value, int size);
Bytes8 textBytes(const std::string &text);

// A movie box with one video track of the size, in the header's matrix (a, b, c, d as
// whole numbers), coded as sampleType, and further children (udta, meta) after it.
struct MovieParts {
    int width = 640;
    int height = 480;
    int a = 1, b = 0, c = 0, d = 1;
    const char *sampleType = "avc1";
    std::uint32_t timeScale = 600;
    std::uint64_t duration = 1200;
    bool wideHeader = false; // mvhd and tkhd of version 1
    std::vector<Bytes8> extra;
};
Bytes8 movieBox(const MovieParts &parts);

// An EBML element of id (its bytes as written, marker included) with body; with
// unknownSize, its size field says unknown and body follows it.
Bytes8 ebmlElement(std::uint32_t id, const Bytes8 &body, bool unknownSize = false);
Bytes8 ebmlUnsigned(std::uint32_t id, std::uint64_t value);

} // namespace pictavo::test
