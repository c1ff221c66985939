#include "album/copyplan.h"

#include "album/Album.h"
#include "core/VInfoF.h"
#include "platform/folder.h"
#include "platform/text.h"
#include "recording_ui.h"
#include "support/TempFolder.h"
#include "support/photo_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    EXPECT_EQ(planWebCopies(GetParam().kind, GetParam().upright), GetParam().plan);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, testing::Values(
    // A 3-megapixel photo: every copy; 2x exactly twice 1x.
    PlanCase{"camera", PictureKind::Jpeg, {2048, 1536}, {{150, 112}, {533, 400}, {1066, 800}, 56}},
    // Stored sideways, measured upright.
    PlanCase{"portrait", PictureKind::Jpeg, {1536, 2048}, {{150, 200}, {300, 400}, {600, 800}, 100}},
    // Larger than the 1x box but smaller than twice it: 2x is the picture's own size.
    PlanCase{"between", PictureKind::Bitmap, {1000, 500}, {{150, 76}, {768, 384}, {1000, 500}, 38}},
    // FitForAlbum's own rounding: 769 x 401 gives 768 x 400.
    PlanCase{"justOver", PictureKind::Jpeg, {769, 401}, {{150, 78}, {768, 400}, {769, 401}, 39}},
    // Fits the 1x box: only the thumbnail.
    PlanCase{"fits", PictureKind::Jpeg, {768, 400}, {{150, 78}, {}, {}, 39}},
    // Narrow enough for the thumbnail too: nothing, the original serves.
    PlanCase{"small", PictureKind::Jpeg, {150, 90}, {{}, {}, {}, 45}},
    // A thin strip: the thumbnail is never higher than the picture, nor any side 0.
    PlanCase{"strip", PictureKind::Jpeg, {5000, 1}, {{150, 1}, {}, {}, 1}},
    PlanCase{"icon", PictureKind::Icon, {32, 32}, {{}, {}, {}, 75}},
    PlanCase{"metafile", PictureKind::Metafile, {4000, 3000}, {{}, {}, {}, 56}},
    PlanCase{"empty", PictureKind::Jpeg, {0, 0}, {}},
    PlanCase{"unknown", std::nullopt, {2000, 1000}, {{}, {}, {}, 38}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WebCopyNames, WholeNameKeptAndOnlyCopyNamesRemovable)
{
    EXPECT_EQ(webCopyName("My Dog.JPG", WebCopyKind::Thumb), "My Dog.JPG.thumb.jpg");
    EXPECT_EQ(webCopyName("a.jpg", WebCopyKind::OneX), "a.jpg.1x.jpg");
    EXPECT_EQ(webCopyName("a.jpeg", WebCopyKind::TwoX), "a.jpeg.2x.jpg");
    EXPECT_EQ(webCopyUrl("My Dog.JPG", WebCopyKind::TwoX), "web/My%20Dog.JPG.2x.jpg");
    for (const char *name : {"a.jpg.thumb.jpg", "x.bmp.1x.jpg", "%.2x.jpg"})
        EXPECT_TRUE(isWebCopyName(name)) << name;
    for (const char *name : {"copies.lst", "../a.jpg.1x.jpg", "sub/a.1x.jpg", ".1x.jpg", "a.jpg", "a.2x.jpeg", ""})
        EXPECT_FALSE(isWebCopyName(name)) << name;
}

TEST(WebIndex, RoundTripOfAnyNameAndDamagedLinesDropped)
{
    const std::vector<WebCopyEntry> entries = {
        {"a\tb\n.jpg.1x.jpg", "a\tb\n.jpg", 123456789012ull, 1700000000123456789ll, "533x400 q82"},
        {"%20.jpg.thumb.jpg", "%20.jpg", 0, -5, ""}};
    const std::string text = formatWebIndex(entries);
    EXPECT_EQ(parseWebIndex(text), entries);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    const std::string damaged = text + "x\ty\t12\n" + "a\tb\tnot a number\t1\ts\n" + "%ZZ\tb\t1\t1\ts\n";
    EXPECT_EQ(parseWebIndex(damaged), entries);
    EXPECT_TRUE(parseWebIndex("another file\n" + text.substr(text.find('\n') + 1)).empty());
    EXPECT_TRUE(parseWebIndex("").empty());
}

TEST(WebCopySettings, SizeAndQualityInTheText)
{
    EXPECT_NE(webCopySettings({533, 400}), webCopySettings({534, 400}));
    EXPECT_NE(webCopySettings({533, 400}).find("q82"), std::string::npos);
}

struct AltCase {
    const char *name;
    std::string description;
    std::string alt;
};

class AltTest : public testing::TestWithParam<AltCase> {};

TEST_P(AltTest, Text)
{
    EXPECT_EQ(altText(GetParam().description, "Beach.JPG"), GetParam().alt);
}

INSTANTIATE_TEST_SUITE_P(Cases, AltTest, testing::Values(
    AltCase{"plain", "Sunset at the beach", "Sunset at the beach"},
    AltCase{"tagsAndBlanks", "<B>Sunset</B>\r\n at  <I>the</I> beach ", "Sunset at the beach"},
    AltCase{"entities", "Tom &amp; Jerry &lt;3 &quot;x&quot;", "Tom & Jerry <3 \"x\""},
    AltCase{"empty", "", "Beach.JPG"},
    AltCase{"onlyTags", "<BR><HR>", "Beach.JPG"},
    // 130 characters: cut at the last blank before the 126th.
    AltCase{"long", std::string(120, 'a') + " bbbbbbbbb", std::string(120, 'a')},
    AltCase{"longOneWord", std::string(130, 'a'), std::string(125, 'a')},
    AltCase{"exactly125", std::string(125, 'a'), std::string(125, 'a')},
    // Characters, not bytes: 125 two-byte letters are kept whole.
    AltCase{"utf8", [] { std::string s; for (int i = 0; i < 126; ++i) s += "\xC3\xA9"; return s; }(),
            [] { std::string s; for (int i = 0; i < 125; ++i) s += "\xC3\xA9"; return s; }()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QuotedAttribute, Escaped)
{
    EXPECT_EQ(quotedAttribute("a \"b\" <c> & d"), "\"a &quot;b&quot; &lt;c&gt; &amp; d\"");
}

// ---- the page of web-sized copies ----

std::vector<std::string> linesOf(const std::string &fragment)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < fragment.size();) {
        const std::size_t end = fragment.find("\r\n", at);
        lines.push_back(fragment.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> linesWith(const std::string &fragment, std::string_view piece)
{
    std::vector<std::string> found;
    for (const std::string &line : linesOf(fragment))
        if (line.find(piece) != std::string::npos)
            found.push_back(line);
    return found;
}

TEST(WebPage, ThumbnailCells)
{
    std::vector<TPicRec> list(26, TPicRec{"p.jpg", "", 0});
    list[0] = {"My \"Dog\" & Cat.JPG", "<B>Rex</B> & <I>Tom</I>", 0};
    list[1] = {"small.jpg", "", 0};
    std::vector<WebCopyPlan> plans(26, planWebCopies(PictureKind::Jpeg, {2048, 1536}));
    plans[1] = planWebCopies(PictureKind::Jpeg, {120, 90});
    const auto images = linesWith(thumbnailFragment(list, true, &plans), "<IMG");
    ASSERT_EQ(images.size(), 26u);
    EXPECT_EQ(images[0], "        <IMG width=75 height=56 align=left  src=\"web/My%20%22Dog%22%20%26%20Cat.JPG.thumb.jpg\" "
                         "alt=\"Rex &amp; Tom\" Border=0></A>");
    // No thumbnail copy: the original, 75 wide at its own proportions.
    EXPECT_EQ(images[1], "        <IMG width=75 height=56 align=left  src=\"small.jpg\" alt=\"small.jpg\" Border=0></A>");
    EXPECT_EQ(images[23].find("loading=lazy"), std::string::npos);
    EXPECT_NE(images[24].find(" Border=0 loading=lazy></A>"), std::string::npos);
    // The rest of the table is the page of the originals'.
    const auto captions = linesWith(thumbnailFragment(list, true, &plans), "<Small>");
    EXPECT_EQ(captions[0], "      <BR><Small>my &quot;dog&quot; &amp; cat.jpg</small>");
}

TEST(WebPage, PictureEntries)
{
    const std::vector<TPicRec> list = {{"Beach.JPG", "Sunset", 0}, {"tall.jpg", "", 0}, {"c.ico", "", 0}};
    const std::vector<PictureSize> sizes = {{2048, 1536}, {1536, 2048}, {32, 32}};
    std::vector<WebCopyPlan> plans = {planWebCopies(PictureKind::Jpeg, sizes[0]),
                                      planWebCopies(PictureKind::Jpeg, sizes[1]),
                                      planWebCopies(PictureKind::Icon, sizes[2])};
    const std::string fragment = pictureFragment(list, false, [&](std::size_t i, const std::string &) {
        return sizes[i];
    }, &plans);
    EXPECT_EQ(linesWith(fragment, "<IMG"), (std::vector<std::string>{
        "  <Center><IMG src=\"web/Beach.JPG.1x.jpg\" srcset=\"web/Beach.JPG.1x.jpg 1x, web/Beach.JPG.2x.jpg 2x\" "
        "Width=533 Height=400 alt=\"Sunset\"></Center></A>",
        "<IMG align=left src=\"web/tall.jpg.1x.jpg\" srcset=\"web/tall.jpg.1x.jpg 1x, web/tall.jpg.2x.jpg 2x\" "
        "Width=300 Height=400 alt=\"tall.jpg\"></A>",
        "  <Center><IMG src=\"c.ico\" Width=32 Height=32 alt=\"c.ico\" loading=lazy></Center></A>"}));
    // The link still leads to the original.
    EXPECT_EQ(linesWith(fragment, "HRef"), (std::vector<std::string>{
        "<A HRef=\"Beach.JPG\">", "<A HRef=\"tall.jpg\">", "<A HRef=\"c.ico\">"}));
}

class WebAlbum : public test::TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        SetPicDirPaths(s, path());
        GetVersionInfo(s);
        s.main.Page = {"Trip", "album.html", true, true};
        test::writePhotoJpeg("a.jpg", {.width = 1000, .height = 700, .seed = 1});
        test::writePhotoJpeg("b.jpg", {.width = 1000, .height = 700, .seed = 2, .orientation = 6});
    }

    State s;
};

// The whole command in this mode: the template made now fits phones, the page shows the
// copies, the option is saved with the page settings.
TEST_F(WebAlbum, CreatesCopiesAndPage)
{
    test::RecordingUi ui(listPictures(path()));
    ASSERT_TRUE(CreateAlbum(s, ui));
    const auto templateLines = linesOf(readFile("album.SRC"));
    ASSERT_GE(templateLines.size(), 5u);
    EXPECT_EQ(templateLines[3], R"(<meta name="viewport" content="width=device-width, initial-scale=1">)");
    EXPECT_EQ(templateLines[4], "<style>img { max-width: 100%; height: auto; }</style>");
    const std::string page = readFile("album.html");
    EXPECT_NE(page.find("src=\"web/a.jpg.thumb.jpg\""), std::string::npos);
    EXPECT_NE(page.find("<IMG align=left src=\"web/b.jpg.1x.jpg\""), std::string::npos);
    EXPECT_TRUE(exists("web/b.jpg.2x.jpg"));
    EXPECT_TRUE(readPageSettings(IniFile(path(DirIniName))).WebCopies);

    // An existing template is never changed, in this mode either.
    writeFile("album.SRC", "<!--INC Pics.INC -->\r\n");
    ASSERT_TRUE(CreateAlbum(s, ui));
    EXPECT_EQ(readFile("album.SRC"), "<!--INC Pics.INC -->\r\n");
}

// Cancel while copying: the request ends without a message and writes no fragment or page;
// the copies made stay for the next run.
TEST_F(WebAlbum, CancelEndsTheRequestKeepingTheCopies)
{
    struct CancellingUi : test::RecordingUi {
        using RecordingUi::RecordingUi;
        bool copying(int, int) override { return false; }
    } ui(listPictures(path()));
    EXPECT_FALSE(CreateAlbum(s, ui));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(exists(ThumbFileName));
    EXPECT_FALSE(exists("album.html"));
    EXPECT_FALSE(exists(DirIniName));
    EXPECT_TRUE(exists("web/copies.lst"));
}

} // namespace
} // namespace pictavo
