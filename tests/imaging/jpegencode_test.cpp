/*
 * Encodes generated pictures with JpegEncoder and reads the resulting bytes back marker by marker,
 * so the checks rest on the file format and not on a decoder. headerSegments splits everything
 * ahead of the entropy-coded data into marker and payload pairs, and the tests look up frame,
 * table and application segments in that list. Pixels come from a generator with a fixed seed, so
 * two encodes of one picture can be compared byte for byte.
 */
#include "imaging/jpegencode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// The payload leaves out the marker and the length field, so payload[0] is the first byte after
// the length.
struct Segment {
    int marker;
    std::string payload;
};

// The segments from SOI up to and including SOS.
std::vector<Segment> headerSegments(const std::string &jpeg)
{
    std::vector<Segment> out;
    // SOI is two bytes and has no length field, so the walk starts behind it.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        // The big-endian length counts its own two bytes but not the marker: a length of 16 gives
        // 14 payload bytes and a step of 18.
        const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        out.push_back({marker, jpeg.substr(at + 4, length - 2)});
        // Entropy-coded data follows SOS without a length, so the walk cannot go on past it.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return out;
}

std::vector<std::uint8_t> noise(int width, int height)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t seed = 12345;
    for (auto &b : rgb) {
        // Unsigned arithmetic wraps modulo 2^32. The top byte is used because the low bits of such
        // a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return rgb;
}

// Baseline, 4:2:0, the quality's tables, JFIF and no other application or comment marker.
TEST(JpegEncoder, BaselineFourTwoZeroWithOnlyTheJfifHeader)
{
    JpegEncoder encoder;
    std::string jpeg;
    // Neither side is a multiple of 16, so the 4:2:0 units at the right and bottom edges are only
    // partly covered.
    ASSERT_EQ(encoder.encode(noise(37, 21), 37, 21, WebCopyQuality, jpeg), 0);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    const auto segments = headerSegments(jpeg);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().marker, 0xE0);
    EXPECT_EQ(segments.front().payload.substr(0, 5), std::string("JFIF\0", 5));
    bool frame = false;
    for (const Segment &s : segments) {
        if (s.marker != 0xE0) {
            EXPECT_FALSE(s.marker >= 0xE0 && s.marker <= 0xEF) << "APP" << s.marker - 0xE0;
        }
        EXPECT_NE(s.marker, 0xFE) << "comment";
        EXPECT_NE(s.marker, 0xC2) << "progressive";
        if (s.marker == 0xC0) {
            frame = true;
            // Three bytes per component start at p[6]: id, sampling, table. The sampling bytes are
            // therefore p[7], p[10] and p[13].
            const std::string &p = s.payload;
            EXPECT_EQ(p[0], 8);                                      // 8-bit samples
            EXPECT_EQ(((p[1] & 0xFF) << 8) | (p[2] & 0xFF), 21);     // height
            EXPECT_EQ(((p[3] & 0xFF) << 8) | (p[4] & 0xFF), 37);     // width
            ASSERT_EQ(p[5], 3);
            EXPECT_EQ(p[7], 0x22);   // Y sampled 2 x 2
            EXPECT_EQ(p[10], 0x11);  // Cb
            EXPECT_EQ(p[13], 0x11);  // Cr
        }
        // Quality 82 gives (16 * 36 + 50) / 100 = 6.
        if (s.marker == 0xDB && s.payload[0] == 0) {
            // The standard luminance table's first entry, 16, scaled for quality 82.
            EXPECT_EQ(s.payload[1], (16 * (200 - 2 * WebCopyQuality) + 50) / 100);
        }
    }
    EXPECT_TRUE(frame);

    // Optimized Huffman tables: the luminance DC table is this picture's, not the standard one
    // (whose code counts by length are 0 1 5 1 1 1 1 1 1).
    bool standardDc = false;
    // The byte 0x00 selects DC table 0, and 16 counts follow. The expected string needs its
    // explicit length because it begins with a NUL.
    for (const Segment &s : segments)
        if (s.marker == 0xC4 && s.payload[0] == 0x00)
            standardDc = s.payload.substr(1, 16) == std::string("\0\1\5\1\1\1\1\1\1\0\0\0\0\0\0\0", 16);
    EXPECT_FALSE(standardDc);

    std::string again;
    ASSERT_EQ(encoder.encode(noise(37, 21), 37, 21, WebCopyQuality, again), 0);
    EXPECT_EQ(again, jpeg) << "the kept encoder state changes the result";
}

TEST(JpegEncoder, EmptyOrShortPictureIsAnError)
{
    JpegEncoder encoder;
    std::string jpeg = "old";
    EXPECT_NE(encoder.encode({}, 0, 0, WebCopyQuality, jpeg), 0);
    // A 2 x 2 picture has 12 bytes, but 3 x 3 needs 27.
    EXPECT_NE(encoder.encode(noise(2, 2), 3, 3, WebCopyQuality, jpeg), 0);
    // A failed encode must leave the caller's output as it was, and the same encoder must still
    // work afterwards.
    EXPECT_EQ(jpeg, "old");
    ASSERT_EQ(encoder.encode(noise(2, 2), 2, 2, WebCopyQuality, jpeg), 0);
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

// Grey rows make a one-component frame, smaller than the same rows as RGB.
TEST(JpegEncoder, GreyIsOneComponent)
{
    std::vector<std::uint8_t> grey = noise(40, 30);
    // Keeps the first 1200 of the 3600 noise bytes, one per pixel.
    grey.resize(40 * 30);
    std::vector<std::uint8_t> rgb;
    for (const std::uint8_t g : grey)
        rgb.insert(rgb.end(), {g, g, g});
    JpegEncoder encoder;
    std::string asGrey;
    std::string asRgb;
    ASSERT_EQ(encoder.encode(grey, 40, 30, WebCopyQuality, asGrey, 1), 0);
    ASSERT_EQ(encoder.encode(rgb, 40, 30, WebCopyQuality, asRgb), 0);
    int components = 0;
    for (const Segment &s : headerSegments(asGrey))
        if (s.marker == 0xC0)
            components = static_cast<unsigned char>(s.payload[5]);
    EXPECT_EQ(components, 1);
    EXPECT_LT(asGrey.size(), asRgb.size());
    EXPECT_NE(encoder.encode(grey, 40, 30, WebCopyQuality, asGrey, 3), 0);   // too few bytes
    EXPECT_NE(encoder.encode(rgb, 40, 30, WebCopyQuality, asGrey, 4), 0);
}

} // namespace
} // namespace pictavo
