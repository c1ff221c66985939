/*
 * Builds a synthetic photo in memory: photoPixels paints an RGB picture that depends only on size
 * and seed, exifBlock lays out the metadata, and makePhotoJpeg passes both to libjpeg through the
 * two callbacks of compressJpeg. The first callback sets the parameters, the second writes the
 * marker and then the rows. writePhotoJpeg stores the result under a path. The helpers share no
 * global state, so equal fixtures give equal pixels and EXIF bytes.
 */
#include "support/photo_fixture.h"

#include "support/jpeg_compress.h"
#include "support/jpeg_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace pictavo::test {

namespace {

// Linear congruential generator, modulo 2^32 through unsigned wrap-around. Its low bits repeat
// with short periods, so callers take the high ones.
struct Random {
    std::uint32_t state;
    std::uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // 24 bits fit a float exactly, so the result stays in [0, 1) and never rounds up to 1.
    float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }
};

void put16(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One 12-byte IFD entry. A value shorter than four bytes must sit first in the value field;
// little-endian order does that, so 'N' with count 2 reads as "N" and its terminator.
void entry(std::vector<std::uint8_t> &out, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
           std::uint32_t value)
{
    put16(out, tag);
    put16(out, type);
    put32(out, count);
    put32(out, value);
}

// "Exif\0\0", then a little-endian TIFF block: IFD0 with Make, Orientation and the GPS
// pointer, the GPS block with a latitude and longitude, then padding for the thumbnail.
std::vector<std::uint8_t> exifBlock(const PhotoFixture &f)
{
    std::vector<std::uint8_t> tiff = {'I', 'I'};
    put16(tiff, 42);
    put32(tiff, 8);
    const std::uint16_t count = f.gps ? 3 : 2;
    // Offsets count from the "II", not from "Exif". With GPS: 8 + 2 + 36 + 4 = 50, so Make is at
    // 50 and the GPS block at 58; without it IFD0 ends at 38. The writes below must keep this
    // order and these sizes.
    const std::uint32_t ifd0End = 8 + 2 + count * 12 + 4;
    const std::uint32_t makeAt = ifd0End;          // "Camera\0\0"
    const std::uint32_t gpsAt = makeAt + 8;
    put16(tiff, count);
    entry(tiff, 0x010F, 2, 7, makeAt);             // Make, ASCII
    entry(tiff, 0x0112, 3, 1, static_cast<std::uint32_t>(f.orientation));
    if (f.gps)
        entry(tiff, 0x8825, 4, 1, gpsAt);          // GPSInfo
    put32(tiff, 0);
    // Eight bytes, though the entry counts 7: the extra zero keeps the next block at an even
    // offset.
    for (char c : std::string("Camera\0\0", 8))
        tiff.push_back(static_cast<std::uint8_t>(c));
    if (f.gps) {
        const std::uint32_t rationalsAt = gpsAt + 2 + 4 * 12 + 4;
        put16(tiff, 4);
        entry(tiff, 0x0001, 2, 2, 'N');                  // GPSLatitudeRef
        entry(tiff, 0x0002, 5, 3, rationalsAt);          // GPSLatitude
        entry(tiff, 0x0003, 2, 2, 'E');                  // GPSLongitudeRef
        entry(tiff, 0x0004, 5, 3, rationalsAt + 24);     // GPSLongitude
        put32(tiff, 0);
        // Numerator and denominator pairs for degrees, minutes and seconds; 3087 over 100 is 30.87
        // seconds. Three pairs take 24 bytes, hence the longitude's offset.
        for (std::uint32_t v : {52u, 1u, 22u, 1u, 3087u, 100u, 4u, 1u, 53u, 1u, 4012u, 100u})
            put32(tiff, v);
    }
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    // No entry points to these bytes; they only add size.
    for (std::size_t i = 0; i < f.exifPadding; ++i)
        out.push_back(static_cast<std::uint8_t>(i * 13));
    // A segment's 16-bit length counts its own two bytes: 65535 - 2.
    if (out.size() > 65533)
        throw std::invalid_argument("EXIF block does not fit one APP1 segment");
    return out;
}

} // namespace

std::vector<std::uint8_t> photoPixels(int width, int height, unsigned seed)
{
    // The order of draws is part of the result: an added or moved draw changes the picture for
    // every seed.
    Random rnd{seed * 2654435761u + 12345u};
    struct Blob {
        float x, y, r2, c[3];
    };
    std::vector<Blob> blobs(6);
    for (Blob &b : blobs) {
        b.x = rnd.unit() * width;
        b.y = rnd.unit() * height;
        const float r = (0.05f + 0.2f * rnd.unit()) * width;
        b.r2 = r * r;
        for (float &c : b.c)
            c = rnd.unit() * 160.0f - 80.0f;
    }
    const float sky[3] = {60 + 80 * rnd.unit(), 90 + 80 * rnd.unit(), 140 + 100 * rnd.unit()};
    const float ground[3] = {40 + 90 * rnd.unit(), 50 + 80 * rnd.unit(), 20 + 60 * rnd.unit()};
    const float stripeX0 = rnd.unit() * width * 0.6f;
    const float stripeY0 = rnd.unit() * height * 0.6f;
    const float stripeW = width * 0.3f;
    const float stripeH = height * 0.3f;
    const float frequency = 0.3f + 0.9f * rnd.unit();

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // A generator of its own, so the grain does not shift when the layout above takes more or
    // fewer draws.
    Random noise{seed + 99u};
    for (int y = 0; y < height; ++y) {
        const float t = static_cast<float>(y) / height;
        // Sky down to 55% of the height, then a blend that is all ground at 67.5%: for 1536 rows,
        // from about row 845 to 1037.
        const float horizon = t < 0.55f ? 0.0f : std::min(1.0f, (t - 0.55f) * 8.0f);
        for (int x = 0; x < width; ++x) {
            float c[3];
            const float u = static_cast<float>(x) / width;
            for (int k = 0; k < 3; ++k)
                c[k] = sky[k] * (1 - horizon) + ground[k] * horizon + 30.0f * (u - 0.5f) * (k == 0 ? 1 : -1);
            for (const Blob &b : blobs) {
                const float dx = x - b.x;
                const float dy = y - b.y;
                // 1 at the centre and 1/2 at the radius; squared below, so a blob adds a quarter
                // of its colour there.
                const float w = b.r2 / (b.r2 + dx * dx + dy * dy);
                for (int k = 0; k < 3; ++k)
                    c[k] += b.c[k] * w * w;
            }
            // Fine detail: fabric-like stripes in one part of the picture.
            if (x >= stripeX0 && x < stripeX0 + stripeW && y >= stripeY0 && y < stripeY0 + stripeH) {
                const float s = std::sin(x * frequency + 3.0f * std::sin(y * 0.02f)) * 35.0f;
                for (float &v : c)
                    v += s;
            }
            // The top four bits, 0 to 15, become -8 to 7, the same for all three channels, so
            // grain changes brightness rather than hue.
            const float grain = static_cast<float>(static_cast<int>(noise.next() >> 28) - 8);
            std::uint8_t *p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(std::clamp(c[k] + grain, 0.0f, 255.0f));
        }
    }
    return rgb;
}

std::vector<std::uint8_t> makePhotoJpeg(const PhotoFixture &f)
{
    const std::vector<std::uint8_t> rgb = photoPixels(f.width, f.height, f.seed);
    // jpeg_set_defaults reads in_color_space, so that comes first; it also resets the tables, so
    // the quality follows it.
    return compressJpeg([&](jpeg_compress_struct &cinfo) {
        cinfo.image_width = static_cast<JDIMENSION>(f.width);
        cinfo.image_height = static_cast<JDIMENSION>(f.height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, f.quality, TRUE);
    }, [&](jpeg_compress_struct &cinfo) {
        // libjpeg takes markers only before the first scanline. Orientation 0 drops the GPS
        // position and the padding too.
        if (f.orientation != 0) {
            const std::vector<std::uint8_t> exif = exifBlock(f);
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size()));
        }
        while (cinfo.next_scanline < cinfo.image_height) {
            // libjpeg wants a non-const row but only reads it; jpeg_write_scanlines advances
            // next_scanline, which ends the loop.
            JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * f.width * 3]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    });
}

void writePhotoJpeg(const std::string &path, const PhotoFixture &fixture)
{
    writeBytes(path, makePhotoJpeg(fixture));
}

} // namespace pictavo::test
