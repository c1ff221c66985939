// What the probes find besides the size and turn: a HEIF file's coding by its brands, where
// the EXIF and XMP blocks lie and whether they hold a GPS position; and the walk of a JPEG
// file's markers to its end.

#include "imaging/kinds.h"
#include "imaging/probes/probes.h"

#include "support/jpeg_compress.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/photo_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

namespace pictavo {
namespace {

using test::KindBytes;
using test::KindFixture;

// Builds pictures in memory, runs the probe of their kind and checks what it records besides the
// size: the metadata blocks and a HEIF file's coding. The probe gives a block's offset and length,
// and a second step reads the block at that place to look for a GPS position. Other tests give XMP
// text straight to the position search, count the reads a probe makes, and walk whole, cut and
// lengthened JPEG files to see whether their end marker is reached.
ProbedPicture probe(std::string_view extension, const KindBytes &bytes)
{
    // The made-up name picks the probe by extension alone, without a look at the bytes; the brand
    // tests below rely on this when they probe a HEVC file as avif.
    const PictureKindRow *row = pictureKindRowOf("x." + std::string(extension), true);
    MemorySource source(bytes);
    return row->probeSource(source);
}

// Whether one of the blocks the probe found holds a position.
bool located(std::string_view extension, const KindBytes &bytes)
{
    const ProbedPicture picture = probe(extension, bytes);
    MemorySource source(bytes);
    // With no blocks recorded this is false, so a block the probe left out and a block without a
    // position give the same answer here.
    return std::any_of(picture.metadata.begin(), picture.metadata.end(),
                       [&](const MetadataBlock &block) { return holdsPosition(source, block); });
}

// Gives the offset of the first match. A missing text throws instead of returning the end, so a
// changed fixture fails its test and no byte past the data is touched.
std::size_t find(const KindBytes &b, std::string_view text)
{
    const auto at = std::search(b.begin(), b.end(), text.begin(), text.end());
    if (at == b.end())
        throw std::runtime_error("no " + std::string(text));
    return static_cast<std::size_t>(at - b.begin());
}

const std::string XmpWithPosition =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"48,51.4N\" "
    "exif:GPSLongitude=\"2,21.1E\"/></rdf:RDF></x:xmpmeta>";
// The same packet with a rating in place of the position, so that a false answer comes from the
// missing latitude and not from a different wrapping.
const std::string XmpWithoutPosition =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>";

// The picture is held as a function, so it is encoded when its test runs and not while the cases
// are being registered.
struct LocationCase {
    std::string name;
    std::string extension;
    std::function<KindBytes()> make;
    bool located;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const LocationCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProbedLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(ProbedLocation, IsFoundInTheBlocksTheProbeRecords)
{
    const LocationCase &c = GetParam();
    EXPECT_EQ(located(c.extension, c.make()), c.located);
}

// Sets the size itself, so a width or height in the caller's fixture is overwritten; the other
// fields pass through.
KindBytes heic(KindFixture f)
{
    f.width = 64;
    f.height = 48;
    return test::makeHeif(f);
}

KindBytes avif(KindFixture f)
{
    f.width = 40;
    f.height = 30;
    return test::makeHeif(f, true);
}

// Rows such as PngExifWithoutGps and WebpExifWithoutGps carry an orientation but no position:
// finding a block is not enough, its contents must be read.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProbedLocation,
    testing::Values(
        LocationCase{"PngExif", "png", [] { return test::makePng({.gps = true}); }, true},
        // The profile's chunk pushes eXIf past the first page of the file.
        LocationCase{"PngExifAfterProfile", "png", [] { return test::makePng({.profileBytes = 6000, .gps = true}); },
                     true},
        LocationCase{"PngExifWithoutGps", "png", [] { return test::makePng({.orientation = 6}); }, false},
        // A damaged chunk is not believed: its CRC does not hold.
        LocationCase{"PngExifOfBadCrc", "png",
                     [] {
                         KindBytes b = test::makePng({.gps = true});
                         // Steps over the four letters of the chunk's type and 20 bytes into its
                         // data, then flips one bit; the length and the stored CRC stay as
                         // written, so the chunk can still be walked over.
                         b[find(b, "eXIf") + 4 + 20] ^= 0x01;
                         return b;
                     },
                     false},
        LocationCase{"PngXmp", "png", [] { return test::makePng({.xmp = XmpWithPosition}); }, true},
        LocationCase{"PngXmpWithoutGps", "png", [] { return test::makePng({.xmp = XmpWithoutPosition}); }, false},
        LocationCase{"WebpExif", "webp", [] { return test::makeWebp({.gps = true}); }, true},
        LocationCase{"WebpExifWithoutGps", "webp", [] { return test::makeWebp({.orientation = 3}); }, false},
        LocationCase{"WebpXmp", "webp", [] { return test::makeWebp({.xmp = XmpWithPosition}); }, true},
        LocationCase{"WebpExifAndXmpWithout", "webp",
                     [] { return test::makeWebp({.orientation = 6, .xmp = XmpWithoutPosition}); }, false},
        LocationCase{"HeicExifItem", "heic", [] { return heic({.gps = true}); }, true},
        LocationCase{"HeicExifItemWithoutGps", "heic",
                     [] { return test::makeHeif({.width = 64, .height = 48}, false, 6); }, false},
        LocationCase{"HeicXmpItem", "heic", [] { return heic({.xmp = XmpWithPosition}); }, true},
        LocationCase{"HeicXmpItemWithout", "heic", [] { return heic({.xmp = XmpWithoutPosition}); }, false},
        LocationCase{"AvifExifItem", "avif", [] { return avif({.gps = true}); }, true},
        LocationCase{"Gif", "gif", [] { return test::makeGif({}); }, false}),
    [](const auto &info) { return info.param.name; });

// The blocks only say where to look: the probe reads none of them, and the size and turn
// stay what they were.
TEST(ProbedMetadata, LeavesTheSizeAndTurnAsTheyWere)
{
    const KindBytes plain = heic({});
    const KindBytes tagged = heic({.gps = true, .xmp = XmpWithPosition});
    const ProbedPicture p = probe("heic", tagged);
    EXPECT_EQ(p.stored, probe("heic", plain).stored);
    EXPECT_EQ(p.orientation, 1);
    // One block for the EXIF item and one for the XMP item; the plain file below has none, so both
    // come from the tags.
    ASSERT_EQ(p.metadata.size(), 2u);
    EXPECT_TRUE(probe("heic", plain).metadata.empty());
    // A block must end within the file, since its offset and length are later used to read from
    // the same bytes.
    for (const MetadataBlock &block : p.metadata)
        EXPECT_LE(block.offset + block.length, tagged.size());
}

// A source that counts the probe's reads.
class CountingSource final : public ProbeSource {
public:
    explicit CountingSource(const KindBytes &bytes) : inner(bytes) {}
    Bytes read(std::uint64_t offset, std::size_t length) override
    {
        // Counts calls and not bytes: a longer read at the same place would go unnoticed by these
        // tests.
        ++reads;
        return inner.read(offset, length);
    }
    int reads = 0;

private:
    MemorySource inner;
};

// Each call starts from a fresh source, so the count belongs to one probe of one file.
int probeReads(std::string_view extension, const KindBytes &bytes)
{
    CountingSource source(bytes);
    pictureKindRowOf("x." + std::string(extension), true)->probeSource(source);
    return source.reads;
}

// Where the blocks lie comes with what the probe reads anyway: a HEIF file's items with its
// meta box, a WebP file's EXIF chunk with its orientation, and its XMP chunk not at all.
TEST(ProbedMetadata, CostsTheProbeNoRead)
{
    EXPECT_EQ(probeReads("heic", heic({.gps = true, .xmp = XmpWithPosition})), probeReads("heic", heic({})));
    // Both files carry the same orientation, so the probe has an EXIF chunk to read in each, and
    // XMP is the one difference between the counts.
    EXPECT_EQ(probeReads("webp", test::makeWebp({.orientation = 6, .xmp = XmpWithPosition})),
              probeReads("webp", test::makeWebp({.orientation = 6})));
    EXPECT_EQ(probeReads("webp", test::makeWebp({.alpha = true, .xmp = XmpWithPosition})),
              probeReads("webp", test::makeWebp({.alpha = true})));
}

struct XmpCase {
    const char *name;
    std::string xmp;
    bool located;
};

void PrintTo(const XmpCase &c, std::ostream *os)
{
    *os << c.name;
}

class XmpPosition : public testing::TestWithParam<XmpCase> {};

TEST_P(XmpPosition, NeedsALatitudeWithAValue)
{
    EXPECT_EQ(xmpHoldsPosition(GetParam().xmp), GetParam().located);
}

// GPSLatitudeRef goes on after the wanted name and MyGPSLatitude has letters before it, so the
// name must match at both ends. A value of one space counts as empty, and one whose closing quote
// is missing does not count.
INSTANTIATE_TEST_SUITE_P(
    Forms, XmpPosition,
    testing::Values(XmpCase{"Attribute", "<rdf:Description exif:GPSLatitude='40,26.7N'/>", true},
                    XmpCase{"AttributeSpaced", "<rdf:Description exif:GPSLatitude = \"40,26.7N\"/>", true},
                    XmpCase{"Element", "<exif:GPSLatitude>40,26.7N</exif:GPSLatitude>", true},
                    XmpCase{"WithoutPrefix", "<GPSLatitude>40,26.7N</GPSLatitude>", true},
                    XmpCase{"EmptyAttribute", "<rdf:Description exif:GPSLatitude=\"\"/>", false},
                    XmpCase{"EmptyElement", "<exif:GPSLatitude> </exif:GPSLatitude>", false},
                    XmpCase{"ReferenceOnly", "<rdf:Description exif:GPSLatitudeRef=\"N\"/>", false},
                    XmpCase{"LongerName", "<rdf:Description exif:MyGPSLatitude=\"1\"/>", false},
                    XmpCase{"ClosingTagOnly", "x</exif:GPSLatitude>y", false},
                    XmpCase{"CutShort", "<rdf:Description exif:GPSLatitude=\"40", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- a HEIF file's coding ----

// The file with the brands of its file type box replaced: a major brand and compatible
// ones, as many as it had, so that the boxes after it stay where they are.
KindBytes withBrands(KindBytes b, const std::vector<std::string> &brands)
{
    // The box's size is stored big-endian in its first four bytes: 00 00 00 18 is 24.
    const std::size_t size = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (b[2] << 8) | b[3];
    // Sixteen bytes go to the size, the type, the major brand and the minor version; the rest are
    // compatible brands of four bytes. The 1 adds the major brand: a box of 24 bytes has (24 - 16)
    // / 4 + 1 = 3 slots.
    const std::size_t slots = (size - 16) / 4 + 1;
    if (brands.size() > slots)
        throw std::runtime_error("too many brands");
    for (std::size_t k = 0; k < slots; ++k) {
        // Slots left over repeat the last brand, so none of the encoder's own stays behind to sway
        // the result: hevc, msf1 in three slots becomes hevc, msf1, msf1. The list must not be
        // empty.
        const std::string brand = k < brands.size() ? brands[k] : brands.back();
        // The major brand lies at 8 and the compatible ones at 16, 20 and on, passing over the
        // minor version at 12. A brand must be four characters long, or it would run into its
        // neighbour.
        std::copy(brand.begin(), brand.end(), b.begin() + static_cast<std::ptrdiff_t>(k == 0 ? 8 : 12 + 4 * k));
    }
    return b;
}

struct BrandCase {
    const char *name;
    std::vector<std::string> brands; // major first
    HeifCoding coding;
};

void PrintTo(const BrandCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeifBrands : public testing::TestWithParam<BrandCase> {};

// The picture data stays HEVC and the extension is avif in every case, so a differing result can
// come from the brands alone.
TEST_P(HeifBrands, TellTheCoding)
{
    const KindBytes file = withBrands(heic({}), GetParam().brands);
    EXPECT_EQ(probe("avif", file).coding, GetParam().coding);
}

// mif1 and miaf name no coding, so the compatible brands decide when one of them is the major
// brand; a major brand that does name a coding outweighs a compatible heic.
INSTANTIATE_TEST_SUITE_P(
    Brands, HeifBrands,
    testing::Values(BrandCase{"Heic", {"heic", "mif1", "heic"}, HeifCoding::Hevc},
                    BrandCase{"HeicSequence", {"hevc", "msf1"}, HeifCoding::Hevc},
                    BrandCase{"Avif", {"avif", "mif1", "miaf"}, HeifCoding::Avif},
                    BrandCase{"GeneralMajorAvifCompatible", {"mif1", "mif1", "avif"}, HeifCoding::Avif},
                    BrandCase{"GeneralMajorHeicCompatible", {"mif1", "miaf", "heix"}, HeifCoding::Hevc},
                    BrandCase{"MajorBrandWins", {"avif", "heic"}, HeifCoding::Avif},
                    BrandCase{"GeneralOnly", {"mif1", "miaf"}, HeifCoding::Unknown}),
    [](const auto &info) { return std::string(info.param.name); });

// Here the brands are the ones the encoder wrote. A PNG has no HEIF coding and stays Unknown.
TEST(HeifBrands, OfTheEncodersFiles)
{
    EXPECT_EQ(probe("heic", heic({})).coding, HeifCoding::Hevc);
    EXPECT_EQ(probe("avif", avif({})).coding, HeifCoding::Avif);
    EXPECT_EQ(probe("png", test::makePng({})).coding, HeifCoding::Unknown);
}

// ---- the end of a JPEG file's data ----

bool reachesEnd(const std::vector<std::uint8_t> &bytes)
{
    MemorySource source(bytes);
    return reachesJpegEnd(source);
}

// A camera-like photo, baseline with its EXIF block, or progressive with restart markers
// in its scans.
std::vector<std::uint8_t> photo(bool progressive)
{
    if (!progressive)
        return test::makePhotoJpeg({.width = 800, .height = 600, .seed = 3});
    constexpr int width = 400, height = 300;
    const std::vector<std::uint8_t> rgb = test::photoPixels(width, height, 5);
    return test::compressJpeg(
        [&](jpeg_compress_struct &cinfo) {
            cinfo.image_width = width;
            cinfo.image_height = height;
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_RGB;
            // Comes after the input's colour space is set, which it reads, and before the calls
            // below, because it resets the scan script and the restart interval.
            jpeg_set_defaults(&cinfo);
            jpeg_set_quality(&cinfo, 90, TRUE);
            jpeg_simple_progression(&cinfo);
            // A restart marker after every four MCUs puts FF D0 to FF D7 inside the scans, which
            // the walk must pass without stopping.
            cinfo.restart_interval = 4;
        },
        [&](jpeg_compress_struct &cinfo) {
            while (cinfo.next_scanline < cinfo.image_height) {
                // libjpeg takes rows through a non-const pointer but does not write to them when
                // compressing. Row 2 starts at 2 * 400 * 3 = 2400; the call below advances
                // next_scanline, which ends the loop.
                JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * width * 3]);
                jpeg_write_scanlines(&cinfo, &row, 1);
            }
        });
}

// Works on its own copy, so the caller's whole file can be cut again at another size.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> b, std::size_t size)
{
    b.resize(size);
    return b;
}

// The filler is FF at every seventh place and otherwise C0 to CC, since k % 13 is at most 12; FF
// D9, the end marker, can therefore never arise in it.
std::vector<std::uint8_t> followedBy(std::vector<std::uint8_t> b, std::size_t n)
{
    // A film's bytes: markers that look like a JPEG's but no end marker.
    for (std::size_t k = 0; k < n; ++k)
        b.push_back(k % 7 == 0 ? 0xFF : static_cast<std::uint8_t>(0xC0 + k % 13));
    return b;
}

TEST(JpegEnd, IsReachedThroughEveryScanAndNotInAFileCutShort)
{
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::vector<std::uint8_t> whole = photo(progressive);
        // Over 12288 bytes, so the half kept further down is still more than 6000 bytes long.
        ASSERT_GT(whole.size(), 3 * 4096u);
        EXPECT_TRUE(reachesEnd(whole));
        // The end must be found where the picture ends, so looking at the file's last two bytes
        // would not do.
        EXPECT_TRUE(reachesEnd(followedBy(whole, 100'000)));
        // Takes off just the end marker, FF D9, which leaves the scan data complete.
        EXPECT_FALSE(reachesEnd(cut(whole, whole.size() - 2)));
        EXPECT_FALSE(reachesEnd(cut(whole, whole.size() / 2)));
        // Bytes after a cut picture must not pass for its missing end.
        EXPECT_FALSE(reachesEnd(followedBy(cut(whole, whole.size() / 2), 100'000)));
        EXPECT_FALSE(reachesEnd(cut(whole, 300)));  // in the headers
    }
    // An end marker alone, with no start marker FF D8 before it, is not a JPEG's end.
    EXPECT_FALSE(reachesEnd({0xFF, 0xD9}));
}

} // namespace
} // namespace pictavo
