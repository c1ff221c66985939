/*
 * Builds EXIF blocks and JPEG files byte by byte and checks the picture size read from them: the
 * frame's width and height, swapped when the orientation turns the picture by a quarter. The first
 * half passes payloads straight to exifOrientation, where a block that cannot be used gives 0. The
 * second half writes fixture pictures, or cut and spliced copies of their bytes, to a temporary
 * folder and probes them through a file descriptor. Its last tests cover a reader kept for many
 * files and the libjpeg codes carried in the error texts.
 */
#include "platform/probes/probes.h"

#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    // With the type, the count and a four-byte value field, this makes the twelve bytes of one
    // directory entry.
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    // Fills the first two bytes of the value field, where a SHORT lies in either byte order;
    // exifPayload writes zeros to the other two.
    std::uint16_t value;
};

// The defaults form a valid little-endian block with orientation 6, so each case changes only what
// it is about.
struct Tiff {
    bool bigEndian = false;
    std::uint16_t magic = 42;
    // Counted from the TIFF header, which begins at byte 6 of the payload; 8 puts the directory
    // right behind the header.
    std::uint32_t ifd = 8;
    std::vector<Entry> entries = {{0x0112, 3, 1, 6}};
    std::size_t cutTo = 0; // keeps only the first cutTo bytes of the payload, when set
};

// An APP1 payload: "Exif\0\0", TIFF header, IFD0 at tiff.ifd.
ByteVector exifPayload(const Tiff &t)
{
    ByteVector out = {'E', 'x', 'i', 'f', 0, 0};
    // Writes each number in the byte order that the header declares, so one layout serves both
    // kinds of block.
    const auto put = [&](std::uint64_t v, int size) {
        t.bigEndian ? test::putBe(out, v, size) : test::putLe(out, v, size);
    };
    out.push_back(t.bigEndian ? 'M' : 'I');
    out.push_back(t.bigEndian ? 'M' : 'I');
    put(t.magic, 2);
    put(t.ifd, 4);
    // Fills with zeros up to the directory: an offset of 200 gives 206 bytes. The outer maximum
    // keeps the 14 bytes already written when the offset is 4, and the cap of 4096 keeps an offset
    // of FFFFFFFF from asking for gigabytes.
    out.resize(std::max<std::size_t>(out.size(), 6 + std::min<std::size_t>(t.ifd, 4096)), 0);
    put(t.entries.size(), 2);
    for (const Entry &e : t.entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 2);
        put(0, 2);
    }
    // Offset of the next directory; zero says that there is none.
    put(0, 4);
    if (t.cutTo != 0)
        out.resize(t.cutTo);
    return out;
}

// Lets a test case change the defaults inside a single expression.
Tiff tiff(std::function<void(Tiff &)> change)
{
    Tiff t;
    change(t);
    return t;
}

struct ExifCase {
    std::string name;
    ByteVector payload;
    // From 1 to 8 as stored in the block, or 0 when there is no usable value.
    int orientation;
};

class ExifOrientation : public testing::TestWithParam<ExifCase> {};

TEST_P(ExifOrientation, ReadsIfd0)
{
    EXPECT_EQ(exifOrientation(GetParam().payload), GetParam().orientation);
}

// Valid orientations are 1 to 8, held as one SHORT (type 3, count 1); other values, types and
// counts give 0. An offset of 4 would place the directory inside the header itself. "EntryCut"
// keeps 25 bytes, which is 9 of the entry's 12 and so only half of its value.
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
                     // The entry count lies behind 6 bytes of prefix and 8 of header. FFFF claims
                     // 65535 entries and reads the same in both byte orders.
                     b[14] = 0xFF;
                     b[15] = 0xFF;
                     // Leaves room for the first entry and half of the second, so the orientation
                     // entry is never complete.
                     b.resize(6 + 8 + 2 + 12 + 6);
                     return b;
                 }(), 0},
        ExifCase{"EntryCountBeyondBlockOrientationFirst", [] {
                     auto b = exifPayload({});
                     b[14] = 0xFF;
                     b[15] = 0xFF;
                     // Ends right after the only entry. A count that is too large does not spoil
                     // the block: entries that are there in full are still read, and the
                     // orientation is found.
                     b.resize(6 + 8 + 2 + 12);
                     return b;
                 }(), 6},
        ExifCase{"EntryCut", exifPayload(tiff([](auto &t) { t.cutTo = 6 + 8 + 2 + 9; })), 0},
        ExifCase{"NotExif", [] { auto b = exifPayload({}); b[4] = 'X'; return b; }(), 0},
        ExifCase{"OnlyPrefix", ByteVector{'E', 'x', 'i', 'f', 0, 0}, 0},
        ExifCase{"Empty", ByteVector{}, 0}),
    [](const auto &info) { return info.param.name; });

// ---- JPEG files ----

class JpegProbe : public test::TempFolder {
protected:
    // Opens the file, probes it and closes it again, whether a size or an error comes out.
    static PictureSize probeFile(const std::string &name)
    {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        // An ASSERT cannot be used here, since it returns without a value and this function has to
        // return a size.
        EXPECT_GE(fd, 0);
        try {
            const PictureSize size = probeJpegFile(fd);
            ::close(fd);
            return size;
        } catch (...) {
            ::close(fd);
            // Passed on unchanged, so that a test can check the type and text of the error.
            throw;
        }
    }

    static void writeBytes(const std::string &name, const ByteVector &bytes) { writeFile(name, test::asText(bytes)); }

    // Turns the outcome into text to compare. Only Error is caught; an exception of another type
    // goes on and fails the test.
    static std::string errorOf(const std::string &name)
    {
        try {
            probeFile(name);
        } catch (const Error &e) {
            return e.what();
        }
        // Returned when the probe succeeds, so a missing error shows up as a plain text mismatch.
        return "no error";
    }
};

struct JpegCase {
    std::string name;
    JpegFixture fixture;
    PictureSize size;
};

class JpegSizes : public JpegProbe, public testing::WithParamInterface<JpegCase> {};

TEST_P(JpegSizes, FrameSizeTurnedByOrientation)
{
    test::writeJpeg("x.jpg", GetParam().fixture);
    EXPECT_EQ(probeFile("x.jpg"), GetParam().size);
}

JpegFixture jpeg(int orientation, bool bigEndian = false, bool jfif = true, std::size_t padding = 0)
{
    JpegFixture f;
    // Width and height differ, so a swap can be seen in the result.
    f.width = 24;
    f.height = 10;
    f.orientation = orientation;
    f.bigEndian = bigEndian;
    f.jfif = jfif;
    f.exifPadding = padding;
    return f;
}

// Orientations 5 to 8 swap the sides; 1, 3 and 4 keep them, mirrored or not. In the largest block,
// 65533 is what a two-byte segment length can cover besides itself, and the 32 taken off are the
// prefix, header and one-entry directory: 6 + 8 + 2 + 12 + 4.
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

TEST_F(JpegProbe, CameraSizedPictureReadsOnlyItsHeaders)
{
    JpegFixture f;
    f.width = 6000;
    f.height = 4000;
    f.orientation = 6;
    f.exifPadding = 20000;
    f.quality = 95;
    test::writeJpeg("big.jpg", f);
    const int fd = ::open("big.jpg", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The frame is 6000 by 4000 and orientation 6 turns it. The descriptor stays open after the
    // probe, so its position can be read next.
    EXPECT_EQ(probeJpegFile(fd), (PictureSize{4000, 6000}));
    // Headers, EXIF block and tables lie in the first 21 KB; the scan data is not reached.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    // The position also counts bytes read ahead into a buffer, hence two blocks of 4096 on top of
    // the padding.
    EXPECT_LT(position, 20000 + 2 * 4096);
    // Makes sure that the file is long enough for the limit above to mean something.
    EXPECT_GT(st.st_size, 10 * position);
}

// The segment that begins at offset `at` (its FF marker byte), marker and length included.
ByteVector segmentAt(const ByteVector &bytes, std::size_t at)
{
    // The length is big-endian and covers its own two bytes but not the marker, so a segment takes
    // 2 + length bytes: a length of 16 makes 18. The offset must point at a marker whose whole
    // segment is present.
    const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
    return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
}

TEST_F(JpegProbe, OnlyTheFirstExifSegmentCounts)
{
    // SOI, then the APP1 of an upright picture; a second EXIF segment saying "turned"
    // follows it and is passed over, while a non-EXIF APP1 before an EXIF one is not.
    const ByteVector upright = test::makeJpeg(jpeg(1, false, false));
    // Made without a JFIF segment, like the upright one, so the EXIF segment directly follows the
    // two bytes of SOI; the assertions below confirm that for the picture whose offsets are used.
    const ByteVector turned = test::makeJpeg(jpeg(6, false, false));
    ASSERT_EQ(upright[2], 0xFF);
    ASSERT_EQ(upright[3], 0xE1);
    const ByteVector uprightExif = segmentAt(upright, 2);
    const ByteVector turnedExif = segmentAt(turned, 2);

    ByteVector twoExif = upright;
    // Placed right behind the first EXIF segment. If the later one counted, the size would come
    // out as 10 by 24.
    twoExif.insert(twoExif.begin() + static_cast<std::ptrdiff_t>(2 + uprightExif.size()), turnedExif.begin(),
                   turnedExif.end());
    writeBytes("two.jpg", twoExif);
    EXPECT_EQ(probeFile("two.jpg"), (PictureSize{24, 10}));

    // Other APP1 segments before the EXIF one: short, longer than the part of a segment
    // that is looked at, and long enough that the EXIF block straddles a read of the file.
    for (const std::size_t fillerSize : {30, 1100, 4080}) {
        const std::string xmpName = "http://ns.adobe.com/xap/1.0/";
        ByteVector xmp = {0xFF, 0xE1};
        // The length includes its own two bytes, the marker does not count: a filler of 30 gives
        // length 32 and a segment of 34 bytes.
        test::putBe(xmp, 2 + fillerSize, 2);
        xmp.insert(xmp.end(), xmpName.begin(), xmpName.end());
        // The 4 stands for marker and length. Even the smallest filler is longer than the name, so
        // the name is padded and never cut.
        xmp.resize(4 + fillerSize, ' ');
        ByteVector xmpFirst = turned;
        xmpFirst.insert(xmpFirst.begin() + 2, xmp.begin(), xmp.end());
        writeBytes("xmp.jpg", xmpFirst);
        EXPECT_EQ(probeFile("xmp.jpg"), (PictureSize{10, 24})) << fillerSize;
    }
}

TEST_F(JpegProbe, DamagedExifBlockKeepsTheFrameSize)
{
    ByteVector bytes = test::makeJpeg(jpeg(6));
    // The end is moved back by one to leave out the literal's closing zero byte.
    const auto exif = std::search(bytes.begin(), bytes.end(), std::begin("Exif"), std::end("Exif") - 1);
    ASSERT_NE(exif, bytes.end());
    // Index 6 from the 'E' is the first byte after the six-byte prefix.
    exif[6] = 'X'; // the byte order
    writeBytes("x.jpg", bytes);
    // A bad EXIF block is no error: the orientation is dropped and the frame keeps its sides,
    // whereas the intact picture would give 10 by 24.
    EXPECT_EQ(probeFile("x.jpg"), (PictureSize{24, 10}));
}

TEST_F(JpegProbe, EmptyFileIsZeroByZero)
{
    writeFile("x.jpg", "");
    // An empty file gives a size of zero without an error, unlike the text file in the tests
    // below.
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
    JpegHeaderReader reader;
    const auto probe = [&reader](const char *name) {
        const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        struct stat st {};
        ::fstat(fd, &st);
        try {
            // This reader is told the file's size by its caller, while probeJpegFile takes only
            // the descriptor.
            const PictureSize size = reader.probe(fd, static_cast<std::uint64_t>(st.st_size));
            ::close(fd);
            return size;
        } catch (...) {
            ::close(fd);
            throw;
        }
    };
    // The second round lets the first file follow the last one, so the turned picture is also read
    // after the empty file.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(probe("turned.jpg"), (PictureSize{10, 24}));
        // The error leaves the reader in the middle of a header; the upright picture that follows
        // shows that it can start again.
        EXPECT_THROW(probe("text.jpg"), Error);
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
    // Twenty bytes are the two of SOI and the 18 of the JFIF segment, its marker included.
    writeBytes("cut.jpg", ByteVector(bytes.begin(), bytes.begin() + 20));
    // libjpeg gives this code when the image ends before a frame was seen, so a file that just
    // stops here counts as ended.
    EXPECT_EQ(errorOf("cut.jpg"), "JPEG error #" + std::to_string(JERR_NO_IMAGE));

    // Cut inside the tables: a damaged header is an error, whichever libjpeg names.
    writeBytes("tables.jpg", ByteVector(bytes.begin(), bytes.begin() + 60));
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the code open.
    EXPECT_EQ(errorOf("tables.jpg").rfind("JPEG error #", 0), 0U);

    // An APP1 segment whose length cannot even cover itself.
    writeBytes("length.jpg", ByteVector{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9});
    EXPECT_EQ(errorOf("length.jpg"), "JPEG error #" + std::to_string(JERR_BAD_LENGTH));

    // Every table and the frame header, but the file ends before the first scan.
    const std::uint8_t sosMarker[] = {0xFF, 0xDA};
    const auto sos = std::search(bytes.begin(), bytes.end(), std::begin(sosMarker), std::end(sosMarker));
    ASSERT_NE(sos, bytes.end());
    // The copy stops just before the scan marker, so the marker itself is left out too.
    writeBytes("noscan.jpg", ByteVector(bytes.begin(), sos));
    // A different code from the file cut after JFIF, because here a frame header has been read and
    // only the scan is absent.
    EXPECT_EQ(errorOf("noscan.jpg"), "JPEG error #" + std::to_string(JERR_SOF_NO_SOS));
}

} // namespace
} // namespace pictavo
