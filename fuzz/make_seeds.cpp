// Writes the fuzzers' seed inputs, one folder per harness under the folder given: small
// valid pictures of each kind, catalogues, settings files, line lists and templates, made
// here from their layouts so that no binary from elsewhere seeds the fuzzing.
//
//   pictavo-fuzz-seeds FOLDER

#include "core/Common.h"
#include "support/caption_fixture.h"
#include "support/icc_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"
#include "support/video_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pictavo;
using namespace pictavo::test;
using namespace std::string_literals;

namespace {

// One harness's folder with a running number for its seeds. Each seeding function takes its own by
// value, so numbering starts at 1 in every folder.
class SeedFolder {
public:
    SeedFolder(const fs::path &root, const char *harness) : folder(root / harness)
    {
        // Also makes the root when it is missing and accepts a folder that already exists, so the
        // program can run again over its earlier output.
        fs::create_directories(folder);
    }
    void add(const std::string &bytes)
    {
        // The count goes up before it is used, so the first file is seed-1. Opening truncates, so
        // another run replaces files of the same number; binary mode keeps line-break bytes as
        // given.
        std::ofstream(folder / ("seed-" + std::to_string(++count)), std::ios::binary) << bytes;
    }
    void add(const ByteVector &bytes) { add(asText(bytes)); }

private:
    fs::path folder;
    int count = 0;
};

// The jpeg harness reads its whole input as the picture, so these seeds have no byte in front to
// choose anything.
void jpegSeeds(SeedFolder seeds)
{
    seeds.add(makeJpeg({}));
    seeds.add(makeJpeg({.width = 40, .height = 30, .orientation = 6}));
    seeds.add(makeJpeg({.width = 9, .height = 17, .orientation = 8, .bigEndian = true, .jfif = false}));
    seeds.add(makeJpeg({.width = 33, .height = 11, .orientation = 3, .exifPadding = 3000}));
    seeds.add(makeJpeg({.exifPadding = 100, .dateTime = "2024:05:01 12:00:07", .original = "2024:05:01 11:00:00",
                        .offset = "+02:00", .exifIfdGap = 20000}));
    // Only the first third of the bytes stays, so the file breaks off early. The empty seed after
    // it reaches the harness's check that no bytes give code 0 and a size of 0 by 0.
    ByteVector cut = makeJpeg({.orientation = 5});
    cut.resize(cut.size() / 3);
    seeds.add(cut);
    seeds.add(std::string());
}

// The exif harness: a mode byte (even: a block, held up to (byte / 2) / 127 of it; odd: the
// texts of a time, apart by zero bytes).
void exifSeeds(SeedFolder seeds)
{
    // The mode byte must be even to reach the block reader. 254 halves to 127, and 127/127 holds
    // the whole block; 100 halves to 50, so a block of 254 bytes would have its first 100 held.
    const auto block = [&](char held, const JpegFixture &f) { seeds.add(std::string(1, held) + asText(exifBlock(f))); };
    block(char(254), {.orientation = 6, .dateTime = "2024:05:01 12:00:07"});
    block(char(254), {.gps = true, .bigEndian = true, .dateTime = "2024:05:01 12:00:07",
                      .original = "2024:05:01 11:00:00", .subSeconds = "25", .offset = "+02:00"});
    block(char(100), {.dateTime = "2024:05:01 12:00:07", .original = "2024:05:01 11:00:00", .offset = "-05:30",
                      .exifIfdGap = 200});
    // A time of all zeros has the right shape but names no real date, which the parser has to tell
    // apart from a time.
    block(char(254), {.original = "0000:00:00 00:00:00"});
    // The literals are split because "\0" directly before "123" would be read as the octal escape
    // \012. The s suffix keeps the zero bytes that part the three texts.
    seeds.add("\x01" "2024:05:01 12:00:07\0" "123\0" "+02:00"s);
    // A leap day with a blank after the seconds, empty subseconds, and an offset that is only
    // blanks around its colon.
    seeds.add("\x01" "2024:02:29 23:59:59 \0" "\0" "   :  "s);
    seeds.add("\x01" "0000:00:00 00:00:00"s);
}

// Each seed starts with a file size in eight little-endian bytes, then the header: 1000 goes out
// as E8 03 and six zero bytes. The size is stated apart from the header, so it need not match the
// bytes that follow.
void bmpSeeds(SeedFolder seeds)
{
    const auto withSize = [](const ByteVector &header, std::uint64_t fileSize) {
        ByteVector out;
        putLe(out, fileSize, 8);
        out.insert(out.end(), header.begin(), header.end());
        return out;
    };
    seeds.add(withSize(bmpBytes({}), 1000));
    // The short 12-byte header goes with colour entries of three bytes, so a full table for 8 bits
    // is 256 * 3 = 768 bytes. The next seed's longer header takes four bytes an entry, 16 * 4 =
    // 64, and its negative height means rows stored from the top.
    seeds.add(withSize(bmpBytes({.infoSize = 12, .width = 7, .height = 3, .bits = 8, .tableBytes = 768}), 2000));
    seeds.add(withSize(bmpBytes({.height = -5, .bits = 8, .coloursUsed = 16, .tableBytes = 64}), 100));
    seeds.add(withSize(bmpBytes({.infoSize = 124, .bits = 32, .compression = 3, .tableBytes = 12}), 5000));
}

// A six-byte icon header and one 16-byte directory entry, without the image itself. The entry
// places the image at 6 + 16 = 22 and gives it 1128 bytes: a 40-byte header, 16 * 16 * 4 = 1024 of
// pixels and 16 * 4 = 64 of mask.
void icoSeeds(SeedFolder seeds)
{
    ByteVector icon;
    putLe(icon, 0, 2);
    putLe(icon, 1, 2);
    putLe(icon, 1, 2);
    icon.insert(icon.end(), {16, 16, 0, 0, 1, 0, 32, 0});
    putLe(icon, 1128, 4);
    putLe(icon, 22, 4);
    seeds.add(icon);
}

// Each kind gets one ordinary header and one with awkward numbers: a device width or units per
// inch of zero, which a size calculation might divide by, and a right edge left of the usual
// origin.
void metafileSeeds(SeedFolder seeds)
{
    seeds.add(emfBytes({}));
    seeds.add(emfBytes({.left = -500, .top = 20, .right = 300, .bottom = 9000, .deviceMmW = 0}));
    seeds.add(placeableBytes({}));
    seeds.add(placeableBytes({.right = -100, .inch = 0, .checksumFlip = 1}));
}

void catalogSeeds(SeedFolder seeds)
{
    // Zero-ended file names, closed by an empty one, go before the catalogue. They differ from the
    // records in case, also outside ASCII (é against É), and a.jpg and A.jpg are two records that
    // differ in case alone.
    const std::string names = "IMG_1.JPG\0a.jpg\0A.JPG\0\xC3\xA9t\xC3\xA9.jpg\0\0"s;
    const std::string records = encodeCatalog({{"img_1.jpg", "first", 0},
                                               {"a.jpg", "one", 0},
                                               {"A.jpg", "two", 0},
                                               {"\xC3\x89t\xC3\xA9.jpg", "accented", 0}});
    seeds.add(names + records);
    // The trailing x bytes put something that is not a record after good records; the last seed
    // has a name but no catalogue at all.
    seeds.add(names + records + std::string(100, 'x'));
    seeds.add("only.jpg\0\0"s);
}

void inifileSeeds(SeedFolder seeds)
{
    // Section, key and value, each ended by the zero byte at which the harness cuts its pieces;
    // what follows is the settings text. Without the s suffix the string would stop after
    // "Options".
    const std::string key = "Options\0WebPageTitle\0Summer by the sea\0"s;
    seeds.add(key + "[Options]\r\nWebPageTitle=Old\r\nFileName=index\r\nPicHeadings=1\r\n");
    // Section and key differ from those asked for in case and blanks, and the values are quoted.
    // [other] with Probe is the pair the harness reads before and after its write, to see that it
    // stays unchanged.
    seeds.add(key + "; a comment\n[other]\nProbe = ' quoted '\n[ options ]\nwebpagetitle = \"x\"\n");
    seeds.add("Main\0PicDirPath\0/home/user/Pictures\0"s);
    // A section line without its bracket, a line without "=", a line without a key, and a last
    // heading with no line end.
    seeds.add(key + "[Options\r\nbroken line\r\n=no key\r\n[Options]");
}

void linesSeeds(SeedFolder seeds)
{
    seeds.add("one\r\ntwo\r\n");
    // All three line endings in one text, an empty line between, and a last line that has none.
    // The first seed is already in written form, so it takes the harness's byte-for-byte check.
    seeds.add("a\rb\nc\r\n\r\nlast");
    seeds.add("before\0after\r\n"s);
    seeds.add("");
}

void pageSeeds(SeedFolder seeds)
{
    // One leading byte, then the e-mail fragment up to its zero byte, then the page text. The
    // second seed's two zero bytes therefore give a leading byte of 0 and an empty fragment.
    const std::string email = "\x01<A HRef=mailto:me@example.org>me</A>\0"s;
    seeds.add(email + "<HTML>\r\n<Head>\r\n<!--INC TN.INC -->\r\n<!--INC PICS.INC -->\r\n"
                      "<!--INC EMAIL.INC -->\r\n<!--INC DLM.INC -->\r\n</HTML>\r\n");
    seeds.add("\0\0"s + "<!--INC email.inc -->\n<!--INC tn.inc-->\n"
                                       "<!--inc PICS.INC -->\n <!--INC DLM.INC -->trailing\n");
    // An e-mail fragment of several lines taken by three markers.
    seeds.add("\x05Write to\r\nme@example.org\nsoon\0"s +
              "<!--INC Email.INC -->\r\n<P>\r\n<!--INC email.inc --> again\r\n<!--INC EMAIL.INC -->");
}

// The first byte chooses the kind: 0 JPEG, 1 bitmap, 2 PNG, 3 GIF, 4 WebP, 5 AVIF, 6 HEIC.
void copiesSeeds(SeedFolder seeds)
{
    // The leading 0 picks the first entry of the harness's table of kinds, JPEG; the harness
    // decodes only the bytes after it.
    const auto jpeg = [&](const JpegFixture &f) {
        ByteVector out = {0};
        const ByteVector file = makeJpeg(f);
        out.insert(out.end(), file.begin(), file.end());
        seeds.add(out);
    };
    jpeg({.width = 400, .height = 170, .orientation = 6});
    jpeg({.width = 800, .height = 420, .colour = Colour::YCbCr, .progressive = true});
    jpeg({.width = 160, .height = 40, .colour = Colour::Cmyk});
    jpeg({.width = 200, .height = 100, .colour = Colour::Ycck, .icc = cmykProfile(3)});
    jpeg({.width = 300, .height = 200, .colour = Colour::YCbCr, .icc = adobeRgbProfile()});
    const auto other = [&](std::uint8_t kind, const KindBytes &file) { seeds.add(std::string(1, static_cast<char>(kind)) + asText(file)); };
    other(2, makePng({.width = 320, .height = 200, .orientation = 6, .profileBytes = 300}));
    other(3, makeGif({.width = 320, .height = 200}));
    other(4, makeWebp({.width = 320, .height = 200}));
    other(6, makeHeif({.width = 64, .height = 32, .orientation = 5}));
    ByteVector bitmap = {1};
    const ByteVector header = bmpBytes({.width = 200, .height = 3});
    bitmap.insert(bitmap.end(), header.begin(), header.end());
    // Adds 3 rows of 200 pixels at three bytes each, 1800 bytes of mid grey. A row of 600 bytes is
    // already a multiple of four, so it needs no padding.
    bitmap.resize(bitmap.size() + 200 * 3 * 3, 0x80);
    seeds.add(bitmap);
}

// A list the album wrote for five pictures, then the same with what an older or damaged
// list holds: pictures that keep their originals and why, copies with notes, lines cut
// short, a bad escape, line ends of another system, no heading.
void copylistSeeds(SeedFolder seeds)
{
    // Under the heading, each line holds copy, source, size, time and settings, parted by tabs.
    // Names and settings are percent-escaped, so 100%25_sunset.JPG stands for 100%_sunset.JPG and
    // a blank is written %20.
    const std::string list =
        "pictavo web copies 1\n"
        "100%25_sunset.JPG.2x.jpg\t100%25_sunset.JPG\t2554\t1797842261985417677\t800x420%20q82%20lanczos3%20420%20upright\n"
        "100%25_sunset.JPG.1x.jpg\t100%25_sunset.JPG\t2554\t1797842261985417677\t762x400%20q82%20lanczos3%20420%20upright\n"
        "100%25_sunset.JPG.thumb.jpg\t100%25_sunset.JPG\t2554\t1797842261985417677\t150x79%20q82%20lanczos3%20420%20upright\n"
        "Beach%201.jpg.thumb.jpg\tBeach%201.jpg\t2313\t1797842261982021291\t150x353%20q82%20lanczos3%20420%20upright\n"
        "scan.bmp.thumb.jpg\tscan.bmp\t1854\t1797842261991438658\t150x2%20q82%20lanczos3%20420%20upright\n"
        "%C3%A9t%C3%A9%20%C3%A0%20Nice.jpg.thumb.jpg\t%C3%A9t%C3%A9%20%C3%A0%20Nice.jpg\t2202\t1797842261989414697\t"
        "150x100%20q82%20lanczos3%20420%20upright\n";
    seeds.add(list);
    // The 120 characters added at the end repeat the first entry's line whole (109 with its line
    // break) and break off 11 characters into the next. The harness also reads each line alone
    // under the heading and expects the same entries.
    seeds.add(list + "odd.bmp.kept\todd.bmp\t70\t-1\toriginal%20kept\n"
                     "huge.jpg.kept\thuge.jpg\t2663\t1797842261985417677\toriginal%20kept%3A%20too%20large\n"
                     "bad.jpg.kept\tbad.jpg\t2\t1\toriginal%20kept%3A%20damaged\n"
                     "p3.jpg.2x.jpg\tp3.jpg\t5\t6\t800x420%20q82%20lanczos3%20420%20upright%2C%20from%20data%20that%20ends"
                     "%20early%2C%20colours%20as%20stored%3A%20the%20profile%20is%20broken\n"
                     "cut.jpg.1x.jpg\tcut.jpg\t9\t0\t762x400%20q82%20lanczos3%20420%20upright%2C%20from%20data%20that%20ends%20early\n"
                     "a.jpg.1x.jpg\ta.jpg\t12\n\t\t\t\t\n%ZZ\tb\t1\t1\ts\nx%4\ty\t-0\t+1\t\n"
                     "\n\n" + list.substr(list.find('\n') + 1, 120));
    // With CR LF the first line no longer equals the heading with its plain line break, so the
    // harness expects no entries, however good the later lines are. The next seed, without its
    // heading, must give none either.
    std::string crlf;
    for (const char c : list.substr(0, 400))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    seeds.add(crlf);
    seeds.add(list.substr(list.find('\n') + 1));
    // Cut into entries: copy, source and settings each up to a zero byte, then the two
    // numbers in eight bytes each.
    seeds.add("a\tb\n.jpg.1x.jpg\0a\tb\n.jpg\0\x35\x33\x33x400 q82%\0\0\0\0\x1c\xbe\x99\x1a\x14\x80\0\0\0\0\0\0\xff"
              "e\xcc\x81t\xc3\xa9.jpg.thumb.jpg\0e\xcc\x81t\xc3\xa9.jpg\0\0"s);
}

// A layout byte, the profile's length in two bytes, the profile, the pixels.
void colourSeeds(SeedFolder seeds)
{
    // The length goes high byte first, so 72 bytes are written as 0, 72; two bytes can state at
    // most 65535. Pixel bytes step by 37 and wrap at 256 (0, 37, 74 ... 222, 3), and as 37 is odd
    // they take all 256 values before repeating.
    const auto add = [&](std::uint8_t layout, const Icc &profile, std::size_t pixels) {
        ByteVector out = {layout, static_cast<std::uint8_t>(profile.size() >> 8), static_cast<std::uint8_t>(profile.size())};
        out.insert(out.end(), profile.begin(), profile.end());
        for (std::size_t i = 0; i < pixels; ++i)
            out.push_back(static_cast<std::uint8_t>(i * 37));
        seeds.add(out);
    };
    add(1, adobeRgbProfile(), 300);
    add(2, displayP3Profile(), 400);
    add(1, srgbProfile(), 30);
    add(3, cmykProfile(3), 400);
    // Display P3 by its numbers, with the sRGB curve.
    const double p3[9] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290, 0};
    // Nine doubles of eight bytes, 72 in all, copied raw in the machine's own byte order, take the
    // place of a profile.
    Icc numbers(sizeof p3);
    std::memcpy(numbers.data(), p3, sizeof p3);
    add(1 | 4 | 8 | 16, numbers, 90);
    add(0 | 4 | 32, numbers, 20);
}

// The kinds harness: the probe's number, then the file, made by each kind's encoder.
void kindsSeeds(SeedFolder seeds)
{
    // The numbers used here are below 4, so the harness's test of the remainder by 5 passes them
    // on to the PNG, GIF, WebP and HEIF probes in that order.
    const auto add = [&](char probe, const KindBytes &file) { seeds.add(std::string(1, probe) + asText(file)); };
    add(0, makePng({.orientation = 6, .profileBytes = 300}));
    add(1, makeGif({}));
    add(2, makeWebp({}));
    add(2, makeWebp({}, true));
    add(2, makeWebp({.orientation = 8, .profileBytes = 200}));
    add(3, makeHeif({.width = 64, .height = 32, .orientation = 5}));
    add(3, makeHeif({.width = 40, .height = 30, .alpha = true}, true));
}

// The caption readers' seeds: XMP packets, Photoshop resources, TIFF blocks with texts (an
// even mode byte) and UserComments (odd), PNG text chunks' data after a form byte (0 iTXt,
// 1 tEXt, 2 zTXt), and whole pictures after a kind byte (0 JPEG, 1 PNG, 2 WebP, 3 HEIF).
void captionSeeds(const fs::path &root)
{
    // Two languages, so a reader has to choose one, and character references to resolve: a named
    // one, a decimal one, and a hexadecimal one whose character takes four bytes in UTF-8.
    const std::string alt = xmpAlt({{"de", "Strand &amp; Meer"}, {"x-default", "Beach &#233; &#x1F600;"}});
    SeedFolder xmp(root, "xmp");
    xmp.add(xmpPacket(alt));
    xmp.add(xmpPacket("", "dc:description='Dog &lt;3'"));
    SeedFolder iptc(root, "iptc");
    // Dataset 1:90 with ESC % G declares UTF-8, so é is written as C3 A9. The next seed has no
    // such declaration and holds é as the single Latin-1 byte E9.
    iptc.add(photoshopResources({iptcDataset(1, 90, "\x1b%G"), iptcDataset(2, 120, "Caf\xC3\xA9")}));
    iptc.add(photoshopResources({iptcDataset(2, 5, "Title"), iptcDataset(2, 120, "Caf\xE9")}));
    SeedFolder exif(root, "exiftexts");
    exif.add("\0"s + asText(exifTextBlock({false, "Garden", "Maker", "Model X", userComment("ASCII", {'h', 'i'})})));
    exif.add("\0"s + asText(exifTextBlock({true, std::nullopt, std::nullopt, std::nullopt,
                                            userComment("UNICODE", utf16Of(u"Caf\u00e9", true))})));
    // Mode 1 has its second bit clear, while the value begins with the little-endian mark FF FE.
    // The last four bytes are the surrogate pair D83D DE00, one character, U+1F600.
    exif.add("\1"s + asText(userComment("UNICODE", {0xff, 0xfe, 'A', 0, 0x3d, 0xd8, 0x00, 0xde})));
    SeedFolder png(root, "pngtext");
    // After the keyword come its ending zero, the compression flag and the method, then language
    // and translated keyword, each zero-ended, and the text. The next seed leaves both of those
    // empty, hence its five zeros in a row.
    png.add("\0Description\0\0\0en\0Beschreibung\0Caf\xC3\xA9"s);
    png.add("\0XML:com.adobe.xmp\0\0\0\0\0"s + xmpPacket(alt));
    png.add("\1Description\0Caf\xE9"s);
    png.add("\2Description\0\0\x78\x9c\x0b\x48\x4c\xce\x4e\x4d\x01\x00\x07\xc6\x02\x49"s); // "Packed"
    SeedFolder pictures(root, "captions");
    // XMP, IPTC and EXIF each carry a different text in one picture, so the choice between them is
    // exercised and not just each reader alone.
    pictures.add("\0"s + asText(jpegWith({xmpSegment(xmpPacket(alt)),
                                           iptcSegment(photoshopResources({iptcDataset(2, 120, "IPTC")})),
                                           exifSegment(exifTextBlock({false, "EXIF", "Maker", "Model X"}))})));
    pictures.add("\1"s + asText(makePng({.orientation = 6, .xmp = xmpPacket(alt)})));
    pictures.add("\2"s + asText(makeWebp({.orientation = 3, .xmp = xmpPacket(alt)})));
    pictures.add("\3"s + asText(makeHeif({.width = 32, .height = 16, .xmp = xmpPacket(alt)})));
}

// The videos harness: 0 for the MP4 probe, 1 for the WebM probe, then the file: movie boxes
// before and after the media data, turned, with a place, and WebM files whose Tracks follow
// a Cluster of unknown size.
void videosSeeds(SeedFolder seeds)
{
    const auto add = [&](char probe, const Bytes8 &file) { seeds.add(std::string(1, probe) + asText(file)); };
    const Bytes8 ftyp = isoBox("ftyp", joined({textBytes("isom"), bigEndian(512, 4), textBytes("isommp41")}));
    const Bytes8 mdat = isoBox("mdat", Bytes8(64, 0));
    add(0, joined({ftyp, movieBox({}), mdat}));
    // The media data comes first, so the probe must step over it to find the movie box. The matrix
    // is a quarter turn: a 1920x1080 picture is shown 1080 wide and 1920 high.
    add(0, joined({ftyp, mdat, movieBox({.width = 1920, .height = 1080, .a = 0, .b = 1, .c = -1, .d = 0, .extra = {}})}));
    const Bytes8 place = isoBox("udta", isoBox("\xA9xyz", joined({bigEndian(12, 2), bigEndian(0x15C7, 2),
                                                                  textBytes("+48.85+002.29/")})));
    add(0, joined({mdat, movieBox({.sampleType = "hvc1", .wideHeader = true, .extra = {place}})}));
    const Bytes8 header = ebmlElement(0x1A45DFA3, ebmlElement(0x4282, textBytes("webm")));
    // A scale of 1000000 nanoseconds a tick and a duration of 1000.0, which is 0x447A0000 as a
    // four-byte float, make one second.
    const Bytes8 info = ebmlElement(0x1549A966, joined({ebmlUnsigned(0x2AD7B1, 1000000),
                                                        ebmlElement(0x4489, bigEndian(0x447A0000, 4))}));
    // Stored as 64x32 but displayed as 128x32, so a reader that mixes up the two sizes gives a
    // different width.
    const Bytes8 video = ebmlElement(0xE0, joined({ebmlUnsigned(0xB0, 64), ebmlUnsigned(0xBA, 32),
                                                   ebmlUnsigned(0x54B0, 128), ebmlUnsigned(0x54BA, 32)}));
    const Bytes8 tracks = ebmlElement(0x1654AE6B, ebmlElement(0xAE, joined({ebmlUnsigned(0x83, 1),
                                                                            ebmlElement(0x86, textBytes("V_VP9")),
                                                                            video})));
    const Bytes8 cluster = ebmlElement(0x1F43B675, joined({ebmlUnsigned(0xE7, 0), ebmlElement(0xA3, Bytes8(40, 0))}),
                                       true);
    add(1, joined({header, ebmlElement(0x18538067, joined({info, tracks, cluster}))}));
    // Here the Segment's size is unknown as well, and the Cluster comes first. Its end can only be
    // told by meeting an element that cannot lie inside it, and Tracks is found only after that.
    add(1, joined({header, ebmlElement(0x18538067, joined({cluster, info, tracks}), true)}));
}

} // namespace

// Takes exactly one argument, the root folder, and returns 2 with the usage line otherwise. Each
// braced pair builds the SeedFolder, and so creates the directory, as the call is made;
// captionSeeds gets the root itself because it fills five folders.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pictavo-fuzz-seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    jpegSeeds({root, "jpeg"});
    exifSeeds({root, "exif"});
    bmpSeeds({root, "bmp"});
    icoSeeds({root, "ico"});
    metafileSeeds({root, "metafile"});
    kindsSeeds({root, "kinds"});
    videosSeeds({root, "videos"});
    catalogSeeds({root, "catalog"});
    inifileSeeds({root, "inifile"});
    linesSeeds({root, "lines"});
    pageSeeds({root, "page"});
    copiesSeeds({root, "copies"});
    copylistSeeds({root, "copylist"});
    colourSeeds({root, "colour"});
    captionSeeds(root);
    return 0;
}
