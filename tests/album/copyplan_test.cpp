#include "album/copyplan.h"

#include "album/Album.h"
#include "album/videocopies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pictavo {
namespace {

struct PlanCase {
    const char *name;
    std::optional<PictureKind> kind;
    PictureSize upright;
    WebCopyPlan plan;
};

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, CopiesAndSizes)
{
    const WebCopyPlan plan = planWebCopies(GetParam().kind, GetParam().upright);
    EXPECT_EQ(plan, GetParam().plan);
    // No copy is ever enlarged from its original, in either side.
    for (const WebCopyKind kind : {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX, WebCopyKind::Viewer}) {
        EXPECT_LE(plan.size(kind).width, GetParam().upright.width);
        EXPECT_LE(plan.size(kind).height, GetParam().upright.height);
    }
}

constexpr WebCopyFormat Jpeg = WebCopyFormat::Jpeg;

INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, testing::Values(
    // A 3-megapixel photo: every copy, each side not fixed rounded from the photo's ratio
    // (112.5, 533.3 and 1066.7); it fits the viewer's box, whose copy has its own size.
    PlanCase{"camera", PictureKind::Jpeg, {2048, 1536}, {{150, 113}, {533, 400}, {1067, 800}, 56, Jpeg, {2048, 1536}}},
    // A panorama: 15, 76.8 and 153.6, where twice the shown thumbnail would stretch it; the
    // viewer's box binds its width.
    PlanCase{"panorama", PictureKind::Jpeg, {8000, 800}, {{150, 15}, {768, 77}, {1536, 154}, 8, Jpeg, {2560, 256}}},
    // Bound by the height after the width: FitForAlbum's two cuts give 572, the ratio 571.4;
    // 2285.7 in the viewer's box.
    PlanCase{"heightBound", PictureKind::Jpeg, {3000, 2100}, {{150, 105}, {571, 400}, {1143, 800}, 53, Jpeg, {2286, 1600}}},
    // Larger than the viewer's box: a 24-megapixel 3:2 photo bound by its height, a 16:9
    // frame by its width.
    PlanCase{"large", PictureKind::Jpeg, {6000, 4000}, {{150, 100}, {600, 400}, {1200, 800}, 50, Jpeg, {2400, 1600}}},
    PlanCase{"frame", PictureKind::Jpeg, {3840, 2160}, {{150, 84}, {711, 400}, {1422, 800}, 42, Jpeg, {2560, 1440}}},
    // Stored sideways, measured upright.
    PlanCase{"portrait", PictureKind::Jpeg, {1536, 2048}, {{150, 200}, {300, 400}, {600, 800}, 100, Jpeg, {1200, 1600}}},
    // 266.7 wide at 400 (FitForAlbum cuts it to 266), and 533.3 at 800.
    PlanCase{"portraitRounded", PictureKind::Jpeg, {600, 900}, {{150, 225}, {267, 400}, {533, 800}, 113, Jpeg, {600, 900}}},
    // Larger than the 1x box but smaller than twice it: 2x is the picture's own size.
    PlanCase{"between", PictureKind::Bitmap, {1000, 500}, {{150, 75}, {768, 384}, {1000, 500}, 38}},
    // One side at least twice the 1x side, the other short of it: 2x is the picture's own
    // size, never a copy enlarged in the short side.
    PlanCase{"tallShortOfTwice", PictureKind::Jpeg, {400, 799}, {{150, 300}, {200, 400}, {400, 799}, 150}},
    PlanCase{"wideShortOfTwice", PictureKind::Jpeg, {1009, 800}, {{150, 119}, {505, 400}, {1009, 800}, 59}},
    // Bound by the height by a hair: FitForAlbum's 768 x 400 is stretched, the ratio gives 767.1.
    PlanCase{"justOver", PictureKind::Jpeg, {769, 401}, {{150, 78}, {767, 400}, {769, 401}, 39}},
    // Fits the 1x box: only the thumbnail.
    PlanCase{"fits", PictureKind::Jpeg, {768, 400}, {{150, 78}, {}, {}, 39}},
    // Narrow enough for the thumbnail too: nothing, the original serves.
    PlanCase{"small", PictureKind::Jpeg, {150, 90}, {{}, {}, {}, 45}},
    // A thin strip: the thumbnail is never higher than the picture, nor any side 0.
    PlanCase{"strip", PictureKind::Jpeg, {5000, 1}, {{150, 1}, {}, {}, 1}},
    PlanCase{"icon", PictureKind::Icon, {32, 32}, {{}, {}, {}, 75}},
    PlanCase{"metafile", PictureKind::Metafile, {4000, 3000}, {{}, {}, {}, 56}},
    PlanCase{"heicPhone", PictureKind::Heic, {3024, 4032}, {{150, 200}, {300, 400}, {600, 800}, 100, Jpeg, {1200, 1600}}},
    // Only Safari shows HEIC: copies at its own size where it is smaller than them, and no
    // 2x copy that would be the 1x one.
    PlanCase{"heicSmall", PictureKind::Heic, {120, 90}, {{120, 90}, {120, 90}, {}, 56}},
    PlanCase{"heicFits", PictureKind::Heic, {600, 300}, {{150, 75}, {600, 300}, {}, 38}},
    PlanCase{"pngScreenshot", PictureKind::Png, {1000, 500}, {{150, 75}, {768, 384}, {1000, 500}, 38}},
    // Planned as any other: the copies' maker keeps the original of an animation.
    PlanCase{"gif", PictureKind::Gif, {1000, 500}, {{150, 75}, {768, 384}, {1000, 500}, 38}},
    PlanCase{"empty", PictureKind::Jpeg, {0, 0}, {}},
    PlanCase{"unknown", std::nullopt, {2000, 1000}, {{}, {}, {}, 38}}),
    [](const auto &info) { return std::string(info.param.name); });

// A video's poster gets what a HEIC picture of its size would, but the viewer copy: the
// viewer plays the clip itself. A moving photo's clip gets its playable copy alone.
TEST(VideoPlans, NoViewerCopyForAPosterAndOnlyThePlayableCopyForALiveClip)
{
    for (const PictureSize upright : {PictureSize{3840, 2160}, PictureSize{1080, 1920}, PictureSize{640, 480}}) {
        const WebCopyPlan picture = planWebCopies(PictureKind::Heic, upright);
        WebCopyPlan expected = picture;
        expected.viewer = {};
        expected.video = webVideoSize(upright);
        EXPECT_EQ(planVideoCopies(upright), expected) << upright.width << "x" << upright.height;
        WebCopyPlan clip;
        clip.video = webVideoSize(upright);
        EXPECT_EQ(planLiveClipCopies(upright), clip);
    }
    // The picture of a 4K clip's size has one: the poster's plan leaves it out.
    EXPECT_EQ(planWebCopies(PictureKind::Heic, {3840, 2160}).viewer, (PictureSize{2560, 1440}));
}

TEST(WebCopyNames, WholeNameKeptAndOnlyCopyNamesRemovable)
{
    EXPECT_EQ(webCopyName("My Dog.JPG", WebCopyKind::Thumb), "My Dog.JPG.thumb.jpg");
    EXPECT_EQ(webCopyName("a.jpg", WebCopyKind::OneX), "a.jpg.1x.jpg");
    EXPECT_EQ(webCopyName("a.jpeg", WebCopyKind::TwoX), "a.jpeg.2x.jpg");
    EXPECT_EQ(webCopyUrl("My Dog.JPG", WebCopyKind::TwoX), "web/My%20Dog.JPG.2x.jpg");
    EXPECT_EQ(webCopyName("logo.png", WebCopyKind::Thumb, WebCopyFormat::Png), "logo.png.thumb.png");
    EXPECT_EQ(webCopyUrl("a b.webp", WebCopyKind::TwoX, WebCopyFormat::Png), "web/a%20b.webp.2x.png");
    EXPECT_EQ(webCopyName("a.avif", WebCopyKind::Viewer, WebCopyFormat::Webp), "a.avif.view.webp");
    for (const char *name : {"a.jpg.thumb.jpg", "x.bmp.1x.jpg", "%.2x.jpg", "a.png.thumb.png", "a.webp.1x.png",
                             "a.gif.2x.png", "a.jpg.view.jpg", "a.png.view.png"})
        EXPECT_TRUE(isWebCopyName(name)) << name;
    for (const char *name : {"copies.lst", "../a.jpg.1x.jpg", "sub/a.1x.jpg", ".1x.jpg", "a.jpg", "a.2x.jpeg", "",
                             "a.png", ".thumb.png", "../a.png.1x.png"})
        EXPECT_FALSE(isWebCopyName(name)) << name;
}

TEST(WebIndex, RoundTripOfAnyNameAndDamagedLinesDroppedOnlyUnderItsHeading)
{
    const std::vector<WebCopyEntry> entries = {
        {"a\tb\n.jpg.1x.jpg", "a\tb\n.jpg", 123456789012ull, 1700000000123456789ll, "533x400 q82"},
        {"%20.jpg.thumb.jpg", "%20.jpg", 0, -5, ""}};
    const std::string text = formatWebIndex(entries);
    EXPECT_EQ(parseWebIndex(text), entries);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    const std::string damaged = text + "x\ty\t12\n" + "a\tb\tnot a number\t1\ts\n" + "%ZZ\tb\t1\t1\ts\n";
    EXPECT_EQ(parseWebIndex(damaged), entries);
    // A list is read only under its heading line, whole: not one of another version or
    // with other line ends.
    const std::string body = text.substr(text.find('\n') + 1);
    for (const char *heading : {"another file\n", "pictavo web copies 10\n", "pictavo web copies 1\r\n",
                                "pictavo web copies 1 beta\n"})
        EXPECT_TRUE(parseWebIndex(heading + body).empty()) << heading;
    EXPECT_TRUE(parseWebIndex("").empty());
}

TEST(WebCopySettings, SizeAndQualityInTheText)
{
    EXPECT_NE(webCopySettings({533, 400}), webCopySettings({534, 400}));
    EXPECT_NE(webCopySettings({533, 400}).find("q82"), std::string::npos);
    // A copy made again in the other format is another copy.
    EXPECT_NE(webCopySettings({533, 400}, WebCopyFormat::Png), webCopySettings({533, 400}));
}

} // namespace
} // namespace pictavo
