#pragma once

// Header bytes of bitmap, metafile and EXIF blocks, built field by field for tests, and whole
// bitmaps.

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

using ByteVector = std::vector<std::uint8_t>;

inline void putLe(ByteVector &out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void putBe(ByteVector &out, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::string asText(const ByteVector &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct BmpHeader {
    std::uint32_t infoSize = 40;
    std::int32_t width = 4;
    std::int32_t height = 2;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::size_t tableBytes = 0; // colour table (and masks) bytes written after the header
};

// File header, info header (the OS/2 core layout for size 12, zeros past the known
// fields), then tableBytes zero bytes. No pixel data.
inline ByteVector bmpBytes(const BmpHeader &h)
{
    ByteVector out = {'B', 'M'};
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, 14 + h.infoSize + h.tableBytes, 4);
    putLe(out, h.infoSize, 4);
    if (h.infoSize == 12) {
        putLe(out, static_cast<std::uint16_t>(h.width), 2);
        putLe(out, static_cast<std::uint16_t>(h.height), 2);
        putLe(out, h.planes, 2);
        putLe(out, h.bits, 2);
    } else {
        putLe(out, static_cast<std::uint32_t>(h.width), 4);
        putLe(out, static_cast<std::uint32_t>(h.height), 4);
        putLe(out, h.planes, 2);
        putLe(out, h.bits, 2);
        putLe(out, h.compression, 4);
        putLe(out, 0, 4);
        putLe(out, 2835, 4);
        putLe(out, 2835, 4);
        putLe(out, h.coloursUsed, 4);
        putLe(out, 0, 4);
        out.resize(14 + h.infoSize, 0);
    }
    out.resize(out.size() + h.tableBytes, 0);
    return out;
}

// A whole uncompressed 24-bit bottom-up bitmap of width x height in one colour: the header
// bmpBytes writes for that size, with its file and pixel sizes filled in, then the rows.
inline std::string bmpFile(int width, int height, std::uint8_t r = 40, std::uint8_t g = 120, std::uint8_t b = 200)
{
    BmpHeader h;
    h.width = width;
    h.height = height;
    ByteVector out = bmpBytes(h);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(height);
    const auto patch = [&out](std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    patch(2, out.size() + pixelBytes); // file size
    patch(34, pixelBytes);             // pixel data size
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            out.insert(out.end(), {b, g, r});
        out.resize(out.size() + rowBytes - static_cast<std::size_t>(width) * 3, 0);
    }
    return asText(out);
}

struct EmfHeader {
    std::int32_t left = 0, top = 0, right = 10000, bottom = 5000; // hundredths of a mm
    std::int32_t devicePxW = 1000, devicePxH = 1000;
    std::int32_t deviceMmW = 250, deviceMmH = 250;
};

// The 88-byte EMR_HEADER record of an enhanced metafile.
inline ByteVector emfBytes(const EmfHeader &h)
{
    ByteVector out;
    putLe(out, 1, 4);
    putLe(out, 88, 4);
    for (int i = 0; i < 4; ++i)
        putLe(out, 0, 4);
    putLe(out, static_cast<std::uint32_t>(h.left), 4);
    putLe(out, static_cast<std::uint32_t>(h.top), 4);
    putLe(out, static_cast<std::uint32_t>(h.right), 4);
    putLe(out, static_cast<std::uint32_t>(h.bottom), 4);
    putLe(out, 0x464D4520, 4);
    putLe(out, 0x10000, 4);
    putLe(out, 88, 4);
    putLe(out, 1, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, static_cast<std::uint32_t>(h.devicePxW), 4);
    putLe(out, static_cast<std::uint32_t>(h.devicePxH), 4);
    putLe(out, static_cast<std::uint32_t>(h.deviceMmW), 4);
    putLe(out, static_cast<std::uint32_t>(h.deviceMmH), 4);
    return out;
}

struct PlaceableHeader {
    std::int16_t left = 0, top = 0, right = 1440, bottom = 720;
    std::uint16_t inch = 1440;
    std::uint16_t checksumFlip = 0; // XORed into the correct checksum
    std::uint16_t headerWords = 9;  // of the metafile header that follows
};

// The 22-byte placeable header followed by an 18-byte Windows metafile header.
inline ByteVector placeableBytes(const PlaceableHeader &h)
{
    ByteVector out;
    putLe(out, 0x9AC6CDD7, 4);
    putLe(out, 0, 2);
    putLe(out, static_cast<std::uint16_t>(h.left), 2);
    putLe(out, static_cast<std::uint16_t>(h.top), 2);
    putLe(out, static_cast<std::uint16_t>(h.right), 2);
    putLe(out, static_cast<std::uint16_t>(h.bottom), 2);
    putLe(out, h.inch, 2);
    putLe(out, 0, 4);
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= static_cast<std::uint16_t>(out[at] | (out[at + 1] << 8));
    putLe(out, checksum ^ h.checksumFlip, 2);
    putLe(out, 1, 2);
    putLe(out, h.headerWords, 2);
    putLe(out, 0x0300, 2);
    putLe(out, 100, 4);
    putLe(out, 0, 2);
    putLe(out, 20, 4);
    putLe(out, 0, 2);
    return out;
}

} // namespace pictavo::test
