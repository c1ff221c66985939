/*
 * Pins down the HTML of an album's web page: its template, thumbnail list, picture and video
 * figures, footer and dates. The inputs run in parallel, so entry i of the list goes with plan i,
 * size i, time i and clip source i. An entry's anchor number is the list size minus i, and the
 * same number joins a thumbnail's link to its figure. Copy plans mostly come from the real
 * planning functions, so the expected sizes also depend on how those round. A fragment comes back
 * as one string, which linesOf splits so that tests can address lines by index. Only the live clip
 * test touches the disk, in a temporary folder.
 */
#include "album/webpage.h"

#include "album/copyplan.h"
#include "platform/clock.h"
#include "support/TempFolder.h"
#include "support/video_fixture.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using testing::ElementsAre;

// A fragment's lines, checked to be the whole of its bytes with every line ended by CR LF.
LineList linesOf(const std::string &bytes)
{
    LineList lines = splitLines(bytes);
    // EXPECT, not ASSERT: an ASSERT can only stand in a function returning void, and the caller
    // still gets the lines to compare when this check fails.
    EXPECT_EQ(joinLines(lines), bytes);
    return lines;
}

VInfoFState version30()
{
    // Only the two fields that make up "3.0" are set; the rest keep their defaults. The generator
    // line and the footer both show this text.
    VInfoFState v;
    v.MajorVersion = "3";
    v.MinorVersion = "0";
    return v;
}

TEST(WebTemplate, ModernDocumentKeepingTheMarkers)
{
    const LineList lines = webTemplate("Tom & <i>Jerry</i>", version30(), "de-DE");
    // The description and the title are plain text, so the italic tags are dropped and the
    // ampersand is escaped. The language tag goes into the root element as it was passed.
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 8),
                ElementsAre("<!DOCTYPE html>", "<html lang=\"de-DE\">", "<head>", "<meta charset=\"utf-8\">",
                            R"(<meta name="viewport" content="width=device-width, initial-scale=1">)",
                            R"(<meta name="description" content="Tom &amp; Jerry">)",
                            R"(<meta name="generator" content="Pictavo 3.0">)", "<title>Tom &amp; Jerry</title>"));
    // The heading takes the title as the user wrote it, markup and all.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<h1>Tom & <i>Jerry</i></h1>"), lines.end());
    EXPECT_EQ(lines.back(), "</html>");

    // Each marker alone on its line, once, in the order the page needs them.
    std::vector<Marker> markers;
    for (const std::string &line : lines)
        if (markerOf(line) != Marker::None)
            markers.push_back(markerOf(line));
    // ElementsAre fixes both count and order, so a marker that is doubled, lost or moved fails
    // here.
    EXPECT_THAT(markers, ElementsAre(Marker::Thumbs, Marker::Pictures, Marker::Email, Marker::Footer));
    // markerOf gives only the kind of a marker; this loop fixes the exact spelling of three of
    // them, down to the space before the closing dashes, and that each fills its line.
    for (const char *marker : {"<!--INC TN.INC -->", "<!--INC Pics.INC -->", "<!--INC DLM.INC -->"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), marker), 1) << marker;

    // The style is inline, whole but for the rules of pages with videos (the style file's
    // last part); the script too, without its comment lines and indentation.
    const std::string text = joinLines(lines);
    // Together these two checks tie the separately served style parts to the one style text: the
    // part for every page opens it and the video part closes it.
    EXPECT_TRUE(WebPageStyle.starts_with(everyPageStyle()));
    EXPECT_TRUE(WebPageStyle.ends_with(videoPageStyle()));
    // The style is split and joined again before the search, which gives it the CR LF line ends of
    // the page; a search for the raw text could miss over line ends alone.
    EXPECT_NE(text.find("<style>\r\n" + joinLines(splitLines(everyPageStyle())) + "</style>\r\n"), std::string::npos);
    // The play mark's rule belongs to the video part, which arrives with a thumbnail fragment and
    // must not be in the template already.
    EXPECT_EQ(text.find(".play"), std::string::npos);
    const auto script = std::find(lines.begin(), lines.end(), "<script>");
    const auto scriptEnd = std::find(script, lines.end(), "</script>");
    // Covers both searches: if the opening line is missing, script is the end itself, and the
    // second search over an empty range gives the end too. The ranges below rely on this.
    ASSERT_NE(scriptEnd, lines.end());
    LineList code;
    // Rebuilds what should be left of the script: empty and all-space lines have no first
    // non-space character and drop out, lines whose first two visible characters are slashes drop
    // out, and the others lose their leading spaces.
    for (const std::string &line : splitLines(WebPageScript))
        if (const auto start = line.find_first_not_of(' '); start != std::string::npos && line.compare(start, 2, "//") != 0)
            code.push_back(line.substr(start));
    // A superset match allows further lines and ignores order, so it shows only that no line of
    // code was lost.
    EXPECT_THAT(LineList(script + 1, scriptEnd), testing::IsSupersetOf(code));
    // The superset match would let a leftover comment or indented line through as an extra, so
    // their absence is checked on its own.
    EXPECT_TRUE(std::none_of(script + 1, scriptEnd,
                             [](const std::string &line) { return line.starts_with("//") || line.starts_with(' '); }));
    EXPECT_EQ(text.find("stylesheet"), std::string::npos);
}

TEST(WebTemplate, TheLanguageIsAnAttributeValue)
{
    // The value stands between double quotes, so a bare quote in the tag would end the attribute
    // early; it has to come out as an entity.
    EXPECT_EQ(webTemplate("T", version30(), "x\"y")[1], "<html lang=\"x&quot;y\">");
}

TEST(WebFragments, Thumbnails)
{
    std::vector<TPicRec> list(26, TPicRec{"p.jpg", "", 0});
    list[0] = {"My \"Dog\" & Cat.JPG", "<B>Rex</B> & <I>Tom</I>", 0};
    list[1] = {"small.jpg", "", 0};
    // A 2048 by 1536 picture shown 75 wide is 75 * 1536 / 2048 = 56.25 high, cut to 56. The 120 by
    // 90 one planned next has the same proportions and gets the same 56, but no thumbnail copy.
    std::vector<WebCopyPlan> plans(26, planWebCopies(PictureKind::Jpeg, {2048, 1536}));
    plans[1] = planWebCopies(PictureKind::Jpeg, {120, 90});

    const LineList lines = linesOf(webThumbnailFragment(list, true, plans));
    // 29 lines are the comment, the list's opening, 26 items and the list's end. Item i therefore
    // stands on line i + 2, which the indexes below count on.
    ASSERT_EQ(lines.size(), 29u);
    EXPECT_EQ(lines[0], "<!-- Thumbnails start here -->");
    EXPECT_EQ(lines[1], "<ul class=\"thumbs\">");
    // One name, two encodings: percent signs in the image address, HTML entities in the caption,
    // which is also in lower case. The alternative text is the description without its tags. The
    // first of 26 items links to number 26, as the numbers count down.
    EXPECT_EQ(lines[2], "<li><a href=\"#PVK26\"><img src=\"web/My%20%22Dog%22%20%26%20Cat.JPG.thumb.jpg\" width=\"75\" "
                        "height=\"56\" alt=\"Rex &amp; Tom\"><span>my &quot;dog&quot; &amp; cat.jpg</span></a></li>");
    // No thumbnail copy: the original, 75 wide at its own proportions.
    // The caption names a link without a description.
    EXPECT_EQ(lines[3], "<li><a href=\"#PVK25\"><img src=\"small.jpg\" width=\"75\" height=\"56\" alt=\"\">"
                        "<span>small.jpg</span></a></li>");
    EXPECT_EQ(lines[25].find("loading"), std::string::npos);
    // A line may break after "_" and "-".
    list[2].FileName = "IMG_2026-07.jpg";
    EXPECT_NE(webThumbnailFragment(list, true, plans).find("<span>img_<wbr>2026-<wbr>07.jpg</span>"),
              std::string::npos);
    // lines still holds the fragment made before the rename above. This is item 24, whose anchor
    // number is 26 - 24 = 2.
    EXPECT_NE(lines[26].find("#PVK2\"><img src=\"web/p.jpg.thumb.jpg\" width=\"75\" height=\"56\" alt=\"\" "
                             "loading=\"lazy\"><span>"),
              std::string::npos);
    EXPECT_EQ(lines.back(), "</ul>");

    // Without headings no caption.
    EXPECT_EQ(linesOf(webThumbnailFragment(list, false, plans))[3],
              "<li><a href=\"#PVK25\"><img src=\"small.jpg\" width=\"75\" height=\"56\" alt=\"small.jpg\"></a></li>");
}

// A video with copies shows its poster with the play mark, whose rules come with the
// fragment (a template made before the folder had videos has none); one without copies, its
// name marked as a video. A page whose videos have no copies takes no rules.
TEST(WebFragments, VideoThumbnails)
{
    const std::vector<TPicRec> list = {{"IMG_0412.MOV", "", 0}, {"VID_1.mp4", "", 0}, {"a.jpg", "", 0}};
    std::vector<WebCopyPlan> plans = {planVideoCopies({1920, 1080}), WebCopyPlan{}, planWebCopies(PictureKind::Jpeg, {800, 600})};
    // A shown height by itself does not make a poster: this video has no copies, so its cell below
    // is still the marked name without an image.
    plans[1].thumbShownHeight = 42;
    const std::string fragment = webThumbnailFragment(list, true, plans);
    const LineList lines = linesOf(fragment);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "<style>");
    // The first twenty characters stand for the whole video part; the rest of it is not compared.
    EXPECT_NE(fragment.find(std::string(videoPageStyle().substr(0, 20))), std::string::npos);
    // The style before the list takes up a number of lines this test does not fix, so the cells
    // are found by their opening tag. From the first cell to the end there are four lines: three
    // cells and the list's end.
    const auto cell = std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.starts_with("<li>"); });
    ASSERT_EQ(lines.end() - cell, 4);
    EXPECT_EQ(cell[0], "<li><a href=\"#PVK3\"><span class=\"play\"><img src=\"web/IMG_0412.MOV.thumb.jpg\" "
                       "width=\"75\" height=\"42\" alt=\"\"></span><span>img_<wbr>0412.mov</span></a></li>");
    EXPECT_EQ(cell[1], "<li><a href=\"#PVK2\" class=\"video\">(video) vid_<wbr>1.mp4</a></li>");
    EXPECT_EQ(cell[2], "<li><a href=\"#PVK1\"><img src=\"web/a.jpg.thumb.jpg\" width=\"75\" height=\"56\" "
                       "alt=\"\"><span>a.jpg</span></a></li>");
    // With the only planned video cleared, the list still holds two videos and a picture with
    // copies, yet no style comes along: neither a video nor a copy is enough alone, it takes a
    // video with copies.
    plans[0] = WebCopyPlan{};
    EXPECT_EQ(webThumbnailFragment(list, true, plans).find("<style>"), std::string::npos);
}

TEST(WebFragments, VideoFigures)
{
    const std::vector<TPicRec> list = {{"IMG_0412.MOV", "Goal!", 0}, {"VID 1.mp4", "", 0}};
    // Both videos are held to a height of 400: 1920 by 1080 becomes 400 * 1920 / 1080 = 711 wide,
    // and the upright 1080 by 1920 becomes 225 wide.
    const std::vector<PictureSize> sizes = {{1920, 1080}, {1080, 1920}};
    const std::vector<WebCopyPlan> plans = {planVideoCopies(sizes[0]), WebCopyPlan{}};
    const auto measure = [&](std::size_t i, const std::string &) { return sizes[i]; };
    // The figures, then the viewer's video part.
    const std::vector<std::string> lines = linesOf(webPictureFragment(list, true, measure, plans, {{}, false, "de"}));
    // The first figure takes six lines because of its link to the original and its caption, the
    // second four. With the opening comment that makes eleven, so the viewer's part starts at
    // index 11, and this guard keeps that index in range.
    ASSERT_GT(lines.size(), 11u);
    EXPECT_EQ(lines[11], "<style>");
    EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 11),
                ElementsAre("<!-- Pictures start here -->", "<figure id=\"PVK2\" class=\"video\">", "<h2>img_<wbr>0412.mov</h2>",
                            "<video controls preload=\"none\" poster=\"web/IMG_0412.MOV.1x.jpg\" "
                            "width=\"711\" height=\"400\"><source src=\"web/IMG_0412.MOV.mp4\" "
                            "type=\"video/mp4\"></video>",
                            "<p><a href=\"IMG_0412.MOV\">Original</a></p>", "<figcaption>Goal!</figcaption>",
                            "</figure>",
                            // Without copies the original itself, fitted as a picture is.
                            "<figure id=\"PVK1\" class=\"video\">", "<h2>vid 1.mp4</h2>",
                            "<video controls preload=\"metadata\" src=\"VID%201.mp4\" width=\"225\" "
                            "height=\"400\"><a href=\"VID%201.mp4\">vid 1.mp4</a></video>",
                            "</figure>"));
}

TEST(WebFragments, PictureFigures)
{
    const std::vector<TPicRec> list = {
        {"Beach <1>.JPG", "Sunset &amp; <b>sea</b>", 0}, {"tall.jpg", "", 0}, {"c.ico", " ", 0}, {"d.jpg", "D", 0}};
    // The shown size fits a box 768 wide and 400 high and is not enlarged. 2048 by 1536 is bound
    // by the height and gives 533 by 400; 1000 by 500 is bound by the width and gives 768 by 384;
    // the 32 by 32 icon stays as it is.
    const std::vector<PictureSize> sizes = {{2048, 1536}, {1536, 2048}, {32, 32}, {1000, 500}};
    std::vector<WebCopyPlan> plans;
    for (std::size_t i = 0; i < list.size(); ++i)
        plans.push_back(planWebCopies(i == 2 ? PictureKind::Icon : PictureKind::Jpeg, sizes[i]));
    const auto measure = [&](std::size_t i, const std::string &) { return sizes[i]; };

    // The 2x width is twice the fitted size but no more than the original has: the first picture
    // offers 1067, while the last stops at 1000 rather than 1536. The width limit in sizes is the
    // shown width plus 32 for the page's margins, so 533 gives 565. Descriptions enter the caption
    // as markup, unescaped, while file names are escaped. Only the first picture is fetched with
    // high priority; the others wait.
    EXPECT_THAT(linesOf(webPictureFragment(list, true, measure, plans)),
                ElementsAre("<!-- Pictures start here -->",
                            "<figure id=\"PVK4\">", "<h2>beach &lt;1&gt;.jpg</h2>",
                            "<a href=\"Beach%20%3C1%3E.JPG\" data-width=\"2048\"><img src=\"web/Beach%20%3C1%3E.JPG.1x.jpg\" "
                            "srcset=\"web/Beach%20%3C1%3E.JPG.1x.jpg 533w, web/Beach%20%3C1%3E.JPG.2x.jpg 1067w\" "
                            "sizes=\"(max-width: 565px) calc(100vw - 32px), 533px\" width=\"533\" height=\"400\" "
                            "alt=\"Beach &lt;1&gt;.JPG\" fetchpriority=\"high\"></a>",
                            "<figcaption>Sunset &amp; <b>sea</b></figcaption>", "</figure>",
                            "<figure id=\"PVK3\">", "<h2>tall.jpg</h2>",
                            "<a href=\"tall.jpg\" data-width=\"1536\"><img src=\"web/tall.jpg.1x.jpg\" "
                            "srcset=\"web/tall.jpg.1x.jpg 300w, web/tall.jpg.2x.jpg 600w\" "
                            "sizes=\"(max-width: 332px) calc(100vw - 32px), 300px\" width=\"300\" height=\"400\" "
                            "alt=\"tall.jpg\" loading=\"lazy\" decoding=\"async\"></a>",
                            "</figure>",
                            // An icon keeps its original; a blank description gives no caption.
                            "<figure id=\"PVK2\">", "<h2>c.ico</h2>",
                            "<a href=\"c.ico\"><img src=\"c.ico\" width=\"32\" height=\"32\" alt=\"c.ico\" "
                            "loading=\"lazy\" decoding=\"async\"></a>",
                            "</figure>",
                            "<figure id=\"PVK1\">", "<h2>d.jpg</h2>",
                            "<a href=\"d.jpg\" data-width=\"1000\"><img src=\"web/d.jpg.1x.jpg\" "
                            "srcset=\"web/d.jpg.1x.jpg 768w, web/d.jpg.2x.jpg 1000w\" "
                            "sizes=\"(max-width: 800px) calc(100vw - 32px), 768px\" width=\"768\" height=\"384\" "
                            "alt=\"d.jpg\" loading=\"lazy\" decoding=\"async\"></a>",
                            "<figcaption>D</figcaption>", "</figure>"));
    // Without headings, no heading at all.
    const std::string plain = webPictureFragment(list, false, measure, plans);
    // A single string search is enough here, as these calls pass no dates and so no day headings
    // can appear.
    EXPECT_EQ(plain.find("<h2>"), std::string::npos);

    // Below thirteen thumbnails the first picture is off the first screen: it waits as the
    // others do.
    const std::vector<TPicRec> many(13, TPicRec{"a.jpg", "", 0});
    const std::vector<WebCopyPlan> manyPlans(13, plans[0]);
    const auto same = [&](std::size_t, const std::string &) { return sizes[0]; };
    // With no heading line, the anchor comes third, after the opening comment and the figure's
    // start.
    const std::string first = linesOf(webPictureFragment(many, false, same, manyPlans))[2];
    EXPECT_TRUE(first.ends_with("alt=\"a.jpg\" loading=\"lazy\" decoding=\"async\"></a>")) << first;
}

// The page shows each picture at its 1x copy's size exactly, where FitForAlbum's cuts
// would differ from it by a pixel; a picture whose 2x copy would be its 1x one (a small
// HEIC photo) has that one candidate.
TEST(WebFragments, ShownAtTheOneXCopysSize)
{
    const std::vector<TPicRec> list = {{"tall.jpg", "", 0}, {"wide.jpg", "", 0}, {"fits.heic", "", 0}};
    // 600 by 900 at a height of 400 is 266.67 wide, rounded to 267, and 3000 by 2100 is 571.43,
    // rounded to 571. The 2x widths are rounded from the original too, not doubled: 533 and 1143,
    // where doubling would give 534 and 1142. The 600 by 300 photo already fits the box and keeps
    // its size.
    const std::vector<PictureSize> sizes = {{600, 900}, {3000, 2100}, {600, 300}};
    std::vector<WebCopyPlan> plans;
    for (std::size_t i = 0; i < list.size(); ++i)
        plans.push_back(planWebCopies(i == 2 ? PictureKind::Heic : PictureKind::Jpeg, sizes[i]));
    const auto measure = [&](std::size_t i, const std::string &) { return sizes[i]; };
    const LineList lines = linesOf(webPictureFragment(list, false, measure, plans));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_THAT(lines[2], testing::HasSubstr("srcset=\"web/tall.jpg.1x.jpg 267w, web/tall.jpg.2x.jpg 533w\" "
                                             "sizes=\"(max-width: 299px) calc(100vw - 32px), 267px\" "
                                             "width=\"267\" height=\"400\""));
    EXPECT_THAT(lines[5], testing::HasSubstr("1143w\" sizes=\"(max-width: 603px) calc(100vw - 32px), 571px\" "
                                             "width=\"571\" height=\"400\""));
    // The check runs from the one candidate straight on to sizes, so a second candidate, even of
    // the same width, would break the match.
    EXPECT_THAT(lines[8], testing::HasSubstr("<img src=\"web/fits.heic.1x.jpg\" srcset=\"web/fits.heic.1x.jpg 600w\" "
                                             "sizes=\"(max-width: 632px) calc(100vw - 32px), 600px\" "
                                             "width=\"600\" height=\"300\""));
}

TEST(WebFragments, Footer)
{
    // The caller formats the date and time, and the footer sets them in untouched; the language
    // tag chooses only the sentence around them.
    EXPECT_EQ(webFooterFragment(version30(), "12/20/26", "21:35:50", "en-US"),
              "<p>Page created using Pictavo Creator by Tolvane, vers 3.0, on 12/20/26 at 21:35:50.</p>\r\n");
    EXPECT_EQ(webFooterFragment(version30(), "20.12.26", "21:35:50", "de-DE"),
              "<p>Seite erstellt mit Pictavo Creator von Tolvane, Version 3.0, am 20.12.26 um 21:35:50.</p>\r\n");
    // A language without words: English, marked as such.
    EXPECT_EQ(webFooterFragment(version30(), "d", "t", "ja-JP"),
              "<p lang=\"en\">Page created using Pictavo Creator by Tolvane, vers 3.0, on d at t.</p>\r\n");
}

// A language tag finds the words of its language and region, else of its language, else
// English.
TEST(PageWords, ByLanguageTag)
{
    // The region counts only where it has words of its own: "pt-BR" does, while "pt-PT" falls back
    // to "pt". The language must match as a whole, so "ptx" does not pass for "pt", and a tag too
    // short or empty ends at English like an unknown one.
    for (const auto &[tag, words] : std::vector<std::pair<std::string, std::string>>{
             {"de-DE", "de"}, {"de", "de"}, {"fr-CA", "fr"}, {"es-MX", "es"}, {"it-IT", "it"}, {"nl-BE", "nl"},
             {"pt-PT", "pt"}, {"pt-BR", "pt-BR"}, {"pl-PL", "pl"}, {"en-GB", "en"}, {"ja-JP", "en"}, {"d", "en"},
             {"ptx", "en"}, {"", "en"}})
        EXPECT_EQ(pageWords(tag).language, words) << tag;
    // Each holds every word.
    for (const char *tag : {"en", "de", "fr", "es", "it", "nl", "pt", "pt-BR", "pl"}) {
        const PageWords &w = pageWords(tag);
        // Without quotes, angle brackets or ampersands, these words can stand in an attribute or
        // in text with no escaping. A new translation has to keep to that.
        for (const std::string_view word : {w.hint, w.viewer, w.close, w.previous, w.next, w.original, w.download,
                                            w.fullScreen})
            EXPECT_FALSE(word.empty() || word.find_first_of("\"<>&") != std::string_view::npos) << tag;
        // The footer sentence takes three values, so each language must have a place for all
        // three. Their order is left free, as word order differs between languages.
        for (const char *mark : {"%1", "%2", "%3"})
            EXPECT_NE(w.footer.find(mark), std::string_view::npos) << tag;
        // For the place text the order is fixed as well: the first value comes before the second.
        EXPECT_LT(w.place.find("%1"), w.place.find("%2")) << tag;
    }
}

TEST(WebTemplate, ThePageSpeaksItsLanguage)
{
    const std::string german = joinLines(webTemplate("T", version30(), "de-DE"));
    EXPECT_NE(german.find(R"(<p class="hint">Klicken Sie auf ein Vorschaubild, um das Bild anzusehen.</p>)"),
              std::string::npos);
    // The viewer's word follows the opening brace directly, so a page with words of its own
    // carries no language entry there.
    EXPECT_NE(german.find(R"({"viewer":"Bildbetrachter","close":"Schließen",)"), std::string::npos);
    // No Japanese words exist, so English stands in, and both the hint and the viewer's words must
    // say so, since the page itself is declared Japanese.
    const std::string japanese = joinLines(webTemplate("T", version30(), "ja-JP"));
    EXPECT_NE(japanese.find(R"(<p class="hint" lang="en">Click on a thumbnail)"), std::string::npos);
    EXPECT_NE(japanese.find(R"({"lang":"en","viewer":"Picture viewer")"), std::string::npos);
    // British English uses the same English words, but here they are in the page's own language,
    // so the hint carries no language mark.
    EXPECT_NE(joinLines(webTemplate("T", version30(), "en-GB")).find(R"(<p class="hint">Click)"), std::string::npos);
}

// The fragment writers give this page's fragments when the page shows web-sized copies.
TEST(WebFragments, AreWhatTheWritersGiveWithCopies)
{
    const std::vector<TPicRec> list = {{"a.jpg", "", 0}};
    const std::vector<WebCopyPlan> plans = {planWebCopies(PictureKind::Jpeg, {2048, 1536})};
    const auto measure = [](std::size_t, const std::string &) { return PictureSize{2048, 1536}; };
    // Handing over the plans is what selects the web page's form here; the footer and template
    // writers have no plans and take a flag instead.
    EXPECT_EQ(thumbnailFragment(list, true, &plans), webThumbnailFragment(list, true, plans));
    EXPECT_EQ(pictureFragment(list, true, measure, &plans), webPictureFragment(list, true, measure, plans));
    EXPECT_EQ(footerFragment(version30(), "d", "t", true), webFooterFragment(version30(), "d", "t"));
    // defaultTemplate takes no language, so the expected side asks for the user's own; the check
    // then holds on a machine set to any language.
    EXPECT_EQ(defaultTemplate("T", version30(), true), webTemplate("T", version30(), userLanguage()));
}

// ---- the dates taken ----

// 2024-05-01 12:00:07 on the clock it was taken on, as parseExifTime gives it.
TakenTime wallClock(int year, unsigned month, unsigned day, int hour, int minute, int second = 0)
{
    // Counts days from 1970-01-01 and is negative before it: 1969-08-20 is day -134.
    const auto days = std::chrono::sys_days{std::chrono::year{year} / month / day}.time_since_epoch().count();
    // The day count is widened to 64 bits before the multiplication, as seconds outgrow 32 bits in
    // 2038. For 1969-08-20 03:04:05 the sum is -134 * 86400 + 11045 = -11566555. The result has no
    // offset until withOffset adds one.
    return {std::int64_t{days} * 86400 + hour * 3600 + minute * 60 + second, 0, false, 0};
}

TakenTime withOffset(TakenTime time, std::int32_t minutes)
{
    // The time comes in by value, so the caller's stays as it was. The seconds are not shifted:
    // they go on telling the wall clock, and the offset is only noted beside them.
    time.hasOffset = true;
    time.offsetMinutes = minutes;
    return time;
}

// One row of the table below: a time and the four texts expected of it. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct TimeCase {
    const char *name;
    TakenTime time;
    const char *attribute, *english, *german, *french;
};

class TimeTaken : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeTaken, IsWrittenForTheMachineAndInThePagesLanguage)
{
    const TimeCase &c = GetParam();
    // The machine's form keeps the seconds and any offset; the shown forms below drop both.
    EXPECT_EQ(timeAttribute(c.time), c.attribute);
    EXPECT_EQ(shownTime(c.time, "en"), c.english);
    // The Austrian tag has no words of its own here and must give the plain German form.
    EXPECT_EQ(shownTime(c.time, "de-AT"), c.german);
    EXPECT_EQ(shownTime(c.time, "fr"), c.french);
}

// An offset is split into hours and minutes under one sign: -570 minutes is 9 hours 30, written
// -09:30, and 120 is +02:00. Without an offset nothing is appended, not even a Z, as that would
// claim UTC. The row before 1970 guards against negative seconds being split wrongly into day and
// time of day.
INSTANTIATE_TEST_SUITE_P(
    , TimeTaken,
    testing::Values(
        TimeCase{"EastOfUtc", withOffset(wallClock(2024, 5, 1, 12, 0, 7), 120), "2024-05-01T12:00:07+02:00",
                 "1 May 2024, 12:00", "1. Mai 2024, 12:00", "1 mai 2024, 12:00"},
        TimeCase{"WestOfUtcByHalfHours", withOffset(wallClock(2023, 12, 31, 23, 59, 59), -570),
                 "2023-12-31T23:59:59-09:30", "31 December 2023, 23:59", "31. Dezember 2023, 23:59",
                 "31 décembre 2023, 23:59"},
        TimeCase{"WithoutOffsetIsLocal", wallClock(2008, 2, 29, 7, 5, 9), "2008-02-29T07:05:09",
                 "29 February 2008, 07:05", "29. Februar 2008, 07:05", "29 février 2008, 07:05"},
        TimeCase{"BeforeTheEpoch", wallClock(1969, 8, 20, 3, 4, 5), "1969-08-20T03:04:05",
                 "20 August 1969, 03:04", "20. August 1969, 03:04", "20 août 1969, 03:04"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DateSpan, TellsTheFirstAndLastDayInThePagesLanguage)
{
    using Times = std::vector<std::optional<TakenTime>>;
    const TakenTime may1 = wallClock(2024, 5, 1, 9, 0), may4 = wallClock(2024, 5, 4, 23, 59);
    // The wall-clock day counts, whatever the offset says of the instant.
    const TakenTime may4East = withOffset(wallClock(2024, 5, 4, 0, 30), 600);
    const TakenTime apr30 = wallClock(2024, 4, 30, 18, 0), dec30 = wallClock(2023, 12, 30, 12, 0);
    const TakenTime jan2 = wallClock(2024, 1, 2, 12, 0);
    // Neither an empty list nor one without a single known time has a day to tell, so the text is
    // empty and the thumbnails' fragment can leave the line out.
    EXPECT_EQ(dateSpan({}, "en"), "");
    EXPECT_EQ(dateSpan(Times{std::nullopt}, "en"), "");
    // Entries without a time are passed over, and two times on one day give that day once, not a
    // span.
    EXPECT_EQ(dateSpan(Times{may1, std::nullopt, wallClock(2024, 5, 1, 22, 0)}, "en"), "1 May 2024");
    // Not in order: the earliest and latest days.
    EXPECT_EQ(dateSpan(Times{may4, may1, std::nullopt}, "en"), "1 – 4 May 2024");
    // 00:30 on 4 May at +10:00 is 14:30 on 3 May in UTC, yet the span ends on the 4th.
    EXPECT_EQ(dateSpan(Times{may4East, may1}, "de"), "1. – 4. Mai 2024");
    // What both ends share is written once, at the end: the year here, month and year in the spans
    // above, and nothing when the years differ, as below.
    EXPECT_EQ(dateSpan(Times{apr30, wallClock(2024, 5, 2, 8, 0)}, "en"), "30 April – 2 May 2024");
    EXPECT_EQ(dateSpan(Times{apr30, wallClock(2024, 5, 2, 8, 0)}, "es"), "30 de abril – 2 de mayo de 2024");
    EXPECT_EQ(dateSpan(Times{jan2, dec30}, "en"), "30 December 2023 – 2 January 2024");
    EXPECT_EQ(dateSpan(Times{jan2, dec30}, "pl"), "30 grudnia 2023 – 2 stycznia 2024");
}

// Three pictures of 1 May (one without an EXIF time between them) and one of 2 May.
class DatedFragments : public testing::Test {
protected:
    const std::vector<TPicRec> list = {
        {"a.jpg", "Lunch", 0}, {"b.jpg", "", 0}, {"c.jpg", "", 0}, {"d.jpg", "", 0}};
    // 40 by 30 is small enough to be shown as it is; the sizes do not matter, since the tests here
    // drop the picture lines or look at other ones.
    const std::vector<WebCopyPlan> plans = std::vector<WebCopyPlan>(4, planWebCopies(PictureKind::Jpeg, {40, 30}));
    const MeasureFn measure = [](std::size_t, const std::string &) { return PictureSize{40, 30}; };
    // Not const, as the tests change the headings switch and the language. Each test gets a
    // fixture of its own, so a change does not reach the next one. The times stand in the list's
    // order, the second being the one without.
    PageDates dates{{withOffset(wallClock(2024, 5, 1, 12, 0, 7), 120), std::nullopt, wallClock(2024, 5, 1, 18, 30),
                     wallClock(2024, 5, 2, 8, 0)},
                    true,
                    "de"};

    // The fragment's lines without the figures' pictures and anchors.
    LineList withoutPictures(const std::string &fragment)
    {
        LineList lines = linesOf(fragment);
        // Works because the fragment writes each picture's anchor on a line of its own, without
        // indentation.
        std::erase_if(lines, [](const std::string &line) { return line.starts_with("<a href"); });
        return lines;
    }
};

TEST_F(DatedFragments, CaptionsTellTheTimeAndEachDayHasItsHeadingInTheOrderTaken)
{
    // A day heading comes before the first figure of a new day. The third picture is compared with
    // the first, the last one dated, so 1 May is not announced twice. A description and a time
    // share one caption with a break between them, and a time alone is enough to make a caption.
    EXPECT_THAT(withoutPictures(webPictureFragment(list, true, measure, plans, dates)),
                ElementsAre("<!-- Pictures start here -->",
                            R"(<h2 class="day"><time datetime="2024-05-01">1. Mai 2024</time></h2>)",
                            R"(<figure id="PVK4">)", "<h2>a.jpg</h2>",
                            R"(<figcaption>Lunch<br><time datetime="2024-05-01T12:00:07+02:00">1. Mai 2024, 12:00</time></figcaption>)",
                            "</figure>",
                            // A file's time is no date to show, and leaves the day as it is.
                            R"(<figure id="PVK3">)", "<h2>b.jpg</h2>", "</figure>",
                            R"(<figure id="PVK2">)", "<h2>c.jpg</h2>",
                            R"(<figcaption><time datetime="2024-05-01T18:30:00">1. Mai 2024, 18:30</time></figcaption>)",
                            "</figure>",
                            R"(<h2 class="day"><time datetime="2024-05-02">2. Mai 2024</time></h2>)",
                            R"(<figure id="PVK1">)", "<h2>d.jpg</h2>",
                            R"(<figcaption><time datetime="2024-05-02T08:00:00">2. Mai 2024, 08:00</time></figcaption>)",
                            "</figure>"));
    // In the order of names, the same captions without the days' headings.
    dates.dayHeadings = false;
    // The switch governs the headings alone; the last caption still tells its time.
    const std::string byName = webPictureFragment(list, true, measure, plans, dates);
    EXPECT_EQ(byName.find("class=\"day\""), std::string::npos);
    EXPECT_NE(byName.find("2. Mai 2024, 08:00</time></figcaption>"), std::string::npos);
    // Without times, the page as before.
    EXPECT_EQ(webPictureFragment(list, true, measure, plans, {{}, true, "de"}),
              webPictureFragment(list, true, measure, plans));
}

TEST_F(DatedFragments, TheSpanStandsAboveTheThumbnails)
{
    // The span needs no headings: it is shown though the file names are turned off.
    const LineList lines = linesOf(webThumbnailFragment(list, false, plans, dates));
    EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 3),
                ElementsAre("<!-- Thumbnails start here -->", R"(<p class="dates">1. – 2. Mai 2024</p>)",
                            R"(<ul class="thumbs">)"));
    // On a page of a language without its own words, the English dates say so.
    dates.language = "ja";
    EXPECT_EQ(linesOf(webThumbnailFragment(list, false, plans, dates))[1],
              R"(<p class="dates" lang="en">1 – 2 May 2024</p>)");
    // A list of times that holds no known one gives an empty span, and then the whole paragraph is
    // left out rather than written empty.
    EXPECT_EQ(webThumbnailFragment(list, false, plans, {{std::nullopt}, true, "de"}),
              webThumbnailFragment(list, false, plans));
}

// A moving photo's figure names its clip for the viewer: the playable copy once the web
// folder holds one, else the clip itself; a photo without a clip, and a clip too long for
// one, name none. The page then carries the viewer's video part.
class LiveClips : public test::TempFolder {};

TEST_F(LiveClips, FigureNamesTheCopyOrTheClip)
{
    test::Clip clip;
    // The clips must be real ones, so the test is skipped where they cannot be made.
    if (!test::makeClip(path("IMG_0412.MOV"), clip))
        GTEST_SKIP() << "ffmpeg is not installed";
    // Six seconds is past the length accepted for a moving photo, so this clip is turned down
    // although its name matches long.jpg.
    clip.seconds = 6;
    test::makeClip(path("long.mov"), clip);
    // Photo and clip are paired by the name before the extension, not by the photo's content, so
    // any text will do as a photo. other.jpg has no clip beside it.
    for (const char *photo : {"IMG_0412.JPG", "long.jpg", "other.jpg"})
        writeFile(path(photo), "not read");
    const std::vector<TPicRec> list = {{"IMG_0412.JPG", "", 0}, {"long.jpg", "", 0}, {"other.jpg", "", 0}};
    // The result has one entry for each photo, empty where there is none, so that it can run in
    // parallel with the list. There is no web folder yet, hence the clip itself.
    EXPECT_THAT(liveClipSources(path(), list), ElementsAre("IMG_0412.MOV", "", ""));
    std::filesystem::create_directory(path("web"));
    // The copy's name is the clip's full name with .mp4 added. Its content is no video, so finding
    // the file there is enough for it to be chosen.
    writeFile(path("web/IMG_0412.MOV.mp4"), "a copy");
    const std::vector<std::string> sources = liveClipSources(path(), list);
    EXPECT_THAT(sources, ElementsAre("web/IMG_0412.MOV.mp4", "", ""));

    // Default plans mean no web copies; the live attribute and the script must come from the
    // sources alone.
    const std::vector<WebCopyPlan> plans(list.size());
    const auto measure = [](std::size_t, const std::string &) { return PictureSize{400, 300}; };
    const std::string page = webPictureFragment(list, false, measure, plans, {}, sources);
    EXPECT_NE(page.find(R"(<figure id="PVK3" data-live="web/IMG_0412.MOV.mp4">)"), std::string::npos);
    // The closing bracket right after the number shows that the long clip's figure has no live
    // attribute at all, not even an empty one.
    EXPECT_NE(page.find(R"(<figure id="PVK2">)"), std::string::npos);
    EXPECT_NE(page.find("<script>"), std::string::npos);
    // The same call without sources has no script, so it was the live clip that brought the
    // viewer's part in.
    EXPECT_EQ(webPictureFragment(list, false, measure, plans).find("<script>"), std::string::npos);
}

} // namespace
} // namespace pictavo
