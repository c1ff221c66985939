/*
 * Checks how JPEG files are measured and decoded: the EXIF block on its own, the headers of whole
 * files, the turning of pixels upright, and the choice of a decoding scale. Inputs are built in
 * memory, bare EXIF blocks by exifPayload and files by the JPEG fixture, then cut, spliced or
 * altered to make the damaged cases. probeFile goes through headersOf, which holds a read from an
 * open file against a read from memory before a size is judged. A result code of 0 means success
 * and other codes are libjpeg's message codes. Several tests reuse one decoder on purpose, to show
 * that nothing of one picture reaches the next.
 */
#include "imaging/jpeg.h"

#include "platform/Error.h"
#include "support/error_of.h"
#include "support/TempFolder.h"
#include "support/bytes_read.h"
#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"
#include "support/with.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace pictavo {
namespace {

using test::ByteVector;
using test::JpegFixture;

// ---- EXIF orientation ----

struct Entry {
    std::uint16_t tag;
    // 3 is the 16-bit short, the type an orientation must have; the NotShort case writes 4 instead
    // and expects no orientation.
    std::uint16_t type;
    std::uint32_t count;
    // Written as the first two bytes of the entry's four-byte value field in either byte order,
    // which is where a single short belongs.
    std::uint16_t value;
};

// The defaults make a valid little-endian block with the one entry orientation 6, so a case sets
// just the field it is about and expects 6 where that field does no harm.
struct Tiff {
    bool bigEndian = false;
    std::uint16_t magic = 42;
    // Counted from the TIFF header, which itself starts at byte 6 of the payload: 8 puts IFD0 at
    // byte 14, directly behind the header.
    std::uint32_t ifd = 8;
    std::vector<Entry> entries = {{0x0112, 3, 1, 6}};
    std::size_t cutTo = 0; // keeps only the first cutTo bytes of the payload, when set
};

// An APP1 payload: "Exif\0\0", TIFF header, IFD0 at tiff.ifd.
ByteVector exifPayload(const Tiff &t)
{
    ByteVector out = {'E', 'x', 'i', 'f', 0, 0};
    // Writes a number in the block's own byte order, so one description serves both the "II" and
    // the "MM" cases.
    const auto put = [&](std::uint64_t v, int size) {
        t.bigEndian ? test::putBe(out, v, size) : test::putLe(out, v, size);
    };
    out.push_back(t.bigEndian ? 'M' : 'I');
    out.push_back(t.bigEndian ? 'M' : 'I');
    put(t.magic, 2);
    put(t.ifd, 4);
    // Fills with zeros up to IFD0. For ifd = 200 the block grows to 206 bytes; for ifd = 4 the max
    // keeps the 14 bytes already written, so the offset points into the header while the entries
    // still follow it. The min stops an offset like 0xFFFFFFFF from asking for 4 GB.
    out.resize(std::max<std::size_t>(out.size(), 6 + std::min<std::size_t>(t.ifd, 4096)), 0);
    put(t.entries.size(), 2);
    for (const Entry &e : t.entries) {
        // An entry takes 12 bytes: tag, type, count, the value, and two zero bytes that fill up
        // the value field. The cut cases below count on this size.
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 2);
        put(0, 2);
    }
    // The offset of the next IFD, 0 for none. With it a block of one entry is 6 + 8 + 2 + 12 + 4 =
    // 32 bytes long.
    put(0, 4);
    if (t.cutTo != 0)
        out.resize(t.cutTo);
    return out;
}

// Lets a case name the fields it changes in a lambda, which fits inside the Values list where
// separate statements could not stand.
constexpr const auto &tiff = test::with<Tiff>;

struct ExifCase {
    std::string name;
    ByteVector payload;
    // 0 stands for no usable orientation, whether the tag is absent, malformed or out of range.
    int orientation;
    bool hasGps = false;
};

class ExifOrientation : public testing::TestWithParam<ExifCase> {};

TEST_P(ExifOrientation, ReadsIfd0)
{
    // Compares both tags at once, so a bad orientation must not hide a GPS entry, nor a GPS entry
    // disturb the orientation.
    EXPECT_EQ(exifTags(GetParam().payload), (ExifTags{GetParam().orientation, GetParam().hasGps}));
}

// The valid layouts come first, then single faults, then cut blocks. In
// OnlyTheFirstOrientationCounts the first entry holds 9, outside 1 to 8, and the result is 0
// although a valid 6 follows: a bad first entry settles the matter.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExifOrientation,
    testing::Values(
        ExifCase{"LittleEndian", exifPayload({}), 6},
        ExifCase{"BigEndian", exifPayload(tiff([](auto &t) { t.bigEndian = true; })), 6},
        ExifCase{"AfterOtherTags",
                 exifPayload(tiff([](auto &t) { t.bigEndian = true; t.entries = {{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}, {0x0112, 3, 1, 8}}; })),
                 8},
        ExifCase{"IfdFurtherOn", exifPayload(tiff([](auto &t) { t.ifd = 200; })), 6},
        ExifCase{"NoOrientationTag", exifPayload(tiff([](auto &t) { t.entries = {{0x010F, 2, 4, 0}}; })), 0},
        ExifCase{"GpsAfterOrientation",
                 exifPayload(tiff([](auto &t) { t.entries = {{0x0112, 3, 1, 3}, {0x8825, 4, 1, 90}}; })), 3, true},
        ExifCase{"GpsBeforeBadOrientation",
                 exifPayload(tiff([](auto &t) { t.bigEndian = true; t.entries = {{0x8825, 4, 1, 90}, {0x0112, 4, 1, 6}}; })),
                 0, true},
        ExifCase{"OnlyTheFirstOrientationCounts",
                 exifPayload(tiff([](auto &t) { t.entries = {{0x0112, 3, 1, 9}, {0x0112, 3, 1, 6}}; })), 0},
        ExifCase{"ValueOutOfRange", exifPayload(tiff([](auto &t) { t.entries = {{0x0112, 3, 1, 9}}; })), 0},
        ExifCase{"ValueZero", exifPayload(tiff([](auto &t) { t.entries = {{0x0112, 3, 1, 0}}; })), 0},
        ExifCase{"NotShort", exifPayload(tiff([](auto &t) { t.entries = {{0x0112, 4, 1, 6}}; })), 0},
        ExifCase{"CountTwo", exifPayload(tiff([](auto &t) { t.entries = {{0x0112, 3, 2, 6}}; })), 0},
        ExifCase{"BadByteOrder", [] { auto b = exifPayload({}); b[6] = 'X'; b[7] = 'X'; return b; }(), 0},
        ExifCase{"MixedByteOrder", [] { auto b = exifPayload({}); b[7] = 'M'; return b; }(), 0},
        ExifCase{"BadMagic", exifPayload(tiff([](auto &t) { t.magic = 43; })), 0},
        ExifCase{"IfdInsideHeader", exifPayload(tiff([](auto &t) { t.ifd = 4; })), 0},
        ExifCase{"IfdBeyondBlock", exifPayload(tiff([](auto &t) { t.ifd = 0xFFFFFFFF; t.cutTo = 40; })), 0},
        ExifCase{"EntryCountBeyondBlock", [] {
                     auto b = exifPayload(tiff([](auto &t) { t.entries = {{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}}; }));
                     // Bytes 14 and 15 are the entry count of an IFD at offset 8. Both set to FF
                     // claim 65535 entries in either byte order. The resize then leaves the first
                     // entry whole and 6 bytes of the second, so the orientation is out of reach
                     // and must not be read past the end.
                     b[14] = 0xFF;
                     b[15] = 0xFF;
                     b.resize(6 + 8 + 2 + 12 + 6);
                     return b;
                 }(), 0},
        ExifCase{"EntryCountBeyondBlockOrientationFirst", [] {
                     auto b = exifPayload({});
                     // The same false count, but the 28 bytes left hold the orientation entry
                     // whole: entries that lie inside the block still count, so 6 is expected.
                     b[14] = 0xFF;
                     b[15] = 0xFF;
                     b.resize(6 + 8 + 2 + 12);
                     return b;
                 }(), 6},
        ExifCase{"EntryCut", exifPayload(tiff([](auto &t) { t.cutTo = 6 + 8 + 2 + 9; })), 0},
        ExifCase{"NotExif", [] { auto b = exifPayload({}); b[4] = 'X'; return b; }(), 0},
        ExifCase{"OnlyPrefix", ByteVector{'E', 'x', 'i', 'f', 0, 0}, 0},
        ExifCase{"Empty", ByteVector{}, 0}),
    [](const auto &info) { return info.param.name; });

// ---- JPEG files ----

// The headers of a file as the measuring reads them (from the open file) and as the
// decoder does (from the bytes in memory): both must say the same.
JpegInfo headersOf(JpegDecoder &decoder, const std::string &name, int &code)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    JpegInfo fromFile;
    // The code is handed back rather than asserted, since callers also pass damaged files and
    // expect a certain error.
    code = decoder.readHeaders(fd, fromFile);
    ::close(fd);
    std::ifstream in(name, std::ios::binary);
    const ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JpegInfo fromMemory;
    // The two sources must agree on failures as well as on sizes; the file name in the message
    // tells which fixture differed.
    EXPECT_EQ(decoder.readHeaders(bytes, fromMemory), code) << name;
    EXPECT_EQ(fromMemory, fromFile) << name;
    return fromFile;
}

class JpegProbe : public test::TempFolder {
protected:
    // Gives the size after the orientation is applied, and turns a nonzero code into an Error so
    // that errorOf can compare its text.
    static PictureSize probeFile(const std::string &name)
    {
        JpegDecoder decoder;
        int code = 0;
        const JpegInfo info = headersOf(decoder, name, code);
        if (code != 0)
            throw Error(jpegErrorText(code));
        return uprightSize(info);
    }

    static void writeBytes(const std::string &name, const ByteVector &bytes) { writeFile(name, test::asText(bytes)); }

    static std::string errorOf(const std::string &name)
    {
        return test::errorOf([&] { probeFile(name); });
    }
};

struct JpegCase {
    std::string name;
    JpegFixture fixture;
    // The size as shown, with width and height exchanged for orientations 5 to 8.
    PictureSize size;
};

class JpegSizes : public JpegProbe, public testing::WithParamInterface<JpegCase> {};

TEST_P(JpegSizes, FrameSizeTurnedByOrientation)
{
    test::writeJpeg("x.jpg", GetParam().fixture);
    EXPECT_EQ(probeFile("x.jpg"), GetParam().size);
}

// The sides differ, 24 x 10, so that a missing or needless quarter turn shows in the size.
// Orientation 0 is used for the picture without an EXIF orientation.
JpegFixture jpeg(int orientation, bool bigEndian = false, bool jfif = true, std::size_t padding = 0)
{
    JpegFixture f;
    f.width = 24;
    f.height = 10;
    f.orientation = orientation;
    f.bigEndian = bigEndian;
    f.jfif = jfif;
    f.exifPadding = padding;
    return f;
}

// LargestExifBlock fills a segment to its limit: the 16-bit length goes up to 65535 and counts its
// own two bytes, which leaves 65533 for the payload, and 32 of those are the EXIF block with its
// one entry. The rest is padding.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, JpegSizes,
    testing::Values(JpegCase{"NoExif", jpeg(0), {24, 10}},
                    JpegCase{"Upright", jpeg(1), {24, 10}},
                    JpegCase{"UpsideDown", jpeg(3), {24, 10}},
                    JpegCase{"MirroredFlat", jpeg(4, true), {24, 10}},
                    JpegCase{"Transposed", jpeg(5), {10, 24}},
                    JpegCase{"TurnedAfterJfif", jpeg(6), {10, 24}},
                    JpegCase{"TurnedBigEndianNoJfif", jpeg(6, true, false), {10, 24}},
                    JpegCase{"Transverse", jpeg(7, true), {10, 24}},
                    JpegCase{"TurnedBack", jpeg(8, false, false), {10, 24}},
                    JpegCase{"Exif40KB", jpeg(6, false, true, 40000), {10, 24}},
                    JpegCase{"LargestExifBlock", jpeg(6, true, true, 65533 - 32), {10, 24}}),
    [](const auto &info) { return info.param.name; });

using test::bytesRead;

TEST_F(JpegProbe, CameraSizedPictureReadsOnlyTheBlocksOfItsHeaders)
{
    JpegFixture f;
    f.width = 6000;
    f.height = 4000;
    f.orientation = 6;
    f.gps = true;
    f.exifPadding = 20000;
    f.quality = 95;
    test::writeJpeg("big.jpg", f);
    const int fd = ::open("big.jpg", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The file position is neither used nor moved.
    ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
    JpegDecoder decoder;
    JpegInfo info;
    // Reading the counter adds to the counter. Two readings in a row measure that cost, which is
    // then taken off the difference around readHeaders.
    const long long before = bytesRead();
    const long long overhead = bytesRead() - before; // what reading the counter costs
    const long long start = bytesRead();
    const int code = decoder.readHeaders(fd, info);
    const long long read = bytesRead() - start - overhead;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 100);
    ::close(fd);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(info, (JpegInfo{6000, 4000, 6, true}));
    // Comes after the checks of the code, the headers and the file position, so these still run
    // where there is no counter and just the bound on bytes is skipped.
    if (before < 0)
        GTEST_SKIP() << "no read counter in /proc/self/io";
    // The first block (SOI, the start of the EXIF block with IFD0) and the blocks where the
    // tables after the EXIF block lie: three 4 KiB blocks at most, of a file of 800 KB.
    EXPECT_LE(read, 3 * 4096);
    // Guards the test itself: the bound of 12288 bytes means little unless the file is far larger.
    EXPECT_GT(st.st_size, 600000);
}

TEST_F(JpegProbe, Ifd0FarIntoTheExifBlockIsFoundByMeasuringAndDecoding)
{
    // A valid layout that puts IFD0 behind other data: the orientation still counts, and
    // the measured size and the decoded picture agree on the shape.
    for (const std::size_t gap : {600, 1500, 9000, 30000}) {
        // Orientation 6 makes the shape tell: a reader that missed the distant IFD0 would report
        // 24 x 10 instead of 10 x 24.
        JpegFixture f = jpeg(6);
        f.ifdGap = gap;
        f.exifPadding = 5000;
        const ByteVector bytes = test::makeJpeg(f);
        writeBytes("far.jpg", bytes);
        EXPECT_EQ(probeFile("far.jpg"), (PictureSize{10, 24})) << gap;
        JpegDecoder decoder;
        Image image;
        ASSERT_EQ(decoder.decode(bytes, 8, image), 0);
        EXPECT_EQ(image.width, 10) << gap;
        EXPECT_EQ(image.height, 24) << gap;
    }
}

// The segment that begins at offset `at` (its FF marker byte), marker and length included.
ByteVector segmentAt(const ByteVector &bytes, std::size_t at)
{
    // The length is big-endian and counts its own two bytes but not the marker's two, hence the 2
    // added for the end of the segment.
    const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
    return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
}

TEST_F(JpegProbe, OnlyTheFirstExifSegmentCounts)
{
    // SOI, then the APP1 of an upright picture; a second EXIF segment saying "turned"
    // follows it and is passed over, while a non-EXIF APP1 before an EXIF one is not.
    const ByteVector upright = test::makeJpeg(jpeg(1, false, false));
    // Both are made without a JFIF segment, so the EXIF segment lies directly behind the two bytes
    // of SOI. The assertions confirm this before segmentAt is given offset 2.
    const ByteVector turned = test::makeJpeg(jpeg(6, false, false));
    ASSERT_EQ(upright[2], 0xFF);
    ASSERT_EQ(upright[3], 0xE1);
    const ByteVector uprightExif = segmentAt(upright, 2);
    const ByteVector turnedExif = segmentAt(turned, 2);

    ByteVector twoExif = upright;
    // The second EXIF segment goes in exactly behind the first; one byte off would damage the
    // marker chain and test something else.
    twoExif.insert(twoExif.begin() + static_cast<std::ptrdiff_t>(2 + uprightExif.size()), turnedExif.begin(),
                   turnedExif.end());
    writeBytes("two.jpg", twoExif);
    EXPECT_EQ(probeFile("two.jpg"), (PictureSize{24, 10}));

    // Other APP1 segments before the EXIF one: short, longer than the part of a segment
    // that is looked at, and long enough that the EXIF block straddles a read of the file.
    for (const std::size_t fillerSize : {30, 1100, 4080}) {
        const std::string xmpName = "http://ns.adobe.com/xap/1.0/";
        ByteVector xmp = {0xFF, 0xE1};
        // The length field covers itself and the filler, so the whole segment is 4 + fillerSize
        // bytes. With 4080 the EXIF segment starts at 2 + 4084 = 4086, just short of a 4096-byte
        // boundary. The filler must be no shorter than the 28-byte name, or the resize would cut
        // it.
        test::putBe(xmp, 2 + fillerSize, 2);
        xmp.insert(xmp.end(), xmpName.begin(), xmpName.end());
        xmp.resize(4 + fillerSize, ' ');
        ByteVector xmpFirst = turned;
        xmpFirst.insert(xmpFirst.begin() + 2, xmp.begin(), xmp.end());
        writeBytes("xmp.jpg", xmpFirst);
        EXPECT_EQ(probeFile("xmp.jpg"), (PictureSize{10, 24})) << fillerSize;
    }
}

// A broken EXIF block is not an error of the picture: the orientation 6 is lost and the stored 24
// x 10 is reported unturned.
TEST_F(JpegProbe, DamagedExifBlockKeepsTheFrameSize)
{
    ByteVector bytes = test::makeJpeg(jpeg(6));
    const auto exif = std::search(bytes.begin(), bytes.end(), std::begin("Exif"), std::end("Exif") - 1);
    ASSERT_NE(exif, bytes.end());
    exif[6] = 'X'; // the byte order
    writeBytes("x.jpg", bytes);
    EXPECT_EQ(probeFile("x.jpg"), (PictureSize{24, 10}));
}

// No bytes at all counts as success with an empty size; probeFile would throw if the code were not
// 0.
TEST_F(JpegProbe, EmptyFileIsZeroByZero)
{
    writeFile("x.jpg", "");
    EXPECT_EQ(probeFile("x.jpg"), (PictureSize{0, 0}));
}

TEST_F(JpegProbe, OneReaderServesFileAfterFileAcrossErrors)
{
    // A reader kept for many files starts each afresh: an error or an orientation of one
    // file never reaches the next.
    test::writeJpeg("turned.jpg", jpeg(6));
    writeFile("text.jpg", "This is not a picture at all.");
    test::writeJpeg("upright.jpg", jpeg(1));
    writeFile("empty.jpg", "");
    JpegDecoder decoder;
    const auto probe = [&decoder](const char *name) {
        int code = 0;
        const JpegInfo info = headersOf(decoder, name, code);
        // Packs an error into a size: the width -1 cannot occur in a picture, and the height
        // carries the code.
        return code != 0 ? PictureSize{-1, code} : uprightSize(info);
    };
    // The second round lets the first file follow the last, so every file is also read after a
    // different one has gone through the decoder.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(probe("turned.jpg"), (PictureSize{10, 24}));
        EXPECT_EQ(probe("text.jpg"), (PictureSize{-1, JERR_NO_SOI}));
        EXPECT_EQ(probe("upright.jpg"), (PictureSize{24, 10}));
        EXPECT_EQ(probe("empty.jpg"), (PictureSize{0, 0}));
    }
}

TEST_F(JpegProbe, ErrorsCarryLibjpegMessageCode)
{
    writeFile("text.jpg", "This is not a picture at all.");
    EXPECT_EQ(errorOf("text.jpg"), "JPEG error #" + std::to_string(JERR_NO_SOI));

    // SOI and the JFIF segment, then the end of the file: no frame, no scan.
    const ByteVector bytes = test::makeJpeg(jpeg(0));
    // 20 bytes are the 2 of SOI and the 18 of the JFIF segment, so the cut falls between segments
    // and not inside one.
    writeBytes("cut.jpg", ByteVector(bytes.begin(), bytes.begin() + 20));
    EXPECT_EQ(errorOf("cut.jpg"), "JPEG error #" + std::to_string(JERR_NO_IMAGE));

    // Cut inside the tables: a damaged header is an error, whichever libjpeg names.
    writeBytes("tables.jpg", ByteVector(bytes.begin(), bytes.begin() + 60));
    // rfind from position 0 tests that the text begins with the prefix.
    EXPECT_EQ(errorOf("tables.jpg").rfind("JPEG error #", 0), 0U);

    // An APP1 segment whose length cannot even cover itself.
    writeBytes("length.jpg", ByteVector{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9});
    EXPECT_EQ(errorOf("length.jpg"), "JPEG error #" + std::to_string(JERR_BAD_LENGTH));

    // Every table and the frame header, but the file ends before the first scan.
    const std::uint8_t sosMarker[] = {0xFF, 0xDA};
    const auto sos = std::search(bytes.begin(), bytes.end(), std::begin(sosMarker), std::end(sosMarker));
    ASSERT_NE(sos, bytes.end());
    writeBytes("noscan.jpg", ByteVector(bytes.begin(), sos));
    EXPECT_EQ(errorOf("noscan.jpg"), "JPEG error #" + std::to_string(JERR_SOF_NO_SOS));
}


// ---- decoding ----

struct TurnCase {
    int orientation;
    int width; // of the upright result
    int height;
    // Counted in the upright picture, whose sides are exchanged for 5 to 8.
    int redX; // where the stored top-left pixel lands
    int redY;
};

class TurnUpright : public testing::TestWithParam<TurnCase> {};

TEST_P(TurnUpright, MovesTheTopLeftPixel)
{
    // A 2 x 3 picture, white but for its red top-left pixel.
    std::vector<std::uint8_t> rows(2 * 3 * 3, 255);
    // Taking green and blue from the first pixel leaves it red. The loop below can therefore tell
    // it from white by the green byte alone.
    rows[1] = 0;
    rows[2] = 0;
    Image out;
    turnUpright(rows.data(), 2, 3, GetParam().orientation, out);
    ASSERT_EQ(out.width, GetParam().width);
    ASSERT_EQ(out.height, GetParam().height);
    ASSERT_EQ(out.rgb.size(), 18U);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const std::uint8_t *p = out.rgb.data() + 3 * (y * out.width + x);
            const bool red = x == GetParam().redX && y == GetParam().redY;
            EXPECT_EQ(p[1], red ? 0 : 255) << x << "," << y;
        }
}

// Orientation 6, a quarter turn clockwise, makes 3 x 2 of 2 x 3 and brings the top-left pixel to
// the top right, at 2, 0. The values 0 and 9 lie outside the valid range and must leave the
// picture as stored.
INSTANTIATE_TEST_SUITE_P(Orientations, TurnUpright,
                         testing::Values(TurnCase{1, 2, 3, 0, 0}, TurnCase{2, 2, 3, 1, 0}, TurnCase{3, 2, 3, 1, 2},
                                         TurnCase{4, 2, 3, 0, 2}, TurnCase{5, 3, 2, 0, 0}, TurnCase{6, 3, 2, 2, 0},
                                         TurnCase{7, 3, 2, 2, 1}, TurnCase{8, 3, 2, 0, 1}, TurnCase{0, 2, 3, 0, 0},
                                         TurnCase{9, 2, 3, 0, 0}),
                         [](const auto &info) { return "Orientation" + std::to_string(info.param.orientation); });

// Uses turnUpright, checked on its own above, as the measure for what decode does. The upright
// file gives the stored rows, and the other files must hold the same picture under another
// orientation.
TEST(JpegDecode, EveryOrientationIsTheUprightTurnOfTheStoredRows)
{
    JpegDecoder decoder;
    Image stored;
    ASSERT_EQ(decoder.decode(test::makeJpeg(jpeg(1)), 8, stored), 0);
    ASSERT_EQ(stored.width, 24);
    for (int orientation = 2; orientation <= 8; ++orientation) {
        Image expected;
        turnUpright(stored.rgb.data(), stored.width, stored.height, orientation, expected);
        Image decoded;
        JpegInfo info;
        // Even orientations are written big-endian and odd ones little-endian, so both byte orders
        // pass through the decoder.
        ASSERT_EQ(decoder.decode(test::makeJpeg(jpeg(orientation, orientation % 2 == 0)), 8, decoded, &info), 0);
        EXPECT_EQ(info.orientation, orientation);
        EXPECT_EQ(decoded.width, expected.width) << orientation;
        EXPECT_EQ(decoded.height, expected.height) << orientation;
        EXPECT_EQ(decoded.rgb, expected.rgb) << orientation;
    }
}

struct ColourCase {
    std::string name;
    test::Colour colour;
};

class JpegColours : public testing::TestWithParam<ColourCase> {};

TEST_P(JpegColours, ComeOutAsRgb)
{
    JpegFixture f;
    f.width = 16;
    f.height = 16;
    f.colour = GetParam().colour;
    f.quality = 95;
    JpegDecoder decoder;
    Image image;
    ASSERT_EQ(decoder.decode(test::makeJpeg(f), 8, image), 0);
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 16);
    ASSERT_EQ(image.rgb.size(), 16U * 16 * 3);
    // The picture is one plain colour, so each byte is compared with its channel. JPEG is lossy,
    // hence the margin of 4, kept small by the quality of 95.
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        EXPECT_NEAR(image.rgb[i], f.rgb[i % 3], 4) << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, JpegColours,
                         testing::Values(ColourCase{"YCbCr", test::Colour::YCbCr}, ColourCase{"Rgb", test::Colour::Rgb},
                                         ColourCase{"AdobeCmyk", test::Colour::Cmyk},
                                         ColourCase{"AdobeYcck", test::Colour::Ycck}),
                         [](const auto &info) { return info.param.name; });

TEST(JpegDecode, GrayscaleBecomesGreyRgb)
{
    JpegDecoder decoder;
    Image image;
    ASSERT_EQ(decoder.decode(test::makeJpeg(jpeg(0)), 8, image), 0);
    ASSERT_EQ(image.rgb.size(), 24U * 10 * 3);
    // Row 5, in the middle of the height. The picture runs from dark at the left to light at the
    // right, so the two ends also show that rows are not mirrored.
    const std::uint8_t *row = image.rgb.data() + 5 * 24 * 3;
    EXPECT_LT(row[0], 30);
    EXPECT_GT(row[23 * 3], 225);
    for (int x = 0; x < 24; ++x) {
        EXPECT_EQ(row[3 * x], row[3 * x + 1]);
        EXPECT_EQ(row[3 * x], row[3 * x + 2]);
    }
}

TEST(JpegDecode, ScaledSidesAreLibjpegs)
{
    // Odd sides, so that each scale rounds.
    JpegFixture f;
    f.width = 101;
    f.height = 61;
    const ByteVector bytes = test::makeJpeg(f);
    JpegDecoder decoder;
    // The scale is in eighths. Sides round up: at 1, 101 x 61 becomes 13 x 8, since 12.6 and 7.6
    // are not whole.
    for (int m = 1; m <= 8; ++m) {
        Image image;
        ASSERT_EQ(decoder.decode(bytes, m, image), 0);
        EXPECT_EQ(image.width, scaledSide(101, m)) << m;
        EXPECT_EQ(image.height, scaledSide(61, m)) << m;
    }
}

struct ScaleCase {
    std::string name;
    int orientation;
    int minWidth; // upright
    int minHeight;
    int scale;
};

class SmallestScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(SmallestScale, FillsTheWantedSizeAndNoSmallerScaleDoes)
{
    const ScaleCase &c = GetParam();
    JpegFixture f;
    f.width = 101;
    f.height = 61;
    f.orientation = c.orientation;
    const ByteVector bytes = test::makeJpeg(f);
    JpegDecoder decoder;
    Image image;
    int chosen = 0;
    JpegInfo seen;
    // decode calls this once the headers are known and decodes at the scale it returns, so the
    // choice needs no separate reading of the headers.
    const auto choose = [&](const JpegInfo &info) {
        seen = info;
        chosen = smallestScaleFor(info, c.minWidth, c.minHeight);
        return chosen;
    };
    ASSERT_EQ(decoder.decode(bytes, choose, image), 0);
    // A file without the tag is reported as orientation 1 here, while exifTags alone says 0 for
    // it.
    EXPECT_EQ(seen, (JpegInfo{101, 61, c.orientation == 0 ? 1 : c.orientation, false}));
    EXPECT_EQ(chosen, c.scale);
    // At 8 the picture is whole and may still be smaller than wanted, as in LargerThanThePicture,
    // so the size is checked below that.
    if (c.scale < 8) {
        EXPECT_GE(image.width, c.minWidth);
        EXPECT_GE(image.height, c.minHeight);
    }
    // Proves the choice minimal: one eighth less must fall short on at least one side.
    if (c.scale > 1) {
        Image smaller;
        ASSERT_EQ(decoder.decode(bytes, c.scale - 1, smaller), 0);
        EXPECT_TRUE(smaller.width < c.minWidth || smaller.height < c.minHeight);
    }
}

// ByHeight needs 40 rows: five eighths of 61 give 39 and six give 46, hence 6.
// SidewaysWantsUprightSides needs a width of 40, which for orientation 6 comes from the stored
// height of 61, so it is 6 again.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallestScale,
    testing::Values(ScaleCase{"Tiny", 0, 1, 1, 1}, ScaleCase{"ExactEighth", 0, 13, 8, 1},
                    ScaleCase{"OnePixelMore", 0, 14, 8, 2}, ScaleCase{"ByHeight", 0, 10, 40, 6},
                    ScaleCase{"Full", 0, 101, 61, 8}, ScaleCase{"LargerThanThePicture", 0, 500, 300, 8},
                    ScaleCase{"SidewaysWantsUprightSides", 6, 40, 10, 6}, ScaleCase{"SidewaysSmall", 8, 8, 13, 1}),
    [](const auto &info) { return info.param.name; });

struct ExactScaleCase {
    const char *name;
    JpegInfo info;
    PictureSize atLeast;   // upright
    int scale;
};

class ExactScale : public testing::TestWithParam<ExactScaleCase> {};

// Only 1/8, 1/4 and 1/2, and only where the sides divide: else the whole picture.
TEST_P(ExactScale, FastScaleWhoseSidesDivide)
{
    const ExactScaleCase &c = GetParam();
    EXPECT_EQ(exactScaleFor(c.info, c.atLeast.width, c.atLeast.height), c.scale);
}

// HalfNotFiveEighths wants 2134 x 1600, more than the half's 2000 x 1500, and so gets the whole.
// In OnlyTheHalfDivides 4004 does not divide by 8 nor 3002 by 4. Sideways is 3000 x 4000 upright:
// the quarter is 750 wide, under 800, so the half is taken; with the sides not exchanged the
// quarter would have seemed enough.
INSTANTIATE_TEST_SUITE_P(Sizes, ExactScale, testing::Values(
    ExactScaleCase{"Eighth", {4000, 3000}, {400, 300}, 1},
    ExactScaleCase{"QuarterNotThreeEighths", {4000, 3000}, {1000, 700}, 2},
    ExactScaleCase{"HalfNotFiveEighths", {4000, 3000}, {2134, 1600}, 8},
    ExactScaleCase{"Half", {6000, 4000}, {2400, 1600}, 4},
    ExactScaleCase{"SixEighthsIsWhole", {4000, 3000}, {2800, 2100}, 8},
    ExactScaleCase{"SidesNotDividing", {451, 300}, {100, 60}, 8},
    ExactScaleCase{"OnlyTheHalfDivides", {4004, 3002}, {100, 100}, 4},
    ExactScaleCase{"Sideways", {4000, 3000, 6}, {800, 700}, 4},
    ExactScaleCase{"Larger", {400, 200}, {800, 400}, 8}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JpegDecode, ErrorsDamageAndReuse)
{
    JpegDecoder decoder;
    Image image;
    JpegInfo info;
    const std::string text = "This is not a picture at all.";
    EXPECT_EQ(decoder.decode(Bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()), 8, image, &info),
              JERR_NO_SOI);
    EXPECT_TRUE(image.rgb.empty());
    EXPECT_EQ(info, JpegInfo{});

    // Scan data cut short: what is there is decoded, the rest is filled in, no error.
    JpegFixture f = jpeg(6);
    f.width = 64;
    f.height = 64;
    const ByteVector whole = test::makeJpeg(f);
    // Drops the last quarter of the file, which ends inside the scan data with the headers whole.
    const ByteVector cut(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(whole.size() / 4));
    EXPECT_EQ(decoder.decode(whole, 8, image, &info), 0);
    EXPECT_FALSE(decoder.endedEarly());
    ASSERT_EQ(decoder.decode(cut, 8, image, &info), 0);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.rgb.size(), 64U * 64 * 3);
    EXPECT_EQ(info.orientation, 6);
    // The decoder notes that the data ended early, also when only the end marker is missing.
    EXPECT_TRUE(decoder.endedEarly());
    // The last two bytes are the end marker; the scan data before them is complete.
    EXPECT_EQ(decoder.decode(ByteVector(whole.begin(), whole.end() - 2), 8, image), 0);
    EXPECT_TRUE(decoder.endedEarly());

    // An empty file is 0 x 0; headers only up to the tables are an error.
    EXPECT_EQ(decoder.decode(ByteVector{}, 8, image, &info), 0);
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.rgb.empty());
    const ByteVector tables(whole.begin(), whole.begin() + 60);
    EXPECT_NE(decoder.decode(tables, 8, image), 0);

    // The same decoder goes on afresh.
    ASSERT_EQ(decoder.decode(cut, 8, image), 0);
    ASSERT_EQ(decoder.decode(test::makeJpeg(jpeg(1)), 8, image, &info), 0);
    EXPECT_EQ(info, (JpegInfo{24, 10, 1, false}));
    EXPECT_EQ(image.width, 24);
    EXPECT_FALSE(decoder.endedEarly());
}

TEST(JpegDecode, DecodersOnSeveralThreadsAgreeWithOne)
{
    std::vector<ByteVector> files;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        JpegFixture f = jpeg(orientation);
        // Alternates the colour layouts, so decoders working at the same time take different
        // conversions.
        f.colour = orientation % 2 ? test::Colour::YCbCr : test::Colour::Cmyk;
        f.width = 120;
        f.height = 50;
        files.push_back(test::makeJpeg(f));
    }
    std::vector<Image> expected(files.size());
    JpegDecoder one;
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(one.decode(files[i], 3, expected[i]), 0);

    // One counter for each thread, so no two write the same element and no lock is needed. The
    // files and expected pictures are only read meanwhile.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            JpegDecoder decoder;
            Image image;
            for (int round = 0; round < 10; ++round)
                for (std::size_t i = 0; i < files.size(); ++i) {
                    // Each thread starts at a different file: thread 1 begins with the second and
                    // comes to the first last. This way they work on different pictures at the
                    // same time.
                    const std::size_t k = (i + t) % files.size();
                    if (decoder.decode(files[k], 3, image) != 0 || image.rgb != expected[k].rgb)
                        ++mismatches[t];
                }
        });
    // The threads hold references to locals of this test, so they must end before the counters are
    // read and before the test returns.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace pictavo
