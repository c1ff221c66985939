#pragma once

// Bytes of picture-folder files for the tests that run the programs: a 24-bit bitmap and the
// description catalogue's records.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::test {

// An uncompressed 24-bit bottom-up bitmap of width x height, filled with one colour.
inline std::string makeBmp24(int width, int height, std::uint8_t r = 40, std::uint8_t g = 120,
                             std::uint8_t b = 200)
{
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::string out;
    const auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    const auto put32 = [&put16](std::uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    out += "BM";
    put32(14 + 40 + pixelBytes); // file size
    put32(0);                    // reserved
    put32(14 + 40);              // offset of the pixels
    put32(40);                   // info header size
    put32(static_cast<std::uint32_t>(width));
    put32(static_cast<std::uint32_t>(height));
    put16(1);  // planes
    put16(24); // bits per pixel
    put32(0);  // no compression
    put32(pixelBytes);
    put32(2835); // 72 dpi
    put32(2835);
    put32(0); // colours used
    put32(0); // important colours
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<char>(b));
            out.push_back(static_cast<char>(g));
            out.push_back(static_cast<char>(r));
        }
        out.append(static_cast<std::size_t>(rowBytes - width * 3), '\0');
    }
    return out;
}

// One 513-byte catalogue record: name length, 255 bytes of name, description length, 255
// bytes of description, the flag 0. Both texts must be at most 255 bytes.
inline std::string catalogRecord(std::string_view name, std::string_view description)
{
    std::string record(513, '\0');
    record[0] = static_cast<char>(name.size());
    record.replace(1, name.size(), name);
    record[256] = static_cast<char>(description.size());
    record.replace(257, description.size(), description);
    return record;
}

} // namespace pictavo::test
