// The video probes through the kinds table: clips made by ffmpeg (turned by their matrix,
// with a place, the movie box after the media data, WebM, ProRes), read from the open file
// as measuring reads them, and headers built byte by byte for what ffmpeg does not write;
// damaged and cut-short files give the kind's error.

#include "imaging/kinds.h"

#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/error_of.h"
#include "support/video_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::Bytes8;
using test::Clip;

// Checks the video probes from two sides, with one set of measures shared by both. ClipProbe has
// ffmpeg write a clip into a fresh folder, may damage its bytes, and probes it through a
// descriptor; BytesProbe gives the probe a header held in memory, so its turns and durations can
// be compared exactly. In both, a case without an Expected must fail with the text invalidText
// builds, and otherwise the measures are compared one by one. VideoReads puts a counting source
// between probe and file to bound how often the file is read.
const std::vector<std::string> Hevc = {"-c:v", "libx265", "-x265-params", "log-level=error", "-preset",
                                       "ultrafast", "-tag:v", "hvc1"};
// An ISO 6709 place, latitude then longitude. The tests look only at whether a place was found,
// not at its coordinates.
const std::vector<std::string> Place = {"-metadata", "location=+48.8583+002.2945/"};

// What the probe finds, or the error it gives.
struct Expected {
    // The size after the turn and the pixel shape are applied: a 64x32 clip turned by 90 is {32,
    // 64}.
    PictureSize shown;
    VideoCoding coding = VideoCoding::Other;
    std::string codec;
    // Empty for a clip without sound. Only ClipProbe compares it.
    std::string audioCodec;
    bool hasPlace = false;
    // ClipProbe allows 50 ms either way, BytesProbe none.
    std::int64_t durationMs = 0;
    // In degrees clockwise, 0 where a case leaves it out. ClipProbe compares it modulo 180,
    // BytesProbe exactly.
    int rotation = 0;
};

struct ClipCase {
    const char *name;
    // Also picks the kind: videoKindRowOf is given this name, so each case needs one the kinds
    // table knows.
    const char *file;
    Clip clip;
    // Applied to the clip's bytes before it is probed: cut short, say.
    std::function<void(std::string &)> damage;
    std::optional<Expected> expected; // none: the kind's error
};

// Probes a file in the current folder through a descriptor that stays this function's to close, on
// return and on throw alike. The two errors thrown before the probe differ in text from
// invalidText's, so a missing kind or file cannot pass for a refused video.
ProbedVideo probeFile(const std::string &name)
{
    const VideoKindRow *kind = videoKindRowOf(name);
    if (!kind)
        throw std::logic_error("no video kind: " + name);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + name);
    // The first read has the size CountingSource uses too, so the reads counted there are those of
    // this path.
    PictureBytes source = PictureBytes::file(fd, VideoFirstReadBytes);
    try {
        ProbedVideo video = probeVideo(*kind, source);
        ::close(fd);
        return video;
    } catch (...) {
        ::close(fd);
        // Rethrown as it came, since the tests compare the probe's own error text.
        throw;
    }
}

// The row is used without a check, so the name must be of a known kind.
std::string invalidText(const std::string &name)
{
    return std::string(videoKindRowOf(name)->name) + " is not valid";
}

class ClipProbe : public test::TempFolder, public testing::WithParamInterface<ClipCase> {};

TEST_P(ClipProbe, Measures)
{
    const ClipCase &c = GetParam();
    if (!test::makeClip(c.file, c.clip))
        GTEST_SKIP() << "ffmpeg is not installed";
    // A case with {} here holds an empty function, which tests as false, and its clip is probed as
    // ffmpeg wrote it.
    if (c.damage) {
        std::string bytes = readFile(c.file);
        c.damage(bytes);
        writeFile(c.file, bytes);
    }
    if (!c.expected) {
        EXPECT_EQ(test::errorOf([&] { probeFile(c.file); }), invalidText(c.file));
        return;
    }
    const ProbedVideo video = probeFile(c.file);
    const Expected &e = *c.expected;
    EXPECT_EQ(video.shown(), e.shown);
    // Tells only whether the sides are swapped: 90 and 270 both leave 90. Which way the turn goes
    // is checked by BytesProbe, whose matrices are written out.
    EXPECT_EQ(video.rotation % 180, e.rotation % 180);
    EXPECT_EQ(video.coding, e.coding);
    EXPECT_EQ(video.codec, e.codec);
    EXPECT_EQ(video.audioCodec, e.audioCodec);
    EXPECT_EQ(video.hasPlace, e.hasPlace);
    // A clip expected to last 1000 ms passes from 950 to 1050.
    EXPECT_NEAR(static_cast<double>(video.durationMs), static_cast<double>(e.durationMs), 50.0);
}

// Starts from the default clip, so a case states only what differs. Cases that leave the size and
// length alone expect 64x32 and 1000 ms.
Clip clip(std::function<void(Clip &)> change)
{
    Clip c;
    change(c);
    return c;
}

// The half of the file before its end: the movie box of a file that keeps it last is lost.
void cutInHalf(std::string &bytes)
{
    bytes.resize(bytes.size() / 2);
}

// The last argument names each test after its case, so the names must be unique and, as GoogleTest
// requires, made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , ClipProbe,
    testing::Values(
        ClipCase{"H264TurnedMovieFirst", "VID_20240501_120007.mp4", clip([](Clip &c) {
                     c.rotate = 90;
                     // Moves the movie box before the media data; without it ffmpeg writes the box
                     // last, as the next case has it.
                     c.options = {"-movflags", "+faststart"};
                 }),
                 {}, Expected{{32, 64}, VideoCoding::H264, "avc1", "mp4a", false, 1000, 90}},
        ClipCase{"HevcWithPlaceMovieLast", "IMG_0412.MOV", clip([](Clip &c) {
                     c.video = Hevc;
                     c.options = Place;
                 }),
                 {}, Expected{{64, 32}, VideoCoding::Hevc, "hvc1", "mp4a", true, 1000}},
        ClipCase{"HevcWithLocationKey", "IMG_0413.MOV", clip([](Clip &c) {
                     c.video = Hevc;
                     c.audio = {};
                     // Makes ffmpeg write the metadata as named keys, so the place has to be found
                     // by its key and not where the plain location option puts it.
                     c.options = {"-movflags", "use_metadata_tags", "-metadata",
                                  "com.apple.quicktime.location.ISO6709=+48.8583+002.2945/"};
                 }),
                 {}, Expected{{64, 32}, VideoCoding::Hevc, "hvc1", "", true, 1000}},
        ClipCase{"ProRes", "graded.mov", clip([](Clip &c) {
                     c.video = {"-c:v", "prores_ks", "-profile:v", "3"};
                     c.audio = {};
                     c.seconds = 2;
                 }),
                 {}, Expected{{64, 32}, VideoCoding::ProRes, "apch", "", false, 2000}},
        ClipCase{"Vp9WebM", "clip.webm", clip([](Clip &c) {
                     c.video = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"};
                     c.audio = {"-c:a", "libopus"};
                 }),
                 {}, Expected{{64, 32}, VideoCoding::Vp9, "V_VP9", "A_OPUS", false, 1000}},
        ClipCase{"WebMShownAtItsDisplaySize", "wide.webm", clip([](Clip &c) {
                     // 64x64 stored pixels, each twice as wide as high through setsar=2, are shown
                     // as 128x64.
                     c.height = 64;
                     c.video = {"-c:v", "libvpx", "-deadline", "realtime", "-vf", "setsar=2"};
                     c.audio = {};
                 }),
                 {}, Expected{{128, 64}, VideoCoding::Vp8, "V_VP8", "", false, 1000}},
        ClipCase{"MovieCutShort", "cut.mov", clip([](Clip &c) { c.video = Hevc; }), cutInHalf, std::nullopt},
        ClipCase{"WebMCutShort", "cut.webm",
                 clip([](Clip &c) {
                     c.video = {"-c:v", "libvpx", "-deadline", "realtime"};
                     c.audio = {};
                 }),
                 [](std::string &bytes) { bytes.resize(200); }, std::nullopt},
        ClipCase{"Empty", "empty.mp4", Clip{}, [](std::string &bytes) { bytes.clear(); }, std::nullopt},
        ClipCase{"SoundOnly", "sound.mp4", clip([](Clip &c) { c.video = {"-vn"}; }), {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// A file source that counts the reads that go to the file: those its held bytes cannot
// answer.
class CountingSource final : public ProbeSource {
public:
    explicit CountingSource(int fd) : file(PictureBytes::file(fd, VideoFirstReadBytes)) {}
    Bytes read(std::uint64_t offset, std::size_t length) override
    {
        // Asked before the read, which may change what is held. A read of no bytes is left out, as
        // its held bytes are empty without any need for the file.
        if (length > 0 && file.held(offset, length).empty())
            ++reads;
        return file.read(offset, length);
    }
    PictureBytes file;
    int reads = 0;
};

// The header is found in a few bounded reads wherever the movie box stands, and a WebM
// file's Info and Tracks in its first page.
using VideoReads = test::TempFolder;

TEST_F(VideoReads, ReadsTheHeaderInAFewReads)
{
    const Clip mp4, fastStart = clip([](Clip &c) { c.options = {"-movflags", "+faststart"}; });
    const Clip webm = clip([](Clip &c) {
        c.video = {"-c:v", "libvpx", "-deadline", "realtime"};
        c.audio = {"-c:a", "libopus"};
    });
    // 20 seconds at 30 frames a second make about 600 frames, so the movie box is much larger than
    // the short clip's, yet the same three reads must do.
    const Clip longer = clip([](Clip &c) {
        c.seconds = 20;
        c.rate = 30;
    });
    const struct {
        const char *file;
        const Clip &clip;
        // The most reads allowed; fewer pass as well.
        int reads;
    } cases[] = {{"last.mp4", mp4, 3}, {"first.mp4", fastStart, 2}, {"clip.webm", webm, 1}, {"long.mov", longer, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        if (!test::makeClip(c.file, c.clip))
            GTEST_SKIP() << "ffmpeg is not installed";
        const int fd = ::open(c.file, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        CountingSource source(fd);
        EXPECT_GT(probeVideo(*videoKindRowOf(c.file), source).durationMs, 0);
        EXPECT_LE(source.reads, c.reads);
        ::close(fd);
    }
}

// Headers built in memory: the exact turn of a matrix, version 1 headers, a movie without a
// file type box, and what is not a movie.
struct BytesCase {
    const char *name;
    // No such file is made: the name only picks the kind.
    const char *file;
    Bytes8 bytes;
    std::optional<Expected> expected;
};

class BytesProbe : public testing::TestWithParam<BytesCase> {};

TEST_P(BytesProbe, Measures)
{
    const BytesCase &c = GetParam();
    // Built on the case's own bytes, which outlive the source.
    MemorySource source(Bytes(c.bytes.data(), c.bytes.size()));
    const VideoKindRow &kind = *videoKindRowOf(c.file);
    if (!c.expected) {
        EXPECT_EQ(test::errorOf([&] { probeVideo(kind, source); }), invalidText(c.file));
        return;
    }
    const ProbedVideo video = probeVideo(kind, source);
    EXPECT_EQ(video.shown(), c.expected->shown);
    EXPECT_EQ(video.rotation, c.expected->rotation);
    EXPECT_EQ(video.codec, c.expected->codec);
    EXPECT_EQ(video.coding, c.expected->coding);
    EXPECT_EQ(video.hasPlace, c.expected->hasPlace);
    EXPECT_EQ(video.durationMs, c.expected->durationMs);
}

// The brand must be four characters, padded with spaces as in "qt  ", because it fills a fixed
// field. It is written twice: as the main brand and, after a zero version, as the one compatible
// brand.
Bytes8 fileType(const char *brand)
{
    return test::isoBox("ftyp", test::joined({test::textBytes(brand), test::bigEndian(0, 4), test::textBytes(brand)}));
}

// The movie box comes last, behind 100 bytes of media data the probe has to step over. Unchanged
// parts are expected to give 640x480, avc1 and 2000 ms.
Bytes8 movie(std::function<void(test::MovieParts &)> change)
{
    test::MovieParts parts;
    change(parts);
    return test::joined({fileType("qt  "), test::isoBox("mdat", Bytes8(100, 0)), test::movieBox(parts)});
}

// A QuickTime metadata box with the keys and an item for the second.
Bytes8 keyedMetadata(const std::string &secondKey)
{
    // The size counts its own four bytes and the four of "mdta": the 24 characters of
    // "com.apple.quicktime.make" give 32.
    const auto key = [](const std::string &name) {
        return test::joined({test::bigEndian(8 + name.size(), 4), test::textBytes("mdta"), test::textBytes(name)});
    };
    const Bytes8 keys = test::isoFullBox("keys", 0, test::joined({test::bigEndian(2, 4), key("com.apple.quicktime.make"),
                                                                  key(secondKey)}));
    // The item's type is a key's number, counted from 1, so 2 means secondKey. Its size is 8 for
    // its own header and 16 for the data box: 8 of header and 8 zero bytes. No value follows, so a
    // place is recognised by the key alone.
    const Bytes8 item = test::joined({test::bigEndian(8 + 16, 4), test::bigEndian(2, 4),
                                      test::isoBox("data", Bytes8(8, 0))});
    const Bytes8 hdlr = test::isoFullBox("hdlr", 0, test::joined({Bytes8(4, 0), test::textBytes("mdta"), Bytes8(13, 0)}));
    return test::isoBox("meta", test::joined({hdlr, keys, test::isoBox("ilst", item)}));
}

// A WebM file: the header, then a Segment of unknown size whose children are given.
Bytes8 webm(const char *docType, const std::vector<Bytes8> &children)
{
    const Bytes8 header = test::ebmlElement(0x1A45DFA3, test::ebmlElement(0x4282, test::textBytes(docType)));
    // The true leaves the Segment's size unknown, so the probe cannot take its end from the
    // header.
    return test::joined({header, test::ebmlElement(0x18538067, test::joined(children), true)});
}

// One video track with a pixel size and nothing else. With no Info element beside it there is no
// duration, hence the 0 ms in the cases that use it.
Bytes8 webmTracks(std::uint64_t width, std::uint64_t height)
{
    const Bytes8 video = test::ebmlElement(0xE0, test::joined({test::ebmlUnsigned(0xB0, width),
                                                              test::ebmlUnsigned(0xBA, height)}));
    const Bytes8 entry = test::ebmlElement(0xAE, test::joined({test::ebmlUnsigned(0x83, 1),
                                                              test::ebmlElement(0x86, test::textBytes("V_AV1")),
                                                              video}));
    return test::ebmlElement(0x1654AE6B, entry);
}

// A Cluster of unknown size: a timestamp and a block, which the probe steps over.
Bytes8 openCluster()
{
    // With the Cluster's size unknown, its end shows only when an element that cannot be its child
    // follows, such as the Tracks in WebMTracksAfterAnOpenCluster.
    return test::ebmlElement(0x1F43B675, test::joined({test::ebmlUnsigned(0xE7, 0),
                                                       test::ebmlElement(0xA3, Bytes8(300, 0))}),
                             true);
}

// The matrix cases start from 640x480. With a = 0, b = 1, c = -1, d = 0 the sides swap to 480x640
// and the turn is 90; with the signs of b and c exchanged it is 270. Negating a and d gives 180,
// but a alone is a mirror image and counts as 0.
INSTANTIATE_TEST_SUITE_P(
    , BytesProbe,
    testing::Values(
        BytesCase{"QuarterTurnClockwise", "a.mov", movie([](auto &s) { s.a = 0, s.b = 1, s.c = -1, s.d = 0; }),
                  Expected{{480, 640}, VideoCoding::H264, "avc1", "", false, 2000, 90}},
        BytesCase{"QuarterTurnAnticlockwise", "a.mov", movie([](auto &s) { s.a = 0, s.b = -1, s.c = 1, s.d = 0; }),
                  Expected{{480, 640}, VideoCoding::H264, "avc1", "", false, 2000, 270}},
        BytesCase{"HalfTurn", "a.mov", movie([](auto &s) { s.a = -1, s.d = -1; }),
                  Expected{{640, 480}, VideoCoding::H264, "avc1", "", false, 2000, 180}},
        BytesCase{"MirrorIsNoTurn", "a.mov", movie([](auto &s) { s.a = -1; }),
                  Expected{{640, 480}, VideoCoding::H264, "avc1", "", false, 2000, 0}},
        BytesCase{"WideHeaders", "a.mp4", movie([](auto &s) {
                      s.wideHeader = true;
                      s.sampleType = "av01";
                      // 900 units are expected as 1500 ms, which makes 600 units a second.
                      s.duration = 900;
                  }),
                  Expected{{640, 480}, VideoCoding::Av1, "av01", "", false, 1500, 0}},
        BytesCase{"LocationKey", "a.mov", movie([](auto &s) {
                      s.extra = {keyedMetadata("com.apple.quicktime.location.ISO6709")};
                  }),
                  Expected{{640, 480}, VideoCoding::H264, "avc1", "", true, 2000, 0}},
        BytesCase{"OtherKeyIsNoPlace", "a.mov", movie([](auto &s) {
                      // The same box as in LocationKey but for the key's name, so metadata as such
                      // must not count as a place.
                      s.extra = {keyedMetadata("com.apple.quicktime.model")};
                  }),
                  Expected{{640, 480}, VideoCoding::H264, "avc1", "", false, 2000, 0}},
        BytesCase{"NoFileTypeBox", "a.mov", test::movieBox({}),
                  Expected{{640, 480}, VideoCoding::H264, "avc1", "", false, 2000, 0}},
        BytesCase{"ZeroWidth", "a.mp4", movie([](auto &s) { s.width = 0; }), std::nullopt},
        BytesCase{"NoMovieBox", "a.mp4", test::joined({fileType("isom"), test::isoBox("mdat", Bytes8(8, 0))}),
                  std::nullopt},
        BytesCase{"NotAMovie", "a.mp4", test::textBytes("RIFF\x10\0\0\0WEBPVP8 "), std::nullopt},
        BytesCase{"WebMTracksAfterAnOpenCluster", "a.webm", webm("webm", {openCluster(), webmTracks(320, 240)}),
                  Expected{{320, 240}, VideoCoding::Av1, "V_AV1", "", false, 0, 0}},
        BytesCase{"MatroskaDocType", "a.webm", webm("matroska", {webmTracks(320, 240)}),
                  Expected{{320, 240}, VideoCoding::Av1, "V_AV1", "", false, 0, 0}},
        BytesCase{"OtherDocType", "a.webm", webm("mka", {webmTracks(320, 240)}), std::nullopt},
        BytesCase{"WebMWithoutTracks", "a.webm", webm("webm", {openCluster()}), std::nullopt},
        BytesCase{"WebMWithoutASize", "a.webm", webm("webm", {webmTracks(0, 240)}), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pictavo
