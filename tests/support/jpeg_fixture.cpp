#include "support/jpeg_fixture.h"
#include "support/jpeg_compress.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>

namespace pictavo::test {

namespace {

// The largest payload one marker segment can carry.
constexpr std::size_t MaxMarkerPayload = 65533;

// 0x0112 becomes 01 12 when bigEndian is set and 12 01 otherwise.
void put16(std::vector<std::uint8_t> &out, std::uint16_t v, bool bigEndian)
{
    if (bigEndian) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    } else {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v, bool bigEndian)
{
    // The halves change places along with the bytes inside them: 8 becomes 00 00 00 08 or 08 00 00
    // 00.
    put16(out, static_cast<std::uint16_t>(bigEndian ? v >> 16 : v), bigEndian);
    put16(out, static_cast<std::uint16_t>(bigEndian ? v : v >> 16), bigEndian);
}

void patch32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t v, bool bigEndian)
{
    std::vector<std::uint8_t> bytes;
    put32(bytes, v, bigEndian);
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// An IFD entry whose value is the ASCII text (and its zero byte): inline when it fits the
// value field, else at an offset patched once the text is placed (recorded in later).
struct Text {
    std::uint16_t tag;
    const std::string *text;
};

// Writes the entries of an IFD of ASCII texts and other entries given as (tag, type, value),
// then its texts after it; offsets are from the TIFF header, 6 bytes into out.
void putTexts(std::vector<std::uint8_t> &out, const std::vector<Text> &texts, bool bigEndian,
              std::vector<std::pair<std::size_t, const std::string *>> &later)
{
    for (const Text &t : texts) {
        put16(out, t.tag, bigEndian);
        put16(out, 2, bigEndian); // ASCII
        put32(out, static_cast<std::uint32_t>(t.text->size() + 1), bigEndian);
        if (t.text->size() + 1 <= 4) {
            std::uint8_t field[4] = {};
            std::copy(t.text->begin(), t.text->end(), field);
            out.insert(out.end(), field, field + 4);
        } else {
            later.emplace_back(out.size(), t.text);
            put32(out, 0, bigEndian);
        }
    }
}

void placeTexts(std::vector<std::uint8_t> &out, std::vector<std::pair<std::size_t, const std::string *>> &later,
                bool bigEndian)
{
    for (const auto &[field, text] : later) {
        patch32(out, field, static_cast<std::uint32_t>(out.size() - 6), bigEndian);
        out.insert(out.end(), text->begin(), text->end());
        out.push_back(0);
    }
    later.clear();
}

} // namespace

// "Exif\0\0", a TIFF header and IFD0 (ifdGap bytes after the header) with the Orientation,
// DateTime, Exif IFD and GPSInfo entries asked for, the GPS block, the Exif IFD, the texts,
// then padding that stands for the rest of a camera's block (its thumbnail).
std::vector<std::uint8_t> exifBlock(const JpegFixture &f)
{
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<Text> exifTexts;
    for (const auto &[tag, text] : {std::pair{std::uint16_t{0x9003}, &f.original},
                                    std::pair{std::uint16_t{0x9011}, &f.offset},
                                    std::pair{std::uint16_t{0x9291}, &f.subSeconds}})
        if (!text->empty())
            exifTexts.push_back({tag, text});
    const bool exifIfd = !exifTexts.empty();
    const bool dateTime = !f.dateTime.empty();
    const std::uint16_t entries = static_cast<std::uint16_t>((f.orientation != 0) + dateTime + exifIfd + f.gps);
    const auto ifd = static_cast<std::uint32_t>(8 + f.ifdGap);
    const std::uint32_t ifdEnd = ifd + 2 + 12u * entries + 4;
    const std::uint32_t gpsSize = f.gps ? 18 : 0;
    out.push_back(f.bigEndian ? 'M' : 'I');
    out.push_back(f.bigEndian ? 'M' : 'I');
    put16(out, 42, f.bigEndian);
    put32(out, ifd, f.bigEndian);
    out.resize(out.size() + f.ifdGap, 0);
    put16(out, entries, f.bigEndian);
    std::vector<std::pair<std::size_t, const std::string *>> later;
    if (f.orientation != 0) {
        put16(out, 0x0112, f.bigEndian); // Orientation
        put16(out, 3, f.bigEndian);      // SHORT
        put32(out, 1, f.bigEndian);      // count
        put16(out, static_cast<std::uint16_t>(f.orientation), f.bigEndian);
        put16(out, 0, f.bigEndian);      // rest of the value field
    }
    if (dateTime)
        putTexts(out, {{0x0132, &f.dateTime}}, f.bigEndian, later);
    if (exifIfd) {
        put16(out, 0x8769, f.bigEndian); // Exif IFD
        put16(out, 4, f.bigEndian);      // LONG
        put32(out, 1, f.bigEndian);
        put32(out, static_cast<std::uint32_t>(ifdEnd + gpsSize + f.exifIfdGap), f.bigEndian); // after IFD0 and the GPS block
    }
    if (f.gps) {
        put16(out, 0x8825, f.bigEndian); // GPSInfo
        put16(out, 4, f.bigEndian);      // LONG
        put32(out, 1, f.bigEndian);
        put32(out, ifdEnd, f.bigEndian); // right after IFD0
    }
    put32(out, 0, f.bigEndian);          // no next IFD
    if (f.gps) {
        put16(out, 1, f.bigEndian);      // GPSVersionID 2.2.0.0
        put16(out, 0, f.bigEndian);
        put16(out, 1, f.bigEndian);      // BYTE
        put32(out, 4, f.bigEndian);
        out.insert(out.end(), {2, 2, 0, 0});
        put32(out, 0, f.bigEndian);
    }
    if (exifIfd) {
        out.resize(out.size() + f.exifIfdGap, 0);
        put16(out, static_cast<std::uint16_t>(exifTexts.size()), f.bigEndian);
        putTexts(out, exifTexts, f.bigEndian, later);
        put32(out, 0, f.bigEndian);
    }
    placeTexts(out, later, f.bigEndian);
    if (out.size() + f.exifPadding > MaxMarkerPayload)
        throw std::invalid_argument("EXIF padding does not fit one APP1 segment");
    const std::size_t start = out.size();
    out.resize(start + f.exifPadding);
    for (std::size_t i = 0; i < f.exifPadding; ++i)
        out[start + i] = static_cast<std::uint8_t>(i * 7);
    return out;
}

std::vector<std::uint8_t> compressJpeg(const std::function<void(jpeg_compress_struct &)> &setUp,
                                       const std::function<void(jpeg_compress_struct &)> &body)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The standard handler ends the process on a libjpeg error instead of throwing, so input that
    // should give an exception has to be checked before this function, as makeJpeg does with the
    // size.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer with malloc and stores its final address and size through these
    // pointers when compression finishes. They must not be read before that, and free, not delete,
    // releases the buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    setUp(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    body(cinfo);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

std::vector<std::uint8_t> makeJpeg(const JpegFixture &f)
{
    if (f.width <= 0 || f.height <= 0 || f.width > JPEG_MAX_DIMENSION || f.height > JPEG_MAX_DIMENSION)
        throw std::invalid_argument("JPEG fixture size out of range");

    const bool inks = f.colour == Colour::Cmyk || f.colour == Colour::Ycck;
    const int components = f.colour == Colour::Gray ? 1 : inks ? 4 : 3;
    return compressJpeg([&](jpeg_compress_struct &cinfo) {
        cinfo.image_width = static_cast<JDIMENSION>(f.width);
        cinfo.image_height = static_cast<JDIMENSION>(f.height);
        cinfo.input_components = components;
        cinfo.in_color_space = f.colour == Colour::Gray ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
        jpeg_set_defaults(&cinfo);
        if (f.colour == Colour::Rgb)
            jpeg_set_colorspace(&cinfo, JCS_RGB);
        if (f.colour == Colour::Ycck)
            jpeg_set_colorspace(&cinfo, JCS_YCCK);
        jpeg_set_quality(&cinfo, f.quality, TRUE);
        cinfo.dct_method = JDCT_IFAST;
        // JFIF only where it is allowed; the other layouts carry an Adobe marker.
        const bool jfifAllowed = f.colour == Colour::Gray || f.colour == Colour::YCbCr;
        cinfo.write_JFIF_header = f.jfif && jfifAllowed ? TRUE : FALSE;
        if (f.progressive)
            jpeg_simple_progression(&cinfo);
    }, [&](jpeg_compress_struct &cinfo) {
        if (!f.icc.empty())
            jpeg_write_icc_profile(&cinfo, f.icc.data(), static_cast<unsigned int>(f.icc.size()));
        if (f.hasExif()) {
            const std::vector<std::uint8_t> exif = exifBlock(f);
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size()));
        }
        // Gray: a horizontal grey gradient, the same on every row. Otherwise every pixel is
        // rgb; as inverted inks that is r, g, b with 255 for K (no black).
        std::vector<JSAMPLE> row(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(components));
        for (int x = 0; x < f.width; ++x) {
            JSAMPLE *p = row.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(components);
            if (f.colour == Colour::Gray) {
                p[0] = static_cast<JSAMPLE>(x * 255 / (f.width > 1 ? f.width - 1 : 1));
                continue;
            }
            p[0] = f.rgb[0];
            p[1] = f.rgb[1];
            p[2] = f.rgb[2];
            if (inks)
                p[3] = 255;
        }
        JSAMPROW rows[1] = {row.data()};
        while (cinfo.next_scanline < cinfo.image_height)
            jpeg_write_scanlines(&cinfo, rows, 1);
    });
}

void writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so this test also reports a path that cannot
    // be opened.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void writeJpeg(const std::string &path, const JpegFixture &fixture)
{
    writeBytes(path, makeJpeg(fixture));
}

} // namespace pictavo::test
