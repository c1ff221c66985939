/*
 * Checks the HTML text the album page is built from: the thumbnail table, the picture section and
 * the footer, along with the encoding, cutting and alt-text functions beneath them. Fragments are
 * taken apart into lines by linesOf, so the tests compare single lines or whole sequences, and
 * many of them rely on fixed line positions. Pictures are never opened: their sizes come from a
 * measuring function each test passes in. Anchor numbers tie the table to the section, and both
 * count down from the length of the list to 1.
 */
#include "album/Album.h"

#include "album/copyplan.h"
#include "platform/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictavo {
namespace {

using testing::ElementsAre;

// Names start at P1.jpg and descriptions stay empty. Since anchors count down, P1.jpg of nine
// pictures is number 9.
std::vector<TPicRec> pictures(std::size_t count)
{
    std::vector<TPicRec> list;
    for (std::size_t i = 1; i <= count; ++i)
        list.push_back({"P" + std::to_string(i) + ".jpg", "", 0});
    return list;
}

// A fragment's lines, checked to be the whole of its bytes with every line ended by CR LF.
LineList linesOf(const std::string &bytes)
{
    LineList lines = splitLines(bytes);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions returning void. After a mismatch the lines are still returned and the caller's own
    // checks run too.
    EXPECT_EQ(joinLines(lines), bytes);
    return lines;
}

LineList thumbnailLines(const std::vector<TPicRec> &list, bool headings)
{
    return linesOf(thumbnailFragment(list, headings));
}

LineList pictureLines(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure)
{
    return linesOf(pictureFragment(list, headings, measure));
}

struct TextCase {
    // Becomes part of the GoogleTest test name, so it must be unique in its suite and made only of
    // letters, digits and underscores.
    const char *name;
    std::string in;
    std::string encoded;
    std::string escaped;
};

class NameTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(NameTextTest, EncodesLinksAndEscapesShownText)
{
    EXPECT_EQ(percentEncode(GetParam().in), GetParam().encoded);
    EXPECT_EQ(escapeHtml(GetParam().in), GetParam().escaped);
}

// The two forms differ on purpose. An apostrophe is encoded in a link but left alone in shown
// text, and a percent sign becomes %25 so that it can't be read as the start of an escape. Links
// encode UTF-8 byte by byte, so one accented letter gives two escapes, while shown text keeps its
// bytes. A slash is encoded as well, which keeps the whole name one path segment.
INSTANTIATE_TEST_SUITE_P(
    Names, NameTextTest,
    testing::Values(TextCase{"Plain", "Beach-1_a~b.JPG", "Beach-1_a~b.JPG", "Beach-1_a~b.JPG"},
                    TextCase{"Space", "My Dog.JPG", "My%20Dog.JPG", "My Dog.JPG"},
                    TextCase{"Markup", "a&b<c>\"d'.jpg", "a%26b%3Cc%3E%22d%27.jpg",
                             "a&amp;b&lt;c&gt;&quot;d'.jpg"},
                    TextCase{"Percent", "100%.bmp", "100%25.bmp", "100%.bmp"},
                    TextCase{"Utf8", "\xC3\xA9t\xC3\xA9.jpg", "%C3%A9t%C3%A9.jpg", "\xC3\xA9t\xC3\xA9.jpg"},
                    TextCase{"HashAndSlash", "#1/+=?.ico", "%231%2F%2B%3D%3F.ico", "#1/+=?.ico"},
                    TextCase{"Empty", "", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- thumbnail table ----

TEST(ThumbnailLines, NoPicturesGivesHeadAndTailOnly)
{
    EXPECT_THAT(thumbnailLines({}, true), ElementsAre("<!-- Thumbnails start here -->",
                                                      "<Table Border=2 Align=Center>", "</TABLE>", "</P>"));
}

TEST(ThumbnailLines, TwoPicturesWithoutHeadings)
{
    // The first of two pictures links to anchor 2 and the second to anchor 1. With headings off
    // the caption line stays but is empty, so a cell has five lines either way. The description
    // "Sunset" does not show up in the table.
    const std::vector<TPicRec> list = {{"Beach.JPG", "Sunset", 0}, {"dog.bmp", "", 0}};
    EXPECT_THAT(thumbnailLines(list, false),
                ElementsAre("<!-- Thumbnails start here -->", "<Table Border=2 Align=Center>", "  <TR>",
                            "    <TD Align=Center>", "      <A HRef=#PVK2>",
                            "        <IMG width=75 align=left  src=Beach.JPG Border=0></A>",
                            "      <BR><Small></small>", "    </TD>", "    <TD Align=Center>",
                            "      <A HRef=#PVK1>", "        <IMG width=75 align=left  src=dog.bmp Border=0></A>",
                            "      <BR><Small></small>", "    </TD>", "</TABLE>", "</P>"));
}

TEST(ThumbnailLines, LinksByEncodedNameAndCaptionsByEscapedLowerName)
{
    const std::vector<TPicRec> list = {{"My Dog & Cat.JPG", "", 0}};
    const LineList lines = thumbnailLines(list, true);
    // Two head lines, the row line, five cell lines and two tail lines make 10. The check is fatal
    // because the lines are indexed below.
    ASSERT_EQ(lines.size(), 10u);
    // The link keeps the name's own case, which matters on a server with case-sensitive file
    // names; only the caption is lower-cased.
    EXPECT_EQ(lines[5], "        <IMG width=75 align=left  src=My%20Dog%20%26%20Cat.JPG Border=0></A>");
    EXPECT_EQ(lines[6], "      <BR><Small>my dog &amp; cat.jpg</small>");
}

struct RowCase {
    const char *name;
    std::size_t count;
    bool headings;
    std::vector<std::vector<int>> rows; // anchor numbers, row by row
};

class ThumbnailRowsTest : public testing::TestWithParam<RowCase> {};

TEST_P(ThumbnailRowsTest, RowsHoldTheirCellsWithAnchorsCountingDown)
{
    const LineList lines = thumbnailLines(pictures(GetParam().count), GetParam().headings);
    std::vector<std::vector<int>> rows;
    for (const std::string &line : lines) {
        // A row line opens a new list and each link adds its number to the latest one. The prefix
        // matched below is 18 characters long, so substr(18) starts at the digits, and stoi stops
        // at the closing bracket.
        if (line == "  <TR>")
            rows.emplace_back();
        else if (line.starts_with("      <A HRef=#PVK"))
            rows.back().push_back(std::stoi(line.substr(18)));
    }
    EXPECT_EQ(rows, GetParam().rows);
    // Every picture has its five lines, no row is closed, the tail follows the last cell.
    EXPECT_EQ(lines.size(), 4 + rows.size() + 5 * GetParam().count);
    // The last two lines are the tail, so the third from the end closes the last cell. For nine
    // pictures with headings there are 4 + 3 + 45 = 52 lines, and this is index 49.
    EXPECT_EQ(lines[lines.size() - 3], "    </TD>");
}

// A row holds four cells with headings and eight without. The counts of exactly eight and four
// check that a full last row is not followed by an empty one.
INSTANTIATE_TEST_SUITE_P(
    Rows, ThumbnailRowsTest,
    testing::Values(RowCase{"NineWithHeadings", 9, true, {{9, 8, 7, 6}, {5, 4, 3, 2}, {1}}},
                    RowCase{"NineWithoutHeadings", 9, false, {{9, 8, 7, 6, 5, 4, 3, 2}, {1}}},
                    RowCase{"EightWithoutHeadings", 8, false, {{8, 7, 6, 5, 4, 3, 2, 1}}},
                    RowCase{"FourWithHeadings", 4, true, {{4, 3, 2, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- picture section ----

MeasureFn fixedSizes(std::vector<PictureSize> sizes)
{
    // The sizes are captured by copy, so the function stays valid after the argument is gone.
    // Asking for a picture beyond the list throws std::out_of_range instead of reading past the
    // end.
    return [sizes](std::size_t index, const std::string &) { return sizes.at(index); };
}

TEST(PictureLines, NoPicturesGivesHeadAndTailOnly)
{
    // With no sizes to give, any call to measure would throw, so this also checks that an empty
    // list measures nothing.
    EXPECT_THAT(pictureLines({}, true, fixedSizes({})),
                ElementsAre("<!-- Pictures start here -->", "<Font size=3>", "</TABLE>", "</P>"));
}

TEST(PictureLines, LandscapeWithHeadingAndPortraitWithout)
{
    // Number 5 of five: the first entry.
    std::vector<TPicRec> list = pictures(5);
    list[0] = {"Beach.JPG", "Sunset", 0};
    std::vector<PictureSize> sizes(5, PictureSize{10, 10});
    sizes[0] = {1200, 800};
    const LineList withHeadings = pictureLines(list, true, fixedSizes(sizes));
    // Skips the two head lines and takes the six lines of the first picture. Its 1200 x 800 is cut
    // to 768 x 512 by the width limit, then to 600 x 400 by the height limit.
    EXPECT_THAT(std::vector<std::string>(withHeadings.begin() + 2, withHeadings.begin() + 8),
                ElementsAre("<A Name=PVK5></A>", "<Center><H3>beach.jpg</H3></Center>", "<A HRef=Beach.JPG>",
                            "  <Center><IMG src=Beach.JPG Width=600 Height=400></Center></A>",
                            "<Center>Sunset</Center>", "<HR>"));

    // 600 x 900 at a height of 400 is 266.7 wide, and the fraction is dropped, not rounded. A
    // portrait floats left, so it needs the clearing line after its description, which a landscape
    // does not have.
    const std::vector<TPicRec> portrait = {{"Tall One.jpg", "", 0}};
    EXPECT_THAT(pictureLines(portrait, false, fixedSizes({{600, 900}})),
                ElementsAre("<!-- Pictures start here -->", "<Font size=3>", "<A Name=PVK1></A>",
                            "<A HRef=Tall%20One.jpg>", "<IMG align=left src=Tall%20One.jpg Width=266 Height=400></A>",
                            "<Center></Center>", "<BR Clear = Left>", "<HR>", "</TABLE>", "</P>"));
}

// A video (listed only with the option Videos) plays in the browser's own player at its
// fitted size, in the same anchor, heading and description as a picture, with no link around
// the player; its thumbnail cell shows its name, marked as a video.
TEST(PictureLines, VideosPlayInPlaceAndShowTheirNameAsThumbnail)
{
    const std::vector<TPicRec> list = {{"IMG 0412.MOV", "Cake", 0}, {"Tall.mp4", "", 0}};
    // 1920 x 1080 becomes 711 x 400 and is centred; 1080 x 1920 becomes 225 x 400, floats left and
    // is cleared like a portrait picture. The link inside each player is what a browser without
    // video support shows.
    EXPECT_THAT(pictureLines(list, true, fixedSizes({{1920, 1080}, {1080, 1920}})),
                ElementsAre("<!-- Pictures start here -->", "<Font size=3>", "<A Name=PVK2></A>",
                            "<Center><H3>img 0412.mov</H3></Center>",
                            "  <Center><video controls preload=\"metadata\" src=\"IMG%200412.MOV\" width=\"711\" "
                            "height=\"400\"><A HRef=IMG%200412.MOV>img 0412.mov</A></video></Center>",
                            "<Center>Cake</Center>", "<HR>", "<A Name=PVK1></A>", "<Center><H3>tall.mp4</H3></Center>",
                            "<video controls preload=\"metadata\" src=\"Tall.mp4\" width=\"225\" height=\"400\" "
                            "style=\"float: left\"><A HRef=Tall.mp4>tall.mp4</A></video>",
                            "<Center></Center>", "<BR Clear = Left>", "<HR>", "</TABLE>", "</P>"));
    // Index 5 is the place of the image line in the first cell. Headings are off, so this name
    // comes from the cell itself and not from the caption.
    EXPECT_THAT(std::vector<std::string>(thumbnailLines(list, false)).at(5),
                "        <Small Class=video>(video) img 0412.mov</Small></A>");
}

TEST(PictureLines, SquareEmptyAndSmallPicturesAreLandscapeAtTheirOwnSize)
{
    const std::vector<TPicRec> list = {{"a.jpg", "", 0}, {"b.jpg", "", 0}, {"c.jpg", "", 0}};
    const LineList lines = pictureLines(list, false, fixedSizes({{500, 500}, {0, 0}, {768, 400}}));
    // Without a heading each landscape picture takes five lines, with the image third, hence
    // indices 4, 9 and 14. Equal sides count as landscape, an empty size passes through as 0 x 0,
    // and 768 x 400 just fits the limits and is unchanged.
    EXPECT_EQ(lines[4], "  <Center><IMG src=a.jpg Width=400 Height=400></Center></A>");
    EXPECT_EQ(lines[9], "  <Center><IMG src=b.jpg Width=0 Height=0></Center></A>");
    EXPECT_EQ(lines[14], "  <Center><IMG src=c.jpg Width=768 Height=400></Center></A>");
    EXPECT_EQ(lines.size(), 4 + 3 * 5u);
}

TEST(PictureLines, HeadingEscapesTheLowerCasedName)
{
    const std::vector<TPicRec> list = {{"<B>&\"Q\".JPG", "", 0}};
    const LineList lines = pictureLines(list, true, fixedSizes({{1, 1}}));
    // Lower-casing changes only the name's letters: the entities are in their proper form, while
    // the link on the next line keeps the capitals.
    EXPECT_EQ(lines[3], "<Center><H3>&lt;b&gt;&amp;&quot;q&quot;.jpg</H3></Center>");
    EXPECT_EQ(lines[4], "<A HRef=%3CB%3E%26%22Q%22.JPG>");
}

TEST(PictureLines, MeasuresEachPictureOnceInOrderUnderItsLowerCasedName)
{
    const std::vector<TPicRec> list = {{"IMG_1.JPG", "", 0}, {"Img_2.Bmp", "", 0}};
    std::vector<std::pair<std::size_t, std::string>> calls;
    pictureLines(list, true, [&](std::size_t index, const std::string &name) {
        calls.emplace_back(index, name);
        return PictureSize{1, 1};
    });
    // Indices follow the list from 0 upwards, although the anchors count down. An exact match of
    // two calls also rules out measuring a picture twice.
    EXPECT_THAT(calls, ElementsAre(std::pair<std::size_t, std::string>{0, "img_1.jpg"},
                                   std::pair<std::size_t, std::string>{1, "img_2.bmp"}));
}

TEST(PictureLines, MeasuringFailureEndsTheSection)
{
    const std::vector<TPicRec> list = {{"a.jpg", "", 0}, {"b.jpg", "", 0}};
    int calls = 0;
    // The error must reach the caller, and the count below shows that the second picture is not
    // measured after the first one fails.
    EXPECT_THROW(pictureLines(list, true,
                              [&](std::size_t index, const std::string &name) -> PictureSize {
                                  ++calls;
                                  if (index == 0)
                                      throw Error("Cannot open file " + name);
                                  // A braced list has no type to deduce, which is why the lambda
                                  // declares its return type.
                                  return {1, 1};
                              }),
                 Error);
    EXPECT_EQ(calls, 1);
}

struct DescriptionCase {
    const char *name;
    std::string description;
    std::string line;
};

class DescriptionLineTest : public testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionLineTest, IsCutToAShortString)
{
    EXPECT_EQ(descriptionLine(GetParam().description), GetParam().line);
    // The limit is in bytes and covers the tags too, not just the description.
    EXPECT_LE(descriptionLine(GetParam().description).size(), 255u);
}

// The tags take 8 + 9 = 17 bytes, so 238 is the longest description that keeps both whole; one
// more byte costs the closing bracket. Descriptions are not escaped, so their markup reaches the
// page. With 246 letters the line stands at 254 bytes and a two-byte character is dropped whole;
// with 245 it ends exactly at 255.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DescriptionLineTest,
    testing::Values(
        DescriptionCase{"Empty", "", "<Center></Center>"},
        DescriptionCase{"Markup", "<b>A & B</b>\r\nnext", "<Center><b>A & B</b>\r\nnext</Center>"},
        DescriptionCase{"Longest238", std::string(238, 'x'), "<Center>" + std::string(238, 'x') + "</Center>"},
        DescriptionCase{"TagLosesItsEnd", std::string(239, 'x'), "<Center>" + std::string(239, 'x') + "</Center"},
        DescriptionCase{"Full255", std::string(255, 'x'), "<Center>" + std::string(247, 'x')},
        // 246 ASCII bytes, then a two-byte character that would be split at byte 255.
        DescriptionCase{"Utf8NotSplit", std::string(246, 'x') + "\xC3\xA9" + "z",
                        "<Center>" + std::string(246, 'x')},
        DescriptionCase{"Utf8FitsWhole", std::string(245, 'x') + "\xC3\xA9" + "z",
                        "<Center>" + std::string(245, 'x') + "\xC3\xA9"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- footer ----

TEST(FooterLines, NamesProgramVersionDateAndTime)
{
    VInfoFState v;
    v.MajorVersion = "3";
    v.MinorVersion = "0";
    // Date and time are passed in as text, so the expected line does not depend on the clock.
    EXPECT_THAT(linesOf(footerFragment(v, "12/20/26", "21:35:50")),
                ElementsAre("<Font size=1>",
                            "Page created using Pictavo Creator by Tolvane, vers 3.0, on 12/20/26 at 21:35:50.<BR>",
                            "</Font>"));
}

// ---- alt text and attributes ----

struct AltCase {
    const char *name;
    std::string description;
    std::string alt;
};

class AltTest : public testing::TestWithParam<AltCase> {};

TEST_P(AltTest, Text)
{
    // The file name is the fallback when a description leaves no text, and it keeps its own case,
    // unlike captions and headings.
    EXPECT_EQ(altText(GetParam().description, "Beach.JPG"), GetParam().alt);
}

// Tags go, runs of blanks and line ends shrink to one blank, the ends are trimmed and entities
// become plain characters. The limit is 125 characters: a longer text is cut back to a blank, or
// at 125 exactly if it is a single word.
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
    // The result includes the surrounding quotes. Quotes within the value become entities, since a
    // bare one would end the attribute early.
    EXPECT_EQ(quotedAttribute("a \"b\" <c> & d"), "\"a &quot;b&quot; &lt;c&gt; &amp; d\"");
}

} // namespace
} // namespace pictavo
