// A video's web copies: ffprobe's answer read, the playable copy's size, the poster's moment
// and the choice of a stream copy; then clips made by ffmpeg through the copies' run: the
// copy stream-copied or encoded in BT.709 SDR H.264 High, without any place or metadata, the
// poster upright and not washed out, a rerun that makes nothing, a stop that leaves the old
// file, and a system without ffmpeg or whose ffmpeg fails; a moving photo's clip, whose
// playable copy the photo's figure plays.

#include "album/videocopies.h"

#include "album/Album.h"
#include "album/check.h"
#include "album/copies.h"
#include "album/copyplan.h"
#include "core/Common.h"
#include "core/VInfoF.h"
#include "core/livephotos.h"
#include "imaging/kinds.h"
#include "platform/files.h"
#include "recording_ui.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "video_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::TempFolder;
using testing::ElementsAre;

// ---- the pure parts ----

constexpr std::string_view TurnedPhoneClip = R"([STREAM]
index=0
codec_name=h264
profile=High
codec_type=video
width=1920
height=1080
pix_fmt=yuv420p
color_space=bt709
color_transfer=bt709
color_primaries=bt709
[SIDE_DATA]
rotation=-90
[/SIDE_DATA]
[/STREAM]
[STREAM]
index=1
codec_name=aac
profile=LC
codec_type=audio
[/STREAM]
[STREAM]
index=2
codec_type=data
width=7
[/STREAM]
[FORMAT]
format_name=mov,mp4,m4a,3gp,3g2,mj2
duration=10.010000
[/FORMAT]
)";

TEST(ParseVideoProbe, TakesTheFirstVideoStreamTheSoundAndTheLength)
{
    const VideoFacts facts = parseVideoProbe(TurnedPhoneClip);
    ASSERT_TRUE(facts.hasVideo);
    EXPECT_EQ(facts.codec, "h264");
    EXPECT_EQ(facts.pixelFormat, "yuv420p");
    EXPECT_EQ(facts.rotation, -90);
    EXPECT_EQ(facts.upright(), (PictureSize{1080, 1920}));
    EXPECT_EQ(facts.audioCodec, "aac");
    EXPECT_EQ(facts.formatName, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_DOUBLE_EQ(facts.duration, 10.01);
    EXPECT_FALSE(facts.highDynamicRange());
}

TEST(ParseVideoProbe, ASecondVideoStreamOrAnAnswerWithoutOneChangesNothing)
{
    const std::string twoVideos = std::string(TurnedPhoneClip) +
                                  "[STREAM]\nindex=3\ncodec_name=hevc\ncodec_type=video\nwidth=64\nheight=64\n"
                                  "color_transfer=smpte2084\n[/STREAM]\n";
    EXPECT_EQ(parseVideoProbe(twoVideos).codec, "h264");
    EXPECT_FALSE(parseVideoProbe("[STREAM]\ncodec_name=aac\ncodec_type=audio\n[/STREAM]\n").hasVideo);
    EXPECT_FALSE(parseVideoProbe("").hasVideo);
    EXPECT_FALSE(parseVideoProbe("garbage\n=\n[STREAM\n").hasVideo);
}

struct SizeCase {
    PictureSize upright;
    PictureSize copy;
};

class WebVideoSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(WebVideoSizeTest, FitsTheTurnedBoxNeverEnlargedWithEvenSides)
{
    EXPECT_EQ(webVideoSize(GetParam().upright), GetParam().copy);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WebVideoSizeTest,
    testing::Values(SizeCase{{320, 240}, {320, 240}}, SizeCase{{3840, 2160}, {1920, 1080}},
                    SizeCase{{2160, 3840}, {1080, 1920}}, SizeCase{{2560, 1440}, {1920, 1080}},
                    SizeCase{{1920, 1080}, {1920, 1080}}, SizeCase{{321, 241}, {320, 240}},
                    SizeCase{{4000, 1000}, {1920, 480}}, SizeCase{{1440, 1080}, {1440, 1080}},
                    SizeCase{{0, 0}, {0, 0}}),
    [](const auto &info) {
        return std::to_string(info.param.upright.width) + "x" + std::to_string(info.param.upright.height);
    });

TEST(PosterSeconds, OneSecondATenthOrTheFirstFrame)
{
    EXPECT_EQ(posterSeconds(0), 0);
    EXPECT_EQ(posterSeconds(0.5), 0);
    EXPECT_DOUBLE_EQ(posterSeconds(2), 0.2);
    EXPECT_DOUBLE_EQ(posterSeconds(10), 1);
    EXPECT_DOUBLE_EQ(posterSeconds(600), 1);
}

struct MethodCase {
    const char *name;
    std::string fileName;
    VideoFacts facts;
    VideoMethod method;
};

VideoFacts phoneFacts()
{
    VideoFacts f;
    f.hasVideo = true;
    f.codec = "h264";
    f.pixelFormat = "yuv420p";
    f.width = 1920;
    f.height = 1080;
    f.audioCodec = "aac";
    return f;
}

template <typename Change>
VideoFacts phoneFactsWith(Change change)
{
    VideoFacts f = phoneFacts();
    change(f);
    return f;
}

class VideoMethodTest : public testing::TestWithParam<MethodCase> {};

TEST_P(VideoMethodTest, StreamsAreCopiedOnlyWhenBrowsersPlayThemAtSize)
{
    EXPECT_EQ(videoMethodFor(GetParam().facts, GetParam().fileName, webVideoSize(GetParam().facts.upright())),
              GetParam().method);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoMethodTest,
    testing::Values(
        MethodCase{"PhoneMp4", "VID_1.MP4", phoneFacts(), VideoMethod::StreamsCopied},
        MethodCase{"M4v", "clip.m4v", phoneFacts(), VideoMethod::StreamsCopied},
        MethodCase{"Silent", "a.mp4", phoneFactsWith([](VideoFacts &f) { f.audioCodec.clear(); }),
                   VideoMethod::StreamsCopied},
        MethodCase{"QuickTime", "IMG_1.MOV", phoneFacts(), VideoMethod::Encoded},
        MethodCase{"Hevc", "a.mp4", phoneFactsWith([](VideoFacts &f) { f.codec = "hevc"; }), VideoMethod::Encoded},
        MethodCase{"TenBit", "a.mp4", phoneFactsWith([](VideoFacts &f) { f.pixelFormat = "yuv420p10le"; }),
                   VideoMethod::Encoded},
        MethodCase{"Opus", "a.mp4", phoneFactsWith([](VideoFacts &f) { f.audioCodec = "opus"; }),
                   VideoMethod::Encoded},
        MethodCase{"TooLarge", "a.mp4", phoneFactsWith([](VideoFacts &f) { f.width = 3840, f.height = 2160; }),
                   VideoMethod::Encoded},
        MethodCase{"OddSide", "a.mp4", phoneFactsWith([](VideoFacts &f) { f.height = 1079; }),
                   VideoMethod::Encoded},
        MethodCase{"Hlg", "a.mp4", phoneFactsWith([](VideoFacts &f) { f.transfer = "arib-std-b67"; }),
                   VideoMethod::ToneMapped},
        MethodCase{"Pq", "IMG_2.MOV", phoneFactsWith([](VideoFacts &f) { f.transfer = "smpte2084"; }),
                   VideoMethod::ToneMapped}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- clips through the copies' run ----

class VideoCopiesTest : public TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        if (!test::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    }

    WebCopiesResult copy(const std::vector<WebPicture> &pictures, WebCopiesRequest request = {})
    {
        if (request.threads == 0)
            request.threads = 4;
        return makeWebCopies(path(), pictures, request);
    }

    static WebPicture video(const std::string &name, PictureSize upright)
    {
        return {name, std::nullopt, upright, true};
    }

    std::vector<WebCopyEntry> listed() const { return parseWebIndex(readFile("web/copies.lst")); }

    // No tag but the container's own (language, the handlers' plain names), and nothing in
    // the file's bytes of the place, the dates or the programs that made it (but the notes
    // the original's encoders left in its packets, in a copy of its streams).
    static void expectNothingOfTheOriginalOrTheEncoder(const std::string &copy, bool streamsCopied = false)
    {
        const std::string tags = test::probeEntries(copy, "format_tags:stream_tags");
        for (const char *tag : {"location", "creation_time", "date", "com.apple"})
            EXPECT_EQ(tags.find(tag), std::string::npos) << copy << ": " << tags;
        const std::string bytes = readFile(copy);
        for (const char *text : {"48.8577", "Lavf", "libx265"})
            EXPECT_EQ(bytes.find(text), std::string::npos) << copy << ": " << text;
        for (const char *text : {"x264", "Lavc"}) {
            if (!streamsCopied) {
                EXPECT_EQ(bytes.find(text), std::string::npos) << copy << ": " << text;
            }
        }
    }

    // The album of the folder with videos and web copies, its entries as the program lists
    // them (a moving photo's clip joined to its photo): made, and the messages it showed.
    std::vector<std::string> makeAlbum(State &s) const
    {
        if (s.common.PicDirPath.empty()) {
            SetPicDirPaths(s, path());
            GetVersionInfo(s);
            s.main.Page = {"Clips", "album.html", false, true};
            s.main.Page.Videos = true;
        }
        test::RecordingUi ui(albumEntries(path(), listPictures(path(), false, true), true));
        EXPECT_TRUE(CreateAlbum(s, ui));
        return ui.shown;
    }

    std::string listedSettings(const std::string &copy) const
    {
        for (const WebCopyEntry &e : listed())
            if (e.copy == copy)
                return e.settings;
        return "(not listed)";
    }
};

TEST_F(VideoCopiesTest, APlayableMp4WithinTheBoxIsStreamCopiedWithoutItsPlace)
{
    test::makePlainClip("VID_1.mp4");
    const WebCopiesResult result = copy({video("VID_1.mp4", {320, 240})});
    ASSERT_EQ(result.plans.size(), 1u);
    EXPECT_EQ(result.plans[0].video, (PictureSize{320, 240}));
    EXPECT_EQ(listedSettings("VID_1.mp4.mp4"), webVideoSettings({320, 240}) + ", streams copied");
    // The same packets, without the place or any other tag of the original's.
    const std::string packets = "packet=size,pts,flags";
    EXPECT_EQ(test::probeEntries("web/VID_1.mp4.mp4", packets), test::probeEntries("VID_1.mp4", packets));
    expectNothingOfTheOriginalOrTheEncoder("web/VID_1.mp4.mp4", true);
    // The poster's copies, named as a picture's; a 1x copy even for a clip that small.
    for (const char *poster : {"web/VID_1.mp4.thumb.jpg", "web/VID_1.mp4.1x.jpg"})
        EXPECT_TRUE(exists(poster)) << poster;
    EXPECT_EQ(listedSettings("VID_1.mp4.1x.jpg"), webCopySettings({320, 240}));
}

TEST_F(VideoCopiesTest, AnHlgClipIsToneMappedIntoBt709H264HighWithoutItsPlace)
{
    test::makeHlgClip("IMG_0412.MOV");
    test::makePlainClip("sdr.mp4");
    const WebCopiesResult result = copy({video("IMG_0412.MOV", {320, 240}), video("sdr.mp4", {320, 240})});
    EXPECT_EQ(listedSettings("IMG_0412.MOV.mp4"), webVideoSettings({320, 240}) + ", tone-mapped");
    const std::string stream = test::probeEntries(
        "web/IMG_0412.MOV.mp4", "stream=codec_name,profile,pix_fmt,width,height,color_transfer,color_primaries",
        {"-select_streams", "v"});
    EXPECT_EQ(stream, "codec_name=h264\nprofile=High\nwidth=320\nheight=240\npix_fmt=yuv420p\n"
                      "color_transfer=bt709\ncolor_primaries=bt709\n");
    EXPECT_EQ(test::probeEntries("web/IMG_0412.MOV.mp4", "stream=codec_name", {"-select_streams", "a"}),
              "codec_name=aac\n");
    expectNothingOfTheOriginalOrTheEncoder("web/IMG_0412.MOV.mp4");
    // The poster, tone-mapped, keeps the pattern's colours: as bright and nearly as vivid as
    // the same pattern's in SDR (washed out, it would lose a third of its saturation).
    const test::Colourfulness hdr = test::colourfulness(test::rgbPixels("web/IMG_0412.MOV.1x.jpg", 80, 60));
    const test::Colourfulness sdr = test::colourfulness(test::rgbPixels("web/sdr.mp4.1x.jpg", 80, 60));
    EXPECT_NEAR(hdr.brightness, sdr.brightness, 0.12 * sdr.brightness);
    EXPECT_GT(hdr.saturation, 0.8 * sdr.saturation);
    EXPECT_EQ(result.end, PoolEnd::Finished);
}

// The poster is the clip as shown: the stored top half turned to one side.
TEST_F(VideoCopiesTest, ATurnedClipGetsAnUprightPoster)
{
    test::makeTurnedClip("turned.mp4");
    const WebCopiesResult result = copy({video("turned.mp4", {240, 320})});
    EXPECT_EQ(result.plans[0].oneX, (PictureSize{240, 320}));
    const std::vector<std::uint8_t> rgb = test::rgbPixels("web/turned.mp4.1x.jpg", 2, 2);
    ASSERT_EQ(rgb.size(), 12u);
    // Left and right differ, top and bottom do not.
    const int topLeft = rgb[0], topRight = rgb[3], bottomLeft = rgb[6], bottomRight = rgb[9];
    EXPECT_GT(std::abs(topLeft - topRight), 150);
    EXPECT_LT(std::abs(topLeft - bottomLeft), 40);
    EXPECT_LT(std::abs(topRight - bottomRight), 40);
}

TEST_F(VideoCopiesTest, ALargeClipIsFittedIntoTheBoxAndARerunMakesNothing)
{
    test::makePlainClip("big.mp4", 2560, 1440, 4);
    copy({video("big.mp4", {2560, 1440})});
    EXPECT_EQ(test::probeEntries("web/big.mp4.mp4", "stream=width,height", {"-select_streams", "v"}),
              "width=1920\nheight=1080\n");
    EXPECT_EQ(listedSettings("big.mp4.mp4"), webVideoSettings({1920, 1080}));
    // Written through the descriptor it was handed, and read back for +faststart: its index
    // comes before its data, so that a browser starts playing at once.
    const std::string bytes = readFile("web/big.mp4.mp4");
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    const std::string list = readFile("web/copies.lst");
    struct stat before {};
    ASSERT_EQ(::stat("web/big.mp4.mp4", &before), 0);
    const WebCopiesResult rerun = copy({video("big.mp4", {2560, 1440})});
    EXPECT_EQ(rerun.picturesCopied, 0u);
    EXPECT_EQ(readFile("web/copies.lst"), list);
    struct stat after {};
    ASSERT_EQ(::stat("web/big.mp4.mp4", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Once the clip has gone, its copies go with it.
    copy({});
    EXPECT_FALSE(exists("web/big.mp4.mp4"));
    EXPECT_FALSE(exists("web/big.mp4.1x.jpg"));
}

// A PATH whose ffmpeg is the one given (or none), with the system's ffprobe, for the test.
class PathWith {
public:
    PathWith(const std::string &folder, const char *ffmpeg) : old(std::getenv("PATH"))
    {
        std::filesystem::create_directory(folder);
        std::filesystem::create_symlink(*findProgram("ffprobe"), folder + "/ffprobe");
        if (ffmpeg)
            std::filesystem::create_symlink(ffmpeg, folder + "/ffmpeg");
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~PathWith() { ::setenv("PATH", old.c_str(), 1); }

private:
    std::string old;
};

TEST_F(VideoCopiesTest, WithoutFfmpegAVideoKeepsItsOriginalAndTheListSaysWhy)
{
    test::makePlainClip("VID_1.mp4");
    const PathWith noFfmpeg(path("bin"), nullptr);
    const WebCopiesResult result = copy({video("VID_1.mp4", {320, 240})});
    EXPECT_TRUE(result.ffmpegMissing);
    EXPECT_FALSE(result.plans[0].any());
    EXPECT_EQ(listedSettings(keptOriginalName("VID_1.mp4")), keptOriginalSettings(KeptOriginal::NoFfmpeg));
    EXPECT_FALSE(exists("web/VID_1.mp4.mp4"));
    EXPECT_FALSE(exists("web/VID_1.mp4.1x.jpg"));
}

// ffmpeg that fails on every clip: the video keeps its original and nothing of its copies
// is left, and the run goes on.
TEST_F(VideoCopiesTest, AVideoWhoseFfmpegFailsKeepsItsOriginalAndTheRestGoesOn)
{
    test::makePlainClip("VID_1.mp4");
    test::makePlainClip("VID_2.mp4");
    const PathWith failing(path("bin"), "/bin/false");
    const WebCopiesResult result = copy({video("VID_1.mp4", {320, 240}), video("VID_2.mp4", {320, 240})});
    EXPECT_EQ(result.end, PoolEnd::Finished);
    EXPECT_FALSE(result.ffmpegMissing);
    for (const char *clip : {"VID_1.mp4", "VID_2.mp4"})
        EXPECT_EQ(listedSettings(keptOriginalName(clip)), keptOriginalSettings(KeptOriginal::VideoFailed)) << clip;
    std::vector<std::string> inWeb;
    for (const auto &entry : std::filesystem::directory_iterator("web"))
        inWeb.push_back(entry.path().filename().string());
    EXPECT_EQ(inWeb, std::vector<std::string>{"copies.lst"});
}

// A stop while ffmpeg encodes (asked once a small clip's copies are done) kills it at once:
// the playable copy made before stays as it was, and nothing new is left.
TEST_F(VideoCopiesTest, AStopInTheMiddleOfACopyLeavesTheOldFile)
{
    test::makePlainClip("big.mp4", 2560, 1440, 4);
    test::makePlainClip("small.mp4", 160, 120, 1);
    std::filesystem::create_directory("web");
    writeFile("web/big.mp4.mp4", "the copy of an older clip");
    writeFile("web/copies.lst", formatWebIndex({{"big.mp4.mp4", "big.mp4", 1, 1, webVideoSettings({1920, 1080})}}));
    std::stop_source stop;
    WebCopiesRequest request;
    request.threads = 3;
    request.stop = stop.get_token();
    request.progress = [&](std::size_t, std::size_t) { stop.request_stop(); };
    copy({video("big.mp4", {2560, 1440}), video("small.mp4", {160, 120})}, request);
    EXPECT_EQ(readFile("web/big.mp4.mp4"), "the copy of an older clip");
    for (const auto &entry : std::filesystem::directory_iterator("web"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".pictavo-temp")) << entry.path();
    // The old entry stays listed, to be made again next time.
    EXPECT_EQ(listedSettings("big.mp4.mp4"), webVideoSettings({1920, 1080}));
    EXPECT_TRUE(exists("web/small.mp4.mp4"));
}

// The whole album without ffmpeg: made, the video shown as its original, the list, a
// message and the check saying why; with ffmpeg again, the next album makes its copies and
// the page shows them.
TEST_F(VideoCopiesTest, AnAlbumWithoutFfmpegIsMadeWithTheVideosOriginal)
{
    test::makePlainClip("VID_1.mp4");
    State s;
    const auto album = [&] { return makeAlbum(s); };
    const auto ffmpegFindings = [&] {
        BuildPicList(s, listPictures(path(), false, true));
        std::vector<std::string> found;
        for (const Finding &f : CheckAlbum(s, 1).findings)
            if (f.advice == "install ffmpeg to make web copies of videos")
                found.push_back(f.name + ": " + f.problem);
        return found;
    };
    {
        const PathWith noFfmpeg(path("bin"), nullptr);
        EXPECT_THAT(album(), testing::Contains("information: " + std::string(FfmpegMissingText)));
        EXPECT_THAT(ffmpegFindings(), ElementsAre("VID_1.mp4: ffmpeg is not installed: the page shows the original"));
    }
    EXPECT_EQ(listedSettings(keptOriginalName("VID_1.mp4")), keptOriginalSettings(KeptOriginal::NoFfmpeg));
    EXPECT_THAT(readFile("Pics.INC"), testing::HasSubstr("controls preload=\"metadata\" src=\"VID_1.mp4\""));
    EXPECT_THAT(album(), testing::Not(testing::Contains("information: " + std::string(FfmpegMissingText))));
    EXPECT_THAT(readFile("Pics.INC"),
                testing::HasSubstr("poster=\"web/VID_1.mp4.1x.jpg\" width=\"320\" height=\"240\"><source "
                                   "src=\"web/VID_1.mp4.mp4\" type=\"video/mp4\"></video>"));
    EXPECT_EQ(listedSettings(keptOriginalName("VID_1.mp4")), "(not listed)");
    EXPECT_THAT(ffmpegFindings(), testing::IsEmpty());
}

// A moving photo through whole albums: without ffmpeg its clip keeps its original; with it
// the clip gets its playable copy (no poster: the photo is that), which the photo's figure
// plays, a rerun keeps and the clip's removal takes away. A video's poster of an older run
// loses its viewer copy as any departed copy.
TEST_F(VideoCopiesTest, ALiveClipGetsItsPlayableCopyWhileItsPairingStands)
{
    test::writeJpeg("IMG_0500.JPG", test::JpegFixture{.width = 1200, .height = 800});
    test::makePlainClip("IMG_0500.MOV");
    test::makePlainClip("big.mp4", 1920, 1080, 1);
    std::filesystem::create_directory("web");
    writeFile("web/big.mp4.view.jpg", "an older run's viewer copy");
    writeFile("web/copies.lst",
              formatWebIndex({{"big.mp4.view.jpg", "big.mp4", 1, 1, webCopySettings({1920, 1080})}}));
    State s;
    const auto album = [&] { makeAlbum(s); };
    const std::string copy = webVideoName("IMG_0500.MOV");
    {
        const PathWith noFfmpeg(path("bin"), nullptr);
        album();
    }
    EXPECT_EQ(listedSettings(keptOriginalName("IMG_0500.MOV")), keptOriginalSettings(KeptOriginal::NoFfmpeg));
    EXPECT_THAT(readFile("Pics.INC"), testing::HasSubstr("data-live=\"IMG_0500.MOV\""));

    album();
    EXPECT_EQ(listedSettings(copy), webVideoSettings({320, 240}));
    EXPECT_EQ(listedSettings(keptOriginalName("IMG_0500.MOV")), "(not listed)");
    EXPECT_EQ(test::probeEntries("web/" + copy, "stream=codec_name,width,height", {"-select_streams", "v"}),
              "codec_name=h264\nwidth=320\nheight=240\n");
    expectNothingOfTheOriginalOrTheEncoder("web/" + copy);
    for (const char *poster : {"web/IMG_0500.MOV.thumb.jpg", "web/IMG_0500.MOV.1x.jpg"})
        EXPECT_FALSE(exists(poster)) << poster;
    EXPECT_THAT(readFile("Pics.INC"), testing::HasSubstr("data-live=\"web/IMG_0500.MOV.mp4\""));
    EXPECT_FALSE(exists("web/big.mp4.view.jpg"));
    EXPECT_EQ(listedSettings("big.mp4.view.jpg"), "(not listed)");
    EXPECT_TRUE(exists("web/big.mp4.mp4"));

    // A rerun makes nothing again: the copy, whose source is no entry of the album, stays.
    const std::string list = readFile("web/copies.lst");
    struct stat before {};
    ASSERT_EQ(::stat(("web/" + copy).c_str(), &before), 0);
    album();
    EXPECT_EQ(readFile("web/copies.lst"), list);
    struct stat after {};
    ASSERT_EQ(::stat(("web/" + copy).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // The clip gone, the photo stands alone and its clip's copy goes.
    std::filesystem::remove("IMG_0500.MOV");
    album();
    EXPECT_FALSE(exists("web/" + copy));
    EXPECT_EQ(listedSettings(copy), "(not listed)");
    EXPECT_THAT(readFile("Pics.INC"), testing::Not(testing::HasSubstr("data-live")));
    EXPECT_TRUE(exists("web/big.mp4.mp4"));
}

} // namespace
} // namespace pictavo
