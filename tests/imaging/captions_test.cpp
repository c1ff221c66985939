// The captions of pictures: each metadata form alone and several at once in their order of
// preference, the character codes they come in, the cameras' words that are no caption,
// every kind that carries them, and the bound on what is read.

#include "imaging/captions.h"
#include "imaging/kinds.h"

#include "support/TempFolder.h"
#include "support/caption_fixture.h"
#include "support/kind_fixtures.h"
#include "support/longest_read.h"
#include "support/png_chunks.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>
#include <string>

namespace pictavo {
namespace {

using namespace std::string_literals;
using test::ByteVector;
using test::ExifTextFixture;

// The walk and the caption read share one source, because the blocks from jpegMetadataBlocks are
// places in that source rather than copies of the text.
std::optional<std::string> jpegCaption(const ByteVector &jpeg)
{
    MemorySource source(jpeg);
    return pictureCaption(source, jpegMetadataBlocks(source));
}

// Builds the TIFF block from the fields first and wraps it afterwards, so a test that needs a
// damaged block can call the two steps itself and cut between them.
ByteVector exifWith(ExifTextFixture f)
{
    return test::exifSegment(test::exifTextBlock(f));
}

ExifTextFixture described(std::string text)
{
    ExifTextFixture f;
    f.description = std::move(text);
    return f;
}

// The flag sets the byte order of the EXIF block only. The comment's bytes arrive already encoded,
// so a caller with UTF-16 text must encode it in the same order, as the
// UserCommentUnicodeBigEndian case does by passing true twice.
ExifTextFixture commented(ByteVector comment, bool bigEndian = false)
{
    ExifTextFixture f;
    f.userComment = std::move(comment);
    f.bigEndian = bigEndian;
    return f;
}

// An empty list still gives a segment that the JPEG walk records, which the test of
// jpegMetadataBlocks relies on.
ByteVector iptc(std::vector<ByteVector> datasets)
{
    return test::iptcSegment(test::photoshopResources(datasets));
}

// A description can be given either as an element in inner or as a dc:description attribute, the
// two places where xmpDescription has to find it.
ByteVector xmp(std::string inner, std::string attributes = "")
{
    return test::xmpSegment(test::xmpPacket(inner, attributes));
}

// The segments stand in file order. Where precedence is tested, the preferred form is placed last
// or the weaker one first, so that taking the first block in the file would fail. An expected
// nullopt means no caption at all, which is distinct from an empty string.
struct SourceCase {
    const char *name;
    std::vector<ByteVector> segments;
    std::optional<std::string> expected;
};

class CaptionSources : public testing::TestWithParam<SourceCase> {};

TEST_P(CaptionSources, GiveTheFirstFormInTheOrderOfPreference)
{
    EXPECT_EQ(jpegCaption(test::jpegWith(GetParam().segments)), GetParam().expected);
}

// Kept as a constant of its own and joined with +, since a hex escape takes in every hex digit
// that follows it and a letter such as "a" written directly after it would change the byte.
const std::string Eacute = "\xC3\xA9"; // é in UTF-8
const ByteVector Utf8Set = {0x1b, '%', 'G'};

// Some rows turn on more than one rule. In CameraOfAnotherBlockCounts the XMP text "NIKON D750
// 2024" is refused because it begins with the model held in the EXIF block, so the camera's names
// must be known before a text from another block is judged. In CameraWordsGiveWayToUserComment a
// refused description does not end the search, and "ok" is taken. UserCommentAscii stops at the
// zero byte, giving "Hi" without the "x", and an unknown entity such as &bogus; stays as written.
INSTANTIATE_TEST_SUITE_P(
    Forms, CaptionSources,
    testing::Values(
        SourceCase{"None", {}, std::nullopt},
        SourceCase{"XmpDefaultAmongLanguages",
                   {xmp(test::xmpAlt({{"de", "Am Strand"}, {"x-default", "On the beach"}, {"fr", "Plage"}}))},
                   "On the beach"},
        SourceCase{"XmpFirstWithoutDefault", {xmp(test::xmpAlt({{"de", "Am Strand"}, {"fr", "Plage"}}))}, "Am Strand"},
        SourceCase{"XmpAttribute", {xmp("", "dc:description=\"Dog &amp; cat\"")}, "Dog & cat"},
        SourceCase{"XmpEntitiesAndReferences",
                   {xmp(test::xmpAlt({{"x-default", "&lt;b&gt; caf&#233; &#x1F600; &quot;x&quot; &apos;y&apos; &bogus;"}}))},
                   "<b> caf" + Eacute + " \xF0\x9F\x98\x80 \"x\" 'y' &bogus;"},
        SourceCase{"XmpEmptyDefaultIsNone", {xmp("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\"/></rdf:Alt></dc:description>")},
                   std::nullopt},
        SourceCase{"IptcLatin1", {iptc({test::iptcDataset(2, 5, "Title"), test::iptcDataset(2, 120, "Caf\xE9")})},
                   "Caf" + Eacute},
        SourceCase{"IptcUtf8ByItsCharacterSet",
                   {iptc({test::iptcDataset(1, 90, "\x1b%G"), test::iptcDataset(2, 120, "Caf" + Eacute)})},
                   "Caf" + Eacute},
        SourceCase{"ExifDescription", {exifWith(described("Grandma's garden"))}, "Grandma's garden"},
        SourceCase{"ExifDescriptionInLatin1", {exifWith(described("Caf\xE9"))}, "Caf" + Eacute},
        SourceCase{"UserCommentAscii", {exifWith(commented(test::userComment("ASCII", {'H', 'i', 0, 'x'})))}, "Hi"},
        SourceCase{"UserCommentUnicodeLittleEndian",
                   {exifWith(commented(test::userComment("UNICODE", test::utf16Of(u"Caf\u00e9", false))))}, "Caf" + Eacute},
        SourceCase{"UserCommentUnicodeBigEndian",
                   {exifWith(commented(test::userComment("UNICODE", test::utf16Of(u"Caf\u00e9", true)), true))},
                   "Caf" + Eacute},
        SourceCase{"UserCommentUndefinedIsNone",
                   {exifWith(commented(test::userComment("", {'n', 'o', 'p', 'e', 0})))}, std::nullopt},
        SourceCase{"XmpBeforeIptcAndExif",
                   {exifWith(described("exif")), iptc({test::iptcDataset(2, 120, "iptc")}),
                    xmp(test::xmpAlt({{"x-default", "xmp"}}))},
                   "xmp"},
        SourceCase{"IptcBeforeExif", {exifWith(described("exif")), iptc({test::iptcDataset(2, 120, "iptc")})}, "iptc"},
        SourceCase{"DescriptionBeforeUserComment",
                   {exifWith({false, "description", std::nullopt, std::nullopt, test::userComment("ASCII", {'c'})})},
                   "description"},
        SourceCase{"BlankXmpGivesWayToExif", {xmp(test::xmpAlt({{"x-default", "  \n "}})), exifWith(described("exif"))},
                   "exif"},
        SourceCase{"CameraWordsGiveWayToUserComment",
                   {exifWith({false, "OLYMPUS DIGITAL CAMERA         ", "OLYMPUS IMAGING CORP.", "E-M10",
                              test::userComment("ASCII", {'o', 'k'})})},
                   "ok"},
        SourceCase{"ModelNameIsNone", {exifWith({false, "Canon PowerShot S95", "Canon", "Canon PowerShot S95"})},
                   std::nullopt},
        SourceCase{"CameraOfAnotherBlockCounts",
                   {xmp(test::xmpAlt({{"x-default", "NIKON D750 2024"}})), exifWith({false, "", "NIKON CORPORATION", "NIKON D750"})},
                   std::nullopt},
        SourceCase{"SpacesAndZerosAreNone", {exifWith(described("   \0\0\0"s))}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct TextCase {
    const char *name;
    std::string text;
    std::optional<std::string> expected;
};

class CaptionTexts : public testing::TestWithParam<TextCase> {};

// Each row is judged against the same two camera words, so a row about a make or model has to use
// SONY or DSC-RX100.
TEST_P(CaptionTexts, AreTrimmedWithTheirLineBreaksAsCrLfAndCamerasWordsRefused)
{
    EXPECT_EQ(captionText(GetParam().text, {"SONY", "DSC-RX100"}), GetParam().expected);
}

// The break row holds a lone LF, a CR LF pair and a lone CR. Each becomes one CR LF, so the pair
// must be taken as a unit and not doubled. The Trimmed row needs the s suffix, without which the
// string would end before its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, CaptionTexts,
    testing::Values(TextCase{"Trimmed", " \t A day out \r\n\0"s, "A day out"},
                    TextCase{"LineBreaksKeptAsCrLf", "one\ntwo\r\nthree\rfour", "one\r\ntwo\r\nthree\r\nfour"},
                    TextCase{"Empty", "", std::nullopt},
                    TextCase{"DefaultsWithoutRegardToCase", "sony dsc", std::nullopt},
                    TextCase{"Dcim", "DCIM", std::nullopt},
                    TextCase{"Placeholder", "<Ducky>", std::nullopt},
                    TextCase{"MarkupIsNoPlaceholder", "<b>Bold</b>", "<b>Bold</b>"},
                    TextCase{"BeginsWithTheMake", "SONY DSC-RX100 M3", std::nullopt},
                    TextCase{"TheMakeInsideIsACaption", "My SONY", "My SONY"},
                    TextCase{"DefaultInsideIsACaption", "Default settings", "Default settings"}),
    [](const auto &info) { return std::string(info.param.name); });

// UTF-8 forms keep what is UTF-8 and replace the rest; the EXIF texts are UTF-8 or Latin-1.
TEST(CaptionEncodings, FaultyUtf8IsReplacedAndExifTextFallsBackToLatin1)
{
    // The literals are split before "b" because it is a hex digit and would join the escape. FF
    // can never occur in UTF-8, and C3 at the end lacks its second byte, so each gives one U+FFFD,
    // the bytes EF BF BD.
    EXPECT_EQ(utf8Replaced("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // ED A0 80 would decode to U+D800, which UTF-8 does not allow. Each of the three bytes is
    // replaced separately, hence three marks.
    EXPECT_EQ(utf8Replaced("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // a surrogate
    EXPECT_EQ(utf8OrLatin1("Caf" + Eacute), "Caf" + Eacute);
    // E9 opens a three-byte sequence that never comes, so the text is not UTF-8 and is read as
    // Latin-1, where E9 is é.
    EXPECT_EQ(utf8OrLatin1("Caf\xE9"), "Caf" + Eacute);
    // FF FE marks the units as little-endian, so 41 00 is A. The units D83D DE00 pair up as
    // U+1F600, which is F0 9F 98 80 in UTF-8. D800 is followed by B instead of a low surrogate and
    // is replaced, while B itself is kept. The zero unit ends the text, so C does not appear.
    const ByteVector bom = {0xff, 0xfe, 'A', 0, 0x3d, 0xd8, 0x00, 0xde, 0x00, 0xd8, 'B', 0, 0, 0, 'C', 0};
    EXPECT_EQ(utf16Text(bom, true), "A\xF0\x9F\x98\x80\xEF\xBF\xBD" "B");
    // In XMP, a faulty byte is replaced rather than the caption refused.
    EXPECT_EQ(xmpDescription(test::xmpPacket(test::xmpAlt({{"x-default", "a\xFFz"}}))), "a\xEF\xBF\xBDz");
}

// Damaged blocks give what their readers can take, and never more than they hold.
TEST(CaptionSources, DamagedBlocksGiveNoCaption)
{
    // With two bytes gone, the lengths written in the block reach past its end. The reader must
    // then give nothing, not the part of the text that is left.
    ByteVector resources = test::photoshopResources({test::iptcDataset(2, 120, "cut")});
    resources.resize(resources.size() - 2);
    EXPECT_EQ(iptcCaption(resources), std::nullopt);
    EXPECT_EQ(xmpDescription("<dc:description><rdf:Alt><rdf:li>open"), std::nullopt);
    ByteVector tiff = test::exifTextBlock(described("a long description"));
    // The cut is made before the block is wrapped, so the JPEG segment is intact and the walk
    // still records it. Only the description's range inside the TIFF data runs past the end.
    tiff.resize(tiff.size() - 4);
    EXPECT_EQ(jpegCaption(test::jpegWith({test::exifSegment(tiff)})), std::nullopt);
}

// compressBound gives the largest size the output could need, and compress then sets size to the
// bytes it really wrote. Without the second resize the chunk would carry unused bytes after the
// stream.
ByteVector compressed(std::string_view text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    ByteVector out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef *>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// Takes a view so that zero bytes inside the text survive. Callers must pass a literal with the s
// suffix for that, since a plain one is measured only up to its first zero.
ByteVector bytesOf(std::string_view text)
{
    return ByteVector(text.begin(), text.end());
}

ByteVector concat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The chunks go in after the header, and the probe must record them before pictureCaption can read
// them. The default fixture leaves the chunks as the only thing under test.
std::optional<std::string> pngCaption(const std::vector<ByteVector> &chunks, test::KindFixture f = {})
{
    const ByteVector png = test::withChunksAfterHeader(test::makePng(f), chunks);
    MemorySource source(png);
    return pictureCaption(source, probePng(source).metadata);
}

TEST(PngCaptions, FromEachTextChunkUnderDescription)
{
    EXPECT_EQ(pngCaption({test::pngChunk("tEXt", bytesOf("Description\0Caf\xE9"s))}), "Caf" + Eacute);
    // The first zero ends the keyword and the second is the compression method, after which the
    // zlib stream begins.
    EXPECT_EQ(pngCaption({test::pngChunk("zTXt", concat({bytesOf("Description\0\0"s), compressed("Packed")}))}),
              "Packed");
    // After the keyword's zero come the compression flag and method, both 0, then the language
    // "en" and the translated keyword, each ended by a zero. The rest is text, already in UTF-8.
    EXPECT_EQ(pngCaption({test::pngChunk("iTXt", bytesOf("Description\0\0\0en\0Beschreibung\0Caf"s + Eacute))}),
              "Caf" + Eacute);
    // Here the flag is 1, so the text is inflated. The last two zeros end an empty language and an
    // empty translated keyword, which must still be stepped over.
    EXPECT_EQ(pngCaption({test::pngChunk("iTXt", concat({bytesOf("Description\0\1\0\0\0"s), compressed("Inflated")}))}),
              "Inflated");
    // Other keywords, a Title among them, are not captions.
    EXPECT_EQ(pngCaption({test::pngChunk("tEXt", bytesOf("Title\0Holiday"s)),
                          test::pngChunk("tEXt", bytesOf("Comment\0Made with a program"s))}),
              std::nullopt);
    // Data that does not inflate gives none.
    EXPECT_EQ(pngCaption({test::pngChunk("zTXt", bytesOf("Description\0\0garbage"s))}), std::nullopt);
}

TEST(PngCaptions, XmpAndExifComeBeforeTheTextChunk)
{
    test::KindFixture f;
    f.xmp = test::xmpPacket(test::xmpAlt({{"x-default", "From XMP"}}));
    EXPECT_EQ(pngCaption({test::pngChunk("tEXt", bytesOf("Description\0text"s))}, f), "From XMP");
    const ByteVector exif = test::pngChunk("eXIf", test::exifTextBlock(described("From EXIF")));
    // The eXIf chunk stands after the text chunk in the file and still wins, so the order of
    // preference decides and not the order of the chunks.
    EXPECT_EQ(pngCaption({test::pngChunk("tEXt", bytesOf("Description\0text"s)), exif}), "From EXIF");
}

// The extension both names the test and ends the file name, which is what fileCaption takes the
// kind from, so it must agree with the bytes that make gives.
struct KindCase {
    const char *extension;
    test::KindBytes (*make)(const test::KindFixture &);
};

test::KindBytes webp(const test::KindFixture &f) { return test::makeWebp(f); }
test::KindBytes heic(const test::KindFixture &f) { return test::makeHeif(f); }

// The parameter comes through WithParamInterface because TempFolder already brings in
// testing::Test, and TestWithParam would add it a second time.
class KindCaptions : public test::TempFolder, public testing::WithParamInterface<KindCase> {};

// The XMP block the probe records, found again in the file.
TEST_P(KindCaptions, FromTheXmpTheProbeRecorded)
{
    test::KindFixture f;
    f.xmp = test::xmpPacket(test::xmpAlt({{"x-default", "Sunset &amp; sea"}}));
    f.orientation = 6; // an EXIF block beside it, without texts
    const std::string name = std::string("pic.") + GetParam().extension;
    test::writeBytes(name, GetParam().make(f));
    EXPECT_EQ(fileCaption(name, path(name)), "Sunset & sea");
    // The same file is written again with only the XMP gone. The orientation remains, so this
    // shows that an EXIF block without texts yields no caption.
    f.xmp.clear();
    test::writeBytes(name, GetParam().make(f));
    EXPECT_EQ(fileCaption(name, path(name)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindCaptions,
                         testing::Values(KindCase{"webp", webp}, KindCase{"heic", heic}),
                         [](const auto &info) { return std::string(info.param.extension); });

class FileCaptions : public test::TempFolder {};

// Each failure here, be it a kind without captions, a missing file or bytes that are not a
// picture, must come back as nullopt and not as an exception.
TEST_F(FileCaptions, ReadOnlyFromKindsThatCarryThemAndFilesThatOpen)
{
    test::writeBytes("a.jpg", test::captionedJpeg("Hello"));
    EXPECT_EQ(fileCaption("a.jpg", path("a.jpg")), "Hello");
    // The kind is the name's: the same bytes as a bitmap carry none.
    test::writeBytes("a.bmp", test::captionedJpeg("Hello"));
    EXPECT_EQ(fileCaption("a.bmp", path("a.bmp")), std::nullopt);
    EXPECT_EQ(fileCaption("gone.jpg", path("gone.jpg")), std::nullopt);
    writeFile("bad.png", "not a picture");
    EXPECT_EQ(fileCaption("bad.png", path("bad.png")), std::nullopt);
}

TEST(CaptionBounds, ALargeBlockIsReadOnlyAsFarAsTheBound)
{
    // 200 KB of XMP after the description, as a program's history.
    test::KindFixture f;
    // The description stands before the filler, so it is still found when the block is cut short
    // and its closing tags are never read.
    f.xmp = test::xmpPacket(test::xmpAlt({{"x-default", "Early"}}) + "<!--" + std::string(200'000, 'h') + "-->");
    const ByteVector png = test::makePng(f);
    test::LongestRead source(png);
    // The probe runs on the same counting source, so its reads fall under the limit checked below
    // as well as those of pictureCaption.
    const std::vector<MetadataBlock> blocks = probePng(source).metadata;
    EXPECT_EQ(pictureCaption(source, blocks), "Early");
    EXPECT_LE(source.longest, MaxCaptionBlockBytes);
    // A caption past the bound is not found.
    f.xmp = test::xmpPacket("<!--" + std::string(MaxCaptionBlockBytes, 'h') + "-->" +
                            test::xmpAlt({{"x-default", "Late"}}));
    // The filler alone is as long as the bound, so the description starts beyond it whatever value
    // the constant has.
    EXPECT_EQ(pngCaption({}, f), std::nullopt);
}

// The JPEG walk stops at the first scan and records the three forms in file order.
TEST(JpegMetadataBlocks, RecordsEachFormBeforeTheScan)
{
    // The segment holding "other" has the same marker, E1, as XMP and EXIF. It must be passed over
    // by its content, which is why four segments give three blocks.
    const ByteVector jpeg =
        test::jpegWith({xmp(""), test::jpegSegment(0xe1, bytesOf("other")), iptc({}), exifWith(described("x"))});
    MemorySource source(jpeg);
    const std::vector<MetadataBlock> blocks = jpegMetadataBlocks(source);
    // An ASSERT, because the checks below index the list and must not run on a shorter one.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].form, MetadataBlock::Form::Xmp);
    // The offset points at the packet itself, past the segment's header and signature, so a reader
    // can use the bytes there directly.
    EXPECT_EQ(std::string(jpeg.begin() + static_cast<std::ptrdiff_t>(blocks[0].offset),
                          jpeg.begin() + static_cast<std::ptrdiff_t>(blocks[0].offset + 5)),
              "<?xpa");
    EXPECT_EQ(blocks[1].form, MetadataBlock::Form::PhotoshopResources);
    EXPECT_EQ(blocks[2].form, MetadataBlock::Form::Exif);
    const ByteVector notJpeg = bytesOf("GIF89a");
    MemorySource other(notJpeg);
    // Data that is not a JPEG gives an empty list, so a caller needs no check of its own before
    // the walk.
    EXPECT_TRUE(jpegMetadataBlocks(other).empty());
}

} // namespace
} // namespace pictavo
