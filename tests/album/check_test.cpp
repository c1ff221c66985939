/*
 * Tests the album check at two levels. The first part feeds hand-built CheckInput values to
 * checkAlbum: a table of changes to one clean album proves that a finding shows and that a near
 * miss does not, and further tests pin the rules for markup, names, order, weight and printed
 * lines. The second part puts real files in a temporary folder, builds the picture list in a State
 * and runs CheckAlbum on it. That call also writes descriptions into the list, so a test that
 * checks one folder twice has to mind what the first run left.
 */
#include "album/check.h"

#include "album/Album.h"
#include "album/copyplan.h"
#include "core/Common.h"
#include "core/VInfoF.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "recording_ui.h"
#include "support/TempFolder.h"
#include "support/caption_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/photo_fixture.h"
#include "support/picture_bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <map>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// ---- each finding, shown and absent ----

// One picture a.jpg with a description, of 1000 bytes, in an album that has nothing wrong.
CheckInput cleanAlbum()
{
    CheckInput in;
    // The page has a title and an index file name, as a missing one of either is a finding by
    // itself.
    in.page = {"Summer", "album.html", true};
    in.pictures = {{"a.jpg", "Sea", 0}};
    // Facts belong to pictures by index, so the two lists must stay equally long. A test that
    // replaces the pictures replaces the facts as well.
    in.facts = {PictureFacts{std::nullopt, {640, 480}, 1000, false}};
    // The page's own bytes count towards the first view: with the picture's 1000 bytes this album
    // weighs 3000, far below the limit that the TooHeavy case probes.
    in.pageBytes = 2000;
    return in;
}

using Change = std::function<void(CheckInput &)>;

// One row of the table below: two edits of the clean album, one on each side of a rule's boundary,
// and what the finding must then say.
struct KindCase {
    const char *name;
    FindingKind kind;
    Change shows;   // makes the clean album show the finding once
    Change absent;  // a near miss that must not show it
    // Counted from 1 in the order of the picture list; 0 stands for a finding about the album as a
    // whole, such as its title, its template or the weight of the first view.
    std::size_t picture;
    std::string problem; // a part of the finding's problem text
};

class FindingKindTest : public testing::TestWithParam<KindCase> {};

// Keeps the order of the report, so callers can index the result or compare it as a sequence.
std::vector<Finding> ofKind(const CheckReport &report, FindingKind kind)
{
    std::vector<Finding> found;
    for (const Finding &f : report.findings)
        if (f.kind == kind)
            found.push_back(f);
    return found;
}

// Runs the check three times, each on a fresh clean album, so no edit carries over. The unedited
// run must give no findings at all, which shows that what comes later is due to the edit. The
// absent run is filtered by kind, because a near miss may rightly raise another finding: an AVIF
// picture named .heic is not SafariOnly, but it is Misnamed.
TEST_P(FindingKindTest, ShowsTheFindingOnlyWhereItApplies)
{
    const KindCase &c = GetParam();
    CheckInput clean = cleanAlbum();
    EXPECT_THAT(checkAlbum(clean).findings, IsEmpty());

    CheckInput shows = cleanAlbum();
    c.shows(shows);
    const std::vector<Finding> found = ofKind(checkAlbum(shows), c.kind);
    // Exactly one is asked for, so a rule that reports the same thing twice fails too. The test
    // stops here on another count, as the next lines read found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].picture, c.picture);
    EXPECT_THAT(found[0].problem, HasSubstr(c.problem));
    EXPECT_FALSE(found[0].advice.empty());

    CheckInput absent = cleanAlbum();
    c.absent(absent);
    EXPECT_THAT(ofKind(checkAlbum(absent), c.kind), IsEmpty());
}

// Adds the picture and its facts together to keep the indexes in step. The default description
// keeps the new picture from raising a NoDescription finding of its own.
void addPicture(CheckInput &in, std::string name, std::string description = "Boat")
{
    in.pictures.push_back({std::move(name), std::move(description), 0});
    in.facts.push_back(PictureFacts{std::nullopt, {640, 480}, 1000, false});
}

// The helpers from here on return an edit instead of making it. The lambda copies its argument,
// because the table stores the edit and runs it long after this function has returned; a captured
// reference would dangle by then.
Change name(std::string n)
{
    return [n](CheckInput &in) { in.pictures[0].FileName = n; };
}
Change description(std::string d)
{
    return [d](CheckInput &in) { in.pictures[0].Description = d; };
}
Change title(std::string t)
{
    return [t](CheckInput &in) { in.page.PageTitle = t; };
}
Change templateOf(LineList lines)
{
    return [lines](CheckInput &in) { in.templateLines = lines; };
}
// Gives each marker a line of its own between the body tags. Cases use this to show how markers
// are matched: letter case does not matter ("tn.inc" counts) and text after the marker is allowed,
// but a blank before it makes the line an ordinary one.
LineList templateWith(std::vector<std::string> markers)
{
    LineList lines = {"<HTML>", "<Body>"};
    lines.insert(lines.end(), markers.begin(), markers.end());
    lines.emplace_back("</Body></HTML>");
    return lines;
}

// Picture 1 as a video (the option Videos) of the coding, whose header was read.
void makeVideo(CheckInput &in, const char *fileName, VideoCoding coding)
{
    in.pictures[0].FileName = fileName;
    // The fields not named here keep their defaults. The VideoPlace near miss depends on that:
    // without an edit of hasPlace, no place may be reported.
    in.facts[0].video = ProbedVideo{.size = {1920, 1080}, .coding = coding};
}
// The extra edit runs after makeVideo, and must: an edit such as the one that sets hasPlace
// reaches through facts[0].video, which holds nothing until makeVideo has filled it.
Change video(const char *fileName, VideoCoding coding, Change more = [](CheckInput &) {})
{
    return [=](CheckInput &in) {
        makeVideo(in, fileName, coding);
        more(in);
    };
}

// Where a rule has a limit, the two edits sit right beside it. For LongName, 197 letters and
// ".jpg" make 201 bytes and are reported, 196 make 200 and are not. For TooHeavy, 9'998'001
// picture bytes and the page's 2000 make 10'000'001, one over; 9'998'000 make exactly 10'000'000
// and pass. For HeavyVideo, 50 MB are 400 Mbit, hence the 40 seconds at 10 Mbit/s. A new row needs
// a name of its own made of letters and digits, since it becomes the test's name.
const KindCase kindCases[] = {
    {"RefusedWithoutTitle", FindingKind::Refused, title(" \t"), title("x"), 0, "title is missing"},
    {"RefusedWithoutIndexName", FindingKind::Refused, [](CheckInput &in) { in.page.IndexFile = "pages\\"; },
     [](CheckInput &in) { in.page.IndexFile = ".html"; }, 0, "index file name is missing"},
    {"Metafile", FindingKind::Metafile, name("plan.WMF"), name("plan.jpg"), 1, "metafile"},
    {"EnhancedMetafile", FindingKind::Metafile, name("plan.emf"), name("emf.bmp"), 1, "metafile"},
    {"LeftOutPng", FindingKind::LeftOut, [](CheckInput &in) { in.leftOut = {"shot.PNG"}; },
     [](CheckInput &in) { in.leftOut = {"notes.txt"}; }, 0,
     "left out of the album: PNG pictures are included only with Include PNG, GIF, WebP, AVIF and HEIC pictures "
     "(--all-kinds)"},
    {"LeftOutHeifNamesItsKind", FindingKind::LeftOut, [](CheckInput &in) { in.leftOut = {"phone.heif"}; },
     [](CheckInput &) {}, 0, ": HEIF pictures are included only"},
    {"LeftOutVideo", FindingKind::LeftOut, [](CheckInput &in) { in.leftOut = {"IMG_0412.MOV"}; },
     [](CheckInput &in) { in.leftOut = {"clip.mkv"}; }, 0,
     "left out of the album: QuickTime movies are included only with Include videos (--videos)"},
    {"HevcVideoShownAsItIs", FindingKind::SafariOnly, video("IMG_0412.MOV", VideoCoding::Hevc),
     video("IMG_0412.MOV", VideoCoding::H264), 1, "browsers other than Safari cannot play HEVC videos"},
    {"ProResVideoWithoutACopy", FindingKind::SafariOnly,
     video("graded.mov", VideoCoding::ProRes, [](CheckInput &in) { in.webCopies = true; }),
     video("graded.mov", VideoCoding::ProRes,
           [](CheckInput &in) {
               // Turning copies on is not enough to silence the finding, as the other edit of this
               // row shows. What counts is that the page no longer shows the original of this very
               // file.
               in.webCopies = true;
               in.facts[0].originalShown = false;
           }),
     1, "cannot play ProRes videos"},
    // Not in the first view: its player loads its header alone.
    {"HeavyVideo", FindingKind::TooHeavy,
     video("VID_1.mp4", VideoCoding::H264, [](CheckInput &in) { in.facts[0].fileBytes = 50'000'001; }),
     video("VID_1.mp4", VideoCoding::H264, [](CheckInput &in) { in.facts[0].fileBytes = 50'000'000; }), 1,
     "the video weighs 50.0 MB and the page shows it as it is: 40 seconds at 10 Mbit/s"},
    {"VideoPlace", FindingKind::Location,
     video("IMG_0412.MOV", VideoCoding::Hevc, [](CheckInput &in) { in.facts[0].video->hasPlace = true; }),
     video("IMG_0412.MOV", VideoCoding::Hevc), 1, "the video holds the place where it was recorded"},
    {"VideoStops", FindingKind::Stops,
     [](CheckInput &in) {
         // The error text is the same field that a picture's failure uses. The video file name is
         // what turns the ending into "stops at this video", while PictureStops further down
         // expects "the album stops".
         in.pictures[0].FileName = "IMG_0412.MOV";
         in.facts[0].error = "QuickTime movie is not valid";
     },
     name("IMG_0412.MOV"), 1, "QuickTime movie is not valid: the album stops at this video"},
    {"HeicWithoutCopies", FindingKind::SafariOnly, name("phone.HEIC"), name("phone.avif"), 1,
     "browsers other than Safari cannot show HEIC pictures"},
    {"HeicCopiedOnlyInPart", FindingKind::SafariOnly,
     [](CheckInput &in) { in.pictures[0].FileName = "small.heif"; in.webCopies = true; },
     [](CheckInput &in) { in.pictures[0].FileName = "big.heic"; in.webCopies = true; in.facts[0].originalShown = false; },
     1, "cannot show HEIC pictures"},
    // By the brands the probe read, whatever the extension says.
    {"HeicNamedAvif", FindingKind::SafariOnly,
     [](CheckInput &in) { in.pictures[0].FileName = "phone.avif"; in.facts[0].coding = HeifCoding::Hevc; },
     [](CheckInput &in) { in.pictures[0].FileName = "phone.avif"; in.facts[0].coding = HeifCoding::Avif; }, 1,
     "the file is a HEIC picture though named .avif: browsers other than Safari cannot show it"},
    {"AvifNamedHeicIsNoHeic", FindingKind::SafariOnly,
     [](CheckInput &in) { in.pictures[0].FileName = "phone.heic"; in.facts[0].coding = HeifCoding::Hevc; },
     [](CheckInput &in) { in.pictures[0].FileName = "phone.heic"; in.facts[0].coding = HeifCoding::Avif; }, 1,
     "cannot show HEIC pictures"},
    {"AvifNamedHeic", FindingKind::Misnamed,
     [](CheckInput &in) { in.pictures[0].FileName = "phone.HEIC"; in.facts[0].coding = HeifCoding::Avif; },
     [](CheckInput &in) { in.pictures[0].FileName = "phone.heif"; in.facts[0].coding = HeifCoding::Avif; }, 1,
     "the file is an AVIF picture though named .heic"},
    {"AvifNamedHeicCopied", FindingKind::Misnamed,
     [](CheckInput &in) { in.pictures[0].FileName = "phone.heic"; in.facts[0].coding = HeifCoding::Avif; },
     [](CheckInput &in) {
         // A wrong extension matters only while the original itself is sent. Once a copy stands in
         // for it, the name no longer decides what a browser is told, so the near miss sets both
         // webCopies and originalShown.
         in.pictures[0].FileName = "phone.heic";
         in.facts[0].coding = HeifCoding::Avif;
         in.webCopies = true;
         in.facts[0].originalShown = false;
     },
     1, "AVIF picture"},
    {"CaseClash", FindingKind::CaseClash, [](CheckInput &in) { addPicture(in, "A.JPG"); },
     [](CheckInput &in) { addPicture(in, "b.jpg"); }, 2, "differs from a.jpg only in letter case"},
    {"ControlCharacterInName", FindingKind::BadName, name("a\tb.jpg"), name("a b.jpg"), 1, "a control character"},
    {"NameNotUtf8", FindingKind::BadName, name("caf\xE9.jpg"), name("caf\xC3\xA9.jpg"), 1, "not UTF-8"},
    {"OverlongUtf8", FindingKind::BadName, name("\xC0\xAF.jpg"), name("\xF0\x9F\x8C\x85.jpg"), 1, "not UTF-8"},
    {"LeadingBlank", FindingKind::BadName, name(" a.jpg"), name("a .jpg"), 1, "blank at its start or end"},
    {"TrailingBlank", FindingKind::BadName, name("a.jpg "), name("a_.jpg"), 1, "blank at its start or end"},
    {"LongName", FindingKind::BadName, name(std::string(197, 'n') + ".jpg"), name(std::string(196, 'n') + ".jpg"),
     1, "201 bytes"},
    {"NoDescription", FindingKind::NoDescription, description(""), description("."), 1, "no description"},
    {"DescriptionOfBlanks", FindingKind::NoDescription, description(" \r\n"), description("x"), 1,
     "no description"},
    {"DescriptionLosesItsClosingTag", FindingKind::DescriptionCut, description(std::string(239, 'd')),
     description(std::string(238, 'd')), 1, "loses the closing </Center>"},
    {"DescriptionLosesItsEnd", FindingKind::DescriptionCut, description(std::string(255, 'd')),
     description(std::string(200, 'd')), 1, "keeps its first 247 and no closing"},
    // The page of web-sized copies writes it whole.
    {"DescriptionCutWithoutWebCopies", FindingKind::DescriptionCut, description(std::string(255, 'd')),
     [](CheckInput &in) {
         // The lengths in these rows agree with a line of 255 bytes that also holds the centring
         // tags: 8 for the opening one, 238 of text and 9 for the closing one make 255 and fit,
         // while 239 make 256 and lose the closing tag. With 255 bytes of text, 255 - 8 = 247 are
         // kept.
         in.pictures[0].Description = std::string(255, 'd');
         in.webCopies = true;
     },
     1, "keeps its first 247"},
    {"OneUnusedCaption", FindingKind::Captions, [](CheckInput &in) { in.unusedCaptions = 1; },
     [](CheckInput &in) { in.unusedCaptions = 0; }, 0, "1 picture has a caption in its file"},
    {"UnusedCaptions", FindingKind::Captions, [](CheckInput &in) { in.unusedCaptions = 12; }, [](CheckInput &) {}, 0,
     "12 pictures have captions in their files"},
    {"DescriptionMarkup", FindingKind::BrokenMarkup, description("<b>bold"), description("<b>bold</b><br>"), 1,
     "<b> is never closed"},
    {"TitleMarkup", FindingKind::BrokenMarkup, title("Sun < Sea"), title("Sun &lt; <i>Sea</i>"), 0,
     "the title's tags"},
    {"Location", FindingKind::Location, [](CheckInput &in) { in.facts[0].hasGps = true; },
     [](CheckInput &in) { in.facts[0].hasGps = false; }, 1, "GPS position"},
    {"TooHeavy", FindingKind::TooHeavy, [](CheckInput &in) { in.facts[0].fileBytes = 9'998'001; },
     [](CheckInput &in) { in.facts[0].fileBytes = 9'998'000; }, 0, "10.0 MB"},
    {"PictureStops", FindingKind::Stops, [](CheckInput &in) { in.facts[0].error = "JPEG error #53"; },
     [](CheckInput &in) { in.facts[0].error.reset(); }, 1, "JPEG error #53: the album stops"},
    {"CatalogueStops", FindingKind::Stops,
     [](CheckInput &in) { in.fileProblems.push_back({"@.VQD", "Read beyond end of file"}); },
     [](CheckInput &) {}, 0, "Read beyond end of file"},
    {"TemplateWithoutTable", FindingKind::Template,
     templateOf(templateWith({"<!--INC Pics.INC -->", "<!--INC DLM.INC -->"})),
     templateOf(templateWith({"<!--INC tn.inc -->", "<!--INC Pics.INC -->", "<!--INC DLM.INC -->"})), 0,
     "no <!--INC TN.INC --> line"},
    {"TemplateWithFooterTwice", FindingKind::Template,
     templateOf(templateWith({"<!--INC TN.INC -->", "<!--INC Pics.INC -->", "<!--INC DLM.INC -->",
                              "<!--INC DLM.INC --> again"})),
     templateOf(defaultTemplate("Summer", VInfoFState{})), 0, "2 <!--INC DLM.INC --> lines"},
    {"TemplateForDesktopsOnly", FindingKind::Template,
     [](CheckInput &in) {
         // All three markers are there, so the missing viewport line is the one thing left to
         // report and the count stays at one. The same lines raise nothing about desktops when
         // copies are off.
         in.webCopies = true;
         in.templateLines = templateWith({"<!--INC TN.INC -->", "<!--INC Pics.INC -->", "<!--INC DLM.INC -->"});
     },
     [](CheckInput &in) {
         // Differs from the other edit by the viewport line alone. Its mixed letter case and the
         // missing quotes around the name show that the line is not matched by its exact spelling.
         in.webCopies = true;
         in.templateLines = templateWith({"<META NAME=Viewport Content=\"width=device-width\">", "<!--INC TN.INC -->",
                                          "<!--INC Pics.INC -->", "<!--INC DLM.INC -->"});
     },
     0, "made for desktop browsers only"},
    {"TemplateMarkerNotRecognised", FindingKind::Template,
     templateOf(templateWith({"<!--INC TN.INC -->", " <!--INC Pics.INC -->", "<!--INC DLM.INC -->"})),
     [](CheckInput &in) { in.templateLines.reset(); }, 0, "no <!--INC Pics.INC --> line"},
};

// The generator turns the name field into the last part of the test's name. GoogleTest needs these
// to be unique within the suite and free of blanks and punctuation, which is why the names read as
// one word.
INSTANTIATE_TEST_SUITE_P(Kinds, FindingKindTest, testing::ValuesIn(kindCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the rules behind them ----

struct MarkupCase {
    const char *name;
    std::string text;
    // Compared as the whole text, not as a part of it as in KindCase, so a change of wording in a
    // message has to be made here too.
    std::string problem; // empty: the tags balance
};

class MarkupTest : public testing::TestWithParam<MarkupCase> {};

// Only one problem comes back for a text, even if it holds several. In "<b><i>x</b></i>" the </b>
// arrives while <i> is still open, so that is the answer, and the stray </i> behind it is not
// mentioned.
TEST_P(MarkupTest, FindsTheFirstTagThatDoesNotBalance)
{
    EXPECT_EQ(markupProblem(GetParam().text), GetParam().problem);
}

// The texts with an empty problem mark what the rule must tolerate: tag names that differ in case,
// elements without an end tag such as br and img, ends that HTML lets one omit such as those of p
// and li, a lone ">", and angle brackets inside quoted attributes or comments. A lone "<" is
// different: followed by a blank or by the end of the text, it is reported.
INSTANTIATE_TEST_SUITE_P(
    Texts, MarkupTest,
    testing::Values(MarkupCase{"PlainText", "Sunset at the sea, 5 > 3", ""},
                    MarkupCase{"Balanced", "<B>bold <i>and</I></b>", ""},
                    MarkupCase{"VoidElements", "one<br>two<BR Clear = Left><img src=x.jpg><hr/>", ""},
                    MarkupCase{"OptionalEnds", "<p>one<p>two<ul><li>a<li>b</ul>", ""},
                    MarkupCase{"SelfClosing", "<span/>", ""},
                    MarkupCase{"QuotedGreaterThan", "<a href=\"x?a>b\">link</a>", ""},
                    MarkupCase{"SingleQuotedMarkup", "<img alt='a>b<c'>", ""},
                    MarkupCase{"Comment", "a<!-- <b> -->b", ""},
                    MarkupCase{"NeverClosed", "<b>bold", "<b> is never closed"},
                    MarkupCase{"CrossedTags", "<b><i>x</b></i>", "<i> is not closed before </b>"},
                    MarkupCase{"ClosesNothing", "x</i>", "</i> closes no open tag"},
                    MarkupCase{"LessThanAlone", "1 < 2", "a \"<\" that opens no tag"},
                    MarkupCase{"LessThanAtEnd", "up to <", "a \"<\" that opens no tag"},
                    MarkupCase{"TagNotEnded", "<b bold", "<b is not ended by \">\""},
                    MarkupCase{"CommentNotEnded", "a<!-- b", "a comment \"<!--\" is never ended by \"-->\""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CheckNames, ShowsBytesThatCannotBePrintedAsEscapes)
{
    // A proper UTF-8 character stays as it is. Mind the literal when changing it: a hex escape
    // swallows the hex digits that follow, so the blank after \xA9 also keeps the "a" out of the
    // escape.
    EXPECT_EQ(printableName("caf\xC3\xA9 a.jpg"), "caf\xC3\xA9 a.jpg");
    // Three ways to be unprintable: the tab is a control, 7F is plain ASCII but still a control,
    // and E9 would need continuation bytes where a dot follows. Each becomes a backslash, an x and
    // two upper-case digits.
    EXPECT_EQ(printableName("a\tb\x7F\xE9.jpg"), "a\\x09b\\x7F\\xE9.jpg");
    // A character cut at its end is not a character.
    EXPECT_EQ(printableName("\xE2\x82"), "\\xE2\\x82");
    // The problems are listed in a fixed order and not in the order in which they occur: the blank
    // is the first byte of the name, yet it is named last.
    EXPECT_EQ(nameProblems(" caf\xE9\n.jpg"), "a control character, bytes that are not UTF-8, a blank at its start or end");
}

TEST(CheckAlbumFindings, AreGroupedByKindWithPicturesInListOrder)
{
    // Pictures 1 and 3 each have two problems, the metafile name and the empty description, and
    // picture 2 has none. Sorting by picture would give both problems of picture 1 first; grouping
    // by kind gives the order 1, 3, 1, 3 and then the title.
    CheckInput in = cleanAlbum();
    in.pictures = {{"b.wmf", "", 0}, {"c.jpg", "x", 0}, {"d.emf", "", 0}};
    // Three default entries replace the single one, one for each new picture. They carry no error,
    // otherwise Stops findings would join the exact list below.
    in.facts.assign(3, PictureFacts{});
    in.page.PageTitle = "<i>Summer";

    const CheckReport report = checkAlbum(in);

    std::vector<std::pair<FindingKind, std::size_t>> order;
    for (const Finding &f : report.findings)
        order.emplace_back(f.kind, f.picture);
    EXPECT_THAT(order, ElementsAre(std::pair{FindingKind::Metafile, 1u}, std::pair{FindingKind::Metafile, 3u},
                                   std::pair{FindingKind::NoDescription, 1u},
                                   std::pair{FindingKind::NoDescription, 3u},
                                   std::pair{FindingKind::BrokenMarkup, 0u}));
    // A finding with picture 0 has no picture to name, so the broken title goes under the name of
    // the page.
    EXPECT_EQ(report.findings[4].name, "album.html");
}

TEST(CheckAlbumFindings, CountsEachPictureFileOnceInTheFirstView)
{
    // Two entries share the name a.jpg, and a browser loads that file once. The weight is
    // therefore 2000 + 2 x 6'000'000 = 12'002'000 bytes; counting by entry would give 18'002'000.
    CheckInput in = cleanAlbum();
    in.pictures = {{"a.jpg", "x", 0}, {"a.jpg", "x", 0}, {"b.jpg", "x", 0}};
    in.facts = {PictureFacts{std::nullopt, {}, 6'000'000, false}, PictureFacts{std::nullopt, {}, 6'000'000, false},
                PictureFacts{std::nullopt, {}, 6'000'000, false}};

    const CheckReport report = checkAlbum(in);

    EXPECT_EQ(report.firstViewBytes, 12'002'000u);
    const std::vector<Finding> heavy = ofKind(report, FindingKind::TooHeavy);
    ASSERT_EQ(heavy.size(), 1u);
    // The parts are rounded separately, so a page of 2000 bytes reads 0.0 MB. The time is
    // 12'002'000 x 8 bits at 10 million a second, 9.6 seconds, shown as 10. The picture count also
    // leaves out the repeated name.
    EXPECT_EQ(heavy[0].problem,
              "the first view loads 12.0 MB (the page 0.0 MB, 2 pictures 12.0 MB): 10 seconds at 10 Mbit/s");
    // The same name twice is one file, not a clash of case.
    EXPECT_THAT(ofKind(report, FindingKind::CaseClash), IsEmpty());
}

TEST(CheckOutput, LinesAndJsonNameThePictureTheProblemAndTheAdvice)
{
    // The name holds a quote and a backslash because the two forms treat them differently: the
    // text line prints them as they are, JSON has to put a backslash before each.
    const Finding f{FindingKind::NoDescription, 3, "say \"hi\"\\.jpg", "no description", "write one"};
    EXPECT_EQ(findingLine(f), "say \"hi\"\\.jpg: no description; write one");
    EXPECT_EQ(findingJson(f), "{\"kind\":\"no-description\",\"picture\":3,\"name\":\"say \\\"hi\\\"\\\\.jpg\","
                              "\"problem\":\"no description\",\"advice\":\"write one\"}");
    CheckReport report;
    report.pictures = 1;
    report.findings = {f};
    report.firstViewBytes = 1'250'000;
    // 1'250'000 bytes are exactly 1.25 MB, so the expected 1.3 pins that a half is rounded up. The
    // JSON form gives the exact byte count instead. One picture and one finding take the singular,
    // and the lines below check the plural, which zero takes as well.
    EXPECT_EQ(summaryLine(report), "1 picture, 1 finding, page 1.3 MB");
    EXPECT_EQ(summaryJson(report), "{\"pictures\":1,\"findings\":1,\"pageBytes\":1250000}");
    report.pictures = 2;
    report.findings.clear();
    EXPECT_EQ(summaryLine(report), "2 pictures, 0 findings, page 1.3 MB");
}

// A name printed with \xNN escapes cannot tell the file: its JSON line also holds the name's
// bytes, and only such a line does.
TEST(CheckOutput, JsonGivesTheBytesOfANameThatIsPrintedWithEscapes)
{
    CheckInput in = cleanAlbum();
    // The first name holds the byte 01, the second the four characters of a written escape, so
    // both print alike. The third has bytes that are not UTF-8. Empty descriptions give each of
    // them a NoDescription finding to look at.
    in.pictures = {{"a\x01.jpg", "", 0}, {"a\\x01.jpg", "", 0}, {"\xE9t\xE9.jpg", "", 0}};
    in.facts.assign(3, PictureFacts{});

    std::vector<std::string> lines;
    for (const Finding &f : ofKind(checkAlbum(in), FindingKind::NoDescription))
        lines.push_back(findingJson(f));

    ASSERT_EQ(lines.size(), 3u);
    // The bytes come as hex pairs without separators: 61 is the "a", 01 the control, and 2E 6A 70
    // 67 spell ".jpg".
    EXPECT_THAT(lines[0], HasSubstr("\"name\":\"a\\\\x01.jpg\",\"nameBytes\":\"61012E6A7067\",\"problem\""));
    // Here "problem" follows the name directly, so the missing nameBytes tells the reader that the
    // printed name is the real one.
    EXPECT_THAT(lines[1], HasSubstr("\"name\":\"a\\\\x01.jpg\",\"problem\""));
    EXPECT_THAT(lines[2], HasSubstr("\"name\":\"\\\\xE9t\\\\xE9.jpg\",\"nameBytes\":\"E974E92E6A7067\","));
    // The text line shows the readable form alone.
    EXPECT_EQ(findingLine(ofKind(checkAlbum(in), FindingKind::BadName).at(0)).substr(0, 11), "a\\x01.jpg: ");

    // So does the line of a file that the album leaves out.
    in.leftOut = {"a\x01.png", "b\\x01.png"};
    // Names in leftOut have no entry in pictures or facts, so this shows that the escapes do not
    // depend on a picture record. The findings keep the order of leftOut.
    const std::vector<Finding> leftOut = ofKind(checkAlbum(in), FindingKind::LeftOut);
    ASSERT_EQ(leftOut.size(), 2u);
    EXPECT_THAT(findingJson(leftOut[0]), HasSubstr("\"name\":\"a\\\\x01.png\",\"nameBytes\":\"61012E706E67\","));
    EXPECT_THAT(findingJson(leftOut[1]), HasSubstr("\"name\":\"b\\\\x01.png\",\"problem\""));
    EXPECT_EQ(findingLine(leftOut[0]).substr(0, 11), "a\\x01.png: ");
}

// ---- reading a folder ----

class CheckFolderTest : public test::TempFolder {
protected:
    // Prepares the state that the tests share in form but not in content, since GoogleTest makes a
    // new fixture object for each test. The tests write files under bare names and then list
    // path(), so they count on the temporary folder being the working directory. The picture list
    // is not built here: each test does so once its files are in place.
    void SetUp() override
    {
        // An override replaces the base version, so the base's own preparation happens only
        // through this call.
        TempFolder::SetUp();
        SetPicDirPaths(s, path());
        GetVersionInfo(s);
        s.main.Page = {"Summer", "album.html", false};
    }

    // Every file of the folder with its bytes and time stamp.
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> snapshot() const
    {
        // A map sorted by name makes two snapshots comparable, as the order in which a directory
        // is iterated is unspecified. It reads one level and treats each entry as a file, so it
        // suits folders without subfolders.
        std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
        for (const auto &entry : std::filesystem::directory_iterator(path()))
            files[entry.path().filename().string()] = {readFile(entry.path().string()),
                                                       std::filesystem::last_write_time(entry.path())};
        return files;
    }

    State s;
};

TEST_F(CheckFolderTest, ReadsWhatTheAlbumReadsAndWritesNothing)
{
    test::writeJpeg("Beach.JPG", test::JpegFixture{.width = 1200, .height = 800});
    test::writeJpeg("dog.jpg", test::JpegFixture{.width = 60, .height = 90});
    writeFile("broken.jpg", "not a picture");
    // The catalogue spells the first name in capitals while the file is Beach.JPG; the description
    // still has to reach it. Nothing is recorded for broken.jpg, which therefore also lacks a
    // description.
    writeFile(CatalogName, encodeCatalog({{"BEACH.JPG", "Sunset", 0}, {"dog.jpg", "<b>Rex", 0}}));
    writeFile("album.SRC", "<HTML>\r\n<!--INC TN.INC -->\r\n<!--INC DLM.INC -->\r\n</HTML>\r\n");
    // Taken once all files are written. Comparing time stamps as well as bytes also catches a file
    // that was rewritten with the same content.
    const auto before = snapshot();
    BuildPicList(s, listPictures(path()));

    const CheckReport report = CheckAlbum(s);

    EXPECT_EQ(snapshot(), before);
    std::vector<std::string> lines;
    for (const Finding &f : report.findings)
        lines.push_back(findingLine(f));
    // broken.jpg appears twice, once for its missing description and once for its content, because
    // one picture's findings are spread over the kinds.
    EXPECT_THAT(lines, ElementsAre(HasSubstr("broken.jpg: no description"),
                                   HasSubstr("dog.jpg: the description's tags do not balance: <b> is never closed"),
                                   HasSubstr("broken.jpg: JPEG error #"),
                                   HasSubstr("album.SRC: the template has no <!--INC Pics.INC --> line")));
    // The catalogue's descriptions are merged into the list, as for the editor.
    EXPECT_EQ(s.common.PicList[0].Description, "Sunset");
    // The unreadable picture still counts as one of the album's pictures.
    EXPECT_EQ(report.pictures, 3u);
}

// A JPEG whose data stops before its end marker was cut off on its way, whether the scan or
// only the marker is missing. Data after the marker (a phone's motion photo, whose film
// follows the picture), or a bitmap, is no such finding. The album is still made, as
// browsers still show what there is.
TEST_F(CheckFolderTest, FindsJpegPicturesWhoseDataEndsEarly)
{
    test::writePhotoJpeg("whole.jpg", {.width = 800, .height = 600, .seed = 1});
    const std::string whole = readFile("whole.jpg");
    ASSERT_GT(whole.size(), 3 * 4096u);
    writeFile("cut.jpg", whole.substr(0, whole.size() / 2));
    // A JPEG file closes with a two-byte end marker, so dropping two bytes leaves the whole scan
    // but no end.
    writeFile("no end.jpg", whole.substr(0, whole.size() - 2));
    writeFile("trailing.jpg", whole + std::string(1000, '\0'));
    std::string film = "\0\0\0\x18" "ftypmp42";
    // Fills the tail with bytes that resemble JPEG markers: each 0xFF is followed by a value from
    // 0xC0 to 0xD0. The end marker's 0xD9 is outside that range, so a search that only looks for
    // an end marker near the end of the file would wrongly call this picture cut off.
    for (int k = 0; film.size() < 300'000; ++k)
        film += static_cast<char>(k % 5 == 0 ? 0xFF : 0xC0 + k % 17);
    writeFile("motion.jpg", whole + film);
    // An empty file has no picture data that could end early, and the exact list below shows that
    // it gets no such finding.
    writeFile("empty.jpg", "");
    writeFile("plain.bmp", test::bmpFile(4, 2));
    BuildPicList(s, listPictures(path()));

    std::vector<std::string> found;
    for (const Finding &f : CheckAlbum(s).findings)
        if (f.kind == FindingKind::EndsEarly)
            found.push_back(findingLine(f));

    EXPECT_THAT(found, ElementsAre("cut.jpg: the picture's data ends early: browsers show it partly grey; replace the file",
                                   "no end.jpg: the picture's data ends early: browsers show it partly grey; replace the file"));
    // Early ends are a warning and no reason to stop, so making the album from the same folder has
    // to succeed, with the cut pictures and the empty one in it.
    test::RecordingUi ui(listPictures(path()));
    EXPECT_TRUE(CreateAlbum(s, ui));
}

TEST_F(CheckFolderTest, WeighsThePageAsTheAlbumWritesIt)
{
    test::writeJpeg("Beach.JPG", test::JpegFixture{.width = 1200, .height = 800});
    test::writeJpeg("My Dog.jpg", test::JpegFixture{.width = 600, .height = 900});
    writeFile("Email.inc", "<A HRef=mailto:me@example.org>me</A>\r\n");
    BuildPicList(s, listPictures(path()));
    // Measured from the files, as the page shows the originals in this mode and the first view
    // loads each of them in full.
    const std::uint64_t pictureBytes =
        std::filesystem::file_size("Beach.JPG") + std::filesystem::file_size("My Dog.jpg");

    // The check comes first, when there is no album.html to measure, so it has to work out the
    // page's size by itself. CreateAlbum then writes the page, and the two must agree to the byte.
    // Email.inc lies in the folder for both, so whatever it adds to the page counts on both sides.
    const CheckReport report = CheckAlbum(s);
    test::RecordingUi ui(listPictures(path()));
    ASSERT_TRUE(CreateAlbum(s, ui));

    EXPECT_EQ(report.firstViewBytes, std::filesystem::file_size("album.html") + pictureBytes);
}

TEST_F(CheckFolderTest, ReadsEveryPictureWhateverTheThreadsAndFailures)
{
    std::vector<TPicRec> described;
    for (int i = 0; i < 12; ++i) {
        // Starting at 10 gives each name two digits, so the order by name is the order of i and
        // picture i + 1 is always p(10 + i).
        const std::string name = "p" + std::to_string(10 + i) + ".jpg";
        // Hits i = 1, 5 and 9, which are pictures 2, 6 and 10 when counted from 1. The failures
        // are spread out so that pictures after a failed one must still be read.
        if (i % 4 == 1)
            writeFile(name, "not a picture");
        else
            test::writeJpeg(name, test::JpegFixture{});
        described.push_back({name, "Sea", 0});
    }
    writeFile(CatalogName, encodeCatalog(described));
    BuildPicList(s, listPictures(path()));

    // The second argument is the number of threads. One thread gives the reference, and four must
    // give equal findings in equal order, whichever thread finishes first.
    const CheckReport one = CheckAlbum(s, 1);
    const CheckReport four = CheckAlbum(s, 4);

    std::vector<std::size_t> stopped;
    for (const Finding &f : four.findings)
        if (f.kind == FindingKind::Stops)
            stopped.push_back(f.picture);
    EXPECT_THAT(stopped, ElementsAre(2u, 6u, 10u));
    EXPECT_EQ(four.findings, one.findings);
    EXPECT_EQ(four.firstViewBytes, one.firstViewBytes);
}

TEST_F(CheckFolderTest, FindsTheGpsPositionInAJpegsExif)
{
    test::writePhotoJpeg("camera.jpg", test::PhotoFixture{.width = 64, .height = 48, .gps = true});
    test::writePhotoJpeg("cleaned.jpg", test::PhotoFixture{.width = 64, .height = 48, .gps = false});
    // Both pictures get a description, so the position is the only finding left and the report can
    // be checked in full.
    writeFile(CatalogName, encodeCatalog({{"camera.jpg", "Sea", 0}, {"cleaned.jpg", "Sea", 0}}));
    BuildPicList(s, listPictures(path()));

    const CheckReport report = CheckAlbum(s);

    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].kind, FindingKind::Location);
    EXPECT_EQ(report.findings[0].name, "camera.jpg");
}

// The captions of the pictures without a description are read with their other data, in
// every kind; with takeCaptions they become the descriptions that are checked.
TEST_F(CheckFolderTest, CountsTheCaptionsOfPicturesWithoutADescription)
{
    // The bold tag is left open on purpose: once the caption is taken as the description, it
    // raises a BrokenMarkup finding, which proves that the check worked on the caption's text.
    const std::string xmp = test::xmpPacket(test::xmpAlt({{"x-default", "<b>Dunes"}}));
    test::writeBytes("a.jpg", test::captionedJpeg("Sea"));
    test::writeBytes("b.jpg", test::captionedJpeg("Not read"));
    test::writeBytes("c.png", test::makePng({.xmp = xmp}));
    test::writeBytes("d.heic", test::makeHeif({.width = 64, .height = 48, .xmp = xmp}));
    test::writeBytes("e.webp", test::makeWebp({}));
    // b.jpg has a written description, so its caption must not count. That leaves a.jpg, c.png and
    // d.heic, the 3 of the expected text, while e.webp has neither.
    writeFile(CatalogName, encodeCatalog({{"b.jpg", "Written", 0}}));
    s.main.Page.AllKinds = true;
    BuildPicList(s, listPictures(path(), true));

    const CheckReport report = CheckAlbum(s);
    const auto captions = [](const CheckReport &r) {
        std::vector<std::string> problems;
        for (const Finding &f : r.findings)
            if (f.kind == FindingKind::Captions)
                problems.push_back(f.problem);
        return problems;
    };
    EXPECT_THAT(captions(report), ElementsAre("3 pictures have captions in their files"));

    // Builds the list anew, so that the second check starts from the files and not from
    // descriptions that the first one merged in.
    BuildPicList(s, listPictures(path(), true));
    const CheckReport taken = CheckAlbum(s, 0, true);
    EXPECT_THAT(captions(taken), IsEmpty());
    std::vector<std::string> marked;
    for (const Finding &f : taken.findings)
        if (f.kind == FindingKind::BrokenMarkup || f.kind == FindingKind::NoDescription)
            marked.push_back(f.name);
    // The report groups by kind: e.webp comes first because it still has no description, and the
    // two open tags follow in list order. a.jpg is missing here since "Sea" is a description
    // without faults.
    EXPECT_THAT(marked, ElementsAre("e.webp", "c.png", "d.heic"));
    EXPECT_EQ(s.common.PicList[0].Description, "Sea");
    // Taking captions changes the list in memory alone; the catalogue on disk must stay as it was.
    EXPECT_EQ(readFile(CatalogName), encodeCatalog({{"b.jpg", "Written", 0}}));
}

// The position is found in each kind's EXIF and XMP: PNG's eXIf chunk and XMP text,
// WebP's EXIF and XMP chunks, the Exif and XMP items of HEIC and AVIF files.
TEST_F(CheckFolderTest, FindsTheGpsPositionInEveryKindThatCarriesIt)
{
    // The position stands in attributes of the description element, each with degrees, decimal
    // minutes and a letter for the hemisphere.
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                            "exif:GPSLatitude=\"40,26.7N\" exif:GPSLongitude=\"79,58.9W\"/></rdf:RDF></x:xmpmeta>";
    // A packet of the same structure that holds a rating. The files named clean carry it together
    // with an orientation, so metadata alone must not be taken for a position.
    const std::string noPosition = "<x:xmpmeta><rdf:RDF><rdf:Description xmp:Rating=\"5\"/></rdf:RDF></x:xmpmeta>";
    test::writeBytes("exif.png", test::makePng({.gps = true}));
    test::writeBytes("xmp.png", test::makePng({.xmp = xmp}));
    test::writeBytes("exif.webp", test::makeWebp({.gps = true}));
    test::writeBytes("xmp.webp", test::makeWebp({.orientation = 6, .xmp = xmp}));
    test::writeBytes("exif.heic", test::makeHeif({.width = 64, .height = 48, .gps = true}));
    test::writeBytes("xmp.heic", test::makeHeif({.width = 64, .height = 48, .xmp = xmp}));
    test::writeBytes("exif.avif", test::makeHeif({.width = 40, .height = 30, .gps = true}, true));
    test::writeBytes("clean.png", test::makePng({.orientation = 6, .xmp = noPosition}));
    test::writeBytes("clean.webp", test::makeWebp({.orientation = 3, .xmp = noPosition}));
    test::writeBytes("clean.heic", test::makeHeif({.width = 64, .height = 48, .xmp = noPosition}, false, 6));
    s.main.Page.AllKinds = true;
    BuildPicList(s, listPictures(path(), true));

    std::vector<std::string> located;
    for (const Finding &f : CheckAlbum(s).findings)
        if (f.kind == FindingKind::Location)
            located.push_back(f.name);

    // The order of the list is of no interest here, but the matcher still wants exactly these
    // seven names, so a clean file that slipped in would fail it.
    EXPECT_THAT(located, testing::UnorderedElementsAre("exif.png", "xmp.png", "exif.webp", "xmp.webp", "exif.heic",
                                                       "xmp.heic", "exif.avif"));
}

// The brands of a HEIF file tell what it holds: a HEIC picture named .avif is shown by
// Safari alone, an AVIF picture named .heic is sent as HEIC.
TEST_F(CheckFolderTest, FindsHeifPicturesNamedForTheOtherCoding)
{
    // Two contents under five names. Only the name differs between phone.avif and phone.heic, and
    // among the three camera files, so each difference in the findings comes from comparing the
    // name with the content.
    const test::KindBytes hevc = test::makeHeif({.width = 64, .height = 48});
    const test::KindBytes av1 = test::makeHeif({.width = 40, .height = 30}, true);
    test::writeBytes("phone.avif", hevc);
    test::writeBytes("phone.heic", hevc);
    test::writeBytes("camera.heic", av1);
    test::writeBytes("camera.avif", av1);
    test::writeBytes("camera.heif", av1);
    s.main.Page.AllKinds = true;
    BuildPicList(s, listPictures(path(), true));

    std::vector<std::string> lines;
    for (const Finding &f : CheckAlbum(s).findings)
        if (f.kind == FindingKind::SafariOnly || f.kind == FindingKind::Misnamed)
            lines.push_back(findingLine(f));

    // The HEIC pictures come first because SafariOnly is grouped before Misnamed. camera.avif is
    // named rightly, and camera.heif is no finding either, as that extension does not promise
    // HEVC.
    EXPECT_THAT(lines, ElementsAre("phone.avif: the file is a HEIC picture though named .avif: browsers other than "
                                   "Safari cannot show it; turn on web-sized copies",
                                   "phone.heic: browsers other than Safari cannot show HEIC pictures; turn on "
                                   "web-sized copies",
                                   HasSubstr("camera.heic: the file is an AVIF picture though named .heic: servers "
                                             "send it as a HEIC picture")));
}

// Before the first run there is no list in web: what the headers tell still comes out, a
// picture too large to decode keeps its original.
TEST_F(CheckFolderTest, WithWebCopiesBeforeTheFirstRunReportsWhatTheHeadersTell)
{
    // Signature, IHDR of 65535 x 65535 RGB, and the header of an IDAT chunk.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\xff\xff\0\0\xff\xff\x08\x02\0\0\0", 29);
    // Four zero bytes take the place of the header's checksum. The IDAT chunk declares 16 bytes
    // (0x10), and the 20 zeros stand for that data and its own checksum. No real pixels are
    // needed, since the answer has to come from the headers.
    png += std::string(4, '\0') + std::string("\0\0\0\x10IDAT", 8) + std::string(20, '\0');
    writeFile("huge.png", png);
    // Two ordinary pictures beside the huge one, which has 65535 x 65535 or about 4.3 billion
    // pixels against the 100 million allowed. They must not get a finding merely because their
    // copies are not made yet.
    test::writeBytes("wide.png", test::makePng({.width = 3000, .height = 20}));
    test::writeJpeg("big.jpg", test::JpegFixture{.width = 1600, .height = 1200});
    s.main.Page.AllKinds = true;
    s.main.Page.WebCopies = true;
    BuildPicList(s, listPictures(path(), true));

    const CheckReport report = CheckAlbum(s);

    std::vector<std::string> lines;
    for (const Finding &f : report.findings)
        if (f.kind == FindingKind::WebCopy)
            lines.push_back(findingLine(f));
    EXPECT_THAT(lines, ElementsAre("huge.png: too large to make web copies of: the page shows the original; save a "
                                   "smaller copy of it, at most 100 million pixels"));
    // The check may look for the folder of copies but must not create it.
    EXPECT_FALSE(std::filesystem::exists("web"));
}

TEST_F(CheckFolderTest, WithWebCopiesWeighsTheCopiesTheFirstViewLoads)
{
    test::writeJpeg("big.jpg", test::JpegFixture{.width = 1600, .height = 1200});
    test::writeJpeg("small.jpg", test::JpegFixture{.width = 100, .height = 80});
    writeFile(CatalogName, encodeCatalog({{"big.jpg", "Sea", 0}, {"small.jpg", "Sea", 0}}));
    std::filesystem::create_directory("web");
    // The content is no picture at all: only the size of a copy counts for the weight, and the two
    // sizes are far enough apart to tell which copies were added.
    writeFile("web/big.jpg.thumb.jpg", std::string(1000, 't'));
    writeFile("web/big.jpg.1x.jpg", std::string(20000, 'p'));
    s.main.Page.WebCopies = true;
    BuildPicList(s, listPictures(path()));

    const CheckReport report = CheckAlbum(s);
    s.main.Page.WebCopies = false;
    // Checks the same list again with the option off, so the difference comes from the option
    // alone: the copies still lie in web but no longer count.
    const CheckReport originals = CheckAlbum(s);

    // big.jpg by its two copies, small.jpg (no copies: it fits) by its original, once.
    const std::uint64_t pictures = 1000 + 20000 + std::filesystem::file_size("small.jpg");
    // The page's own size is not known here, so it is bracketed. The sum must exceed the pictures
    // alone, and staying less than 20000 above them rules out that the 1x copy was counted twice.
    EXPECT_GT(report.firstViewBytes, pictures);
    EXPECT_LT(report.firstViewBytes, pictures + 20000);
    EXPECT_GT(originals.firstViewBytes,
              std::filesystem::file_size("big.jpg") + std::filesystem::file_size("small.jpg"));
}

// A template made before web copies were turned on is named as the folder holds it; the
// template the album would make in this mode fits phones.
TEST_F(CheckFolderTest, WithWebCopiesATemplateWithoutViewportIsNamed)
{
    // Captures by reference, so each call checks the option and the folder as they are at that
    // moment. It filters by the word in the problem, as other template faults share the same kind.
    const auto viewportFindings = [&] {
        std::vector<std::string> lines;
        for (const Finding &f : CheckAlbum(s).findings)
            if (f.problem.find("desktop") != std::string::npos)
                lines.push_back(findingLine(f));
        return lines;
    };
    s.main.Page.WebCopies = true;
    // There is no template file yet, so the check judges the one the album would make, which has
    // the viewport line in this mode.
    EXPECT_THAT(viewportFindings(), IsEmpty());
    // Called without the option for web copies, defaultTemplate gives the lines without a
    // viewport, just as an album made before the option was turned on would have left them.
    writeFile("album.src", joinLines(defaultTemplate("Summer", s.vinfo)));
    EXPECT_THAT(viewportFindings(),
                ElementsAre("album.src: the template was made for desktop browsers only: phones show the page zoomed "
                            "out; delete album.src to have a new one made, or add the viewport line"));
    // The template is still in the folder; with the option off it simply suits the page again.
    s.main.Page.WebCopies = false;
    EXPECT_THAT(viewportFindings(), IsEmpty());
}

// With copies on but not made yet, an original that stands for both the thumbnail and the
// 1x picture loads once: a photo larger by n bytes makes the first view larger by n.
TEST_F(CheckFolderTest, WithWebCopiesNotMadeAnOriginalCountsOnce)
{
    std::vector<std::uint8_t> photo = test::makeJpeg(test::JpegFixture{.width = 1600, .height = 1200});
    test::writeBytes("big.jpg", photo);
    writeFile(CatalogName, encodeCatalog({{"big.jpg", "Sea", 0}}));
    s.main.Page.WebCopies = true;
    BuildPicList(s, listPictures(path()));
    // No web folder exists, so the original has to serve in both places where a copy would be
    // shown.
    const CheckReport before = CheckAlbum(s);
    photo.insert(photo.end(), 5000, 0);   // after the end of the picture: its size is the same
    test::writeBytes("big.jpg", photo);
    // Uses the picture list from before, which shows that file sizes are read anew in each check.
    // Counting the original for both places would make the difference 10000 instead of 5000.
    const CheckReport after = CheckAlbum(s);
    EXPECT_EQ(after.firstViewBytes - before.firstViewBytes, 5000u);
}

// What the list in web says of the pictures comes out as findings, while it holds for the
// picture as it is now: one too large, one damaged, one whose profile is broken; and a
// name too long for its copies' names is found from the name alone. Their pages show the
// originals.
TEST_F(CheckFolderTest, WithWebCopiesReportsThePicturesThatKeepTheirOriginals)
{
    // 246 letters and ".jpg" make 250 bytes, a name the file system still takes. A copy adds at
    // least ".1x.jpg", 7 more, and 257 is beyond the usual limit of 255.
    const std::string longName = std::string(246, 'n') + ".jpg";
    for (const std::string name : {"huge.jpg", "damaged.jpg", "profile.jpg", "changed.jpg", longName.c_str()})
        test::writeJpeg(name, test::JpegFixture{.width = 1600, .height = 1200});
    std::filesystem::create_directory("web");
    // Takes size and time from the file as it stands, so the source must already be written. The
    // time is in nanoseconds, seconds x 1'000'000'000 plus the rest, and has to match the picture
    // for the entry to hold.
    const auto entry = [](const std::string &copy, const std::string &source, std::string settings) {
        struct stat st {};
        EXPECT_EQ(::stat(source.c_str(), &st), 0);
        return WebCopyEntry{copy, source, static_cast<std::uint64_t>(st.st_size),
                            st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec, std::move(settings)};
    };
    // A picture that kept its original is listed under a ".kept" name with the reason as its
    // settings. The broken profile is different: it has a copy, and the note is appended to that
    // copy's settings. Keep changed.jpg last, since the next statement alters the last entry.
    std::vector<WebCopyEntry> list = {
        entry("huge.jpg.kept", "huge.jpg", keptOriginalSettings(KeptOriginal::TooLarge)),
        entry("damaged.jpg.kept", "damaged.jpg", keptOriginalSettings(KeptOriginal::Damaged)),
        entry("profile.jpg.thumb.jpg", "profile.jpg", webCopySettings({150, 113}) + std::string(BrokenProfileNote)),
        entry("changed.jpg.kept", "changed.jpg", keptOriginalSettings(KeptOriginal::Damaged))};
    list.back().size += 1;   // made from another file
    writeFile("web/copies.lst", formatWebIndex(list));
    s.main.Page.WebCopies = true;
    BuildPicList(s, listPictures(path()));

    const CheckReport report = CheckAlbum(s);

    std::vector<std::string> lines;
    for (const Finding &f : report.findings)
        if (f.kind == FindingKind::WebCopy)
            lines.push_back(findingLine(f));
    // Findings follow the picture list, which is by name, and not the order of the entries above.
    // changed.jpg is absent because its entry no longer fits the file, and the long name is found
    // although it has no entry.
    EXPECT_THAT(lines, ElementsAre(
        HasSubstr("damaged.jpg: the picture is damaged: no web copies could be made of it: the page shows the original"),
        "huge.jpg: too large to make web copies of: the page shows the original; save a smaller copy of it, at "
        "most 100 million pixels",
        HasSubstr(longName + ": the name is 250 bytes: too long for the names of its web copies"),
        HasSubstr("profile.jpg: its colour profile is broken: the web copies take its colours as stored")));
}

// A web folder that is a link, or no folder, would stop the album: the check says so, and
// counts no copy in what it leads to.
TEST_F(CheckFolderTest, WithWebCopiesAWebLinkWouldStopTheAlbum)
{
    test::writeJpeg("big.jpg", test::JpegFixture{.width = 1600, .height = 1200});
    writeFile(CatalogName, encodeCatalog({{"big.jpg", "Sea", 0}}));
    // The copies behind the link hold one byte each. If they were counted, the first view would be
    // far lighter than with the original, and the comparison of weights below would show it.
    std::filesystem::create_directory("elsewhere");
    writeFile("elsewhere/big.jpg.thumb.jpg", "t");
    writeFile("elsewhere/big.jpg.1x.jpg", "p");
    s.main.Page.WebCopies = true;
    BuildPicList(s, listPictures(path()));
    // The reference weight, taken before anything named web exists.
    const CheckReport made = CheckAlbum(s);
    std::filesystem::create_directory_symlink("elsewhere", "web");
    const CheckReport linked = CheckAlbum(s);

    // big.jpg has a description, so the link is the only thing to report.
    ASSERT_EQ(linked.findings.size(), 1u);
    EXPECT_EQ(findingLine(linked.findings[0]),
              "web: Cannot use web: it is a symbolic link: the album stops here; make the file readable, or remove it");
    EXPECT_EQ(linked.firstViewBytes, made.firstViewBytes);
    // Removes the link itself and leaves the folder it points to, which frees the name for a plain
    // file.
    std::filesystem::remove("web");
    writeFile("web", "a file");
    // The finding must come first in the report; at() throws if there is none, which fails the
    // test instead of reading past the end.
    EXPECT_THAT(findingLine(CheckAlbum(s).findings.at(0)), HasSubstr("web: Cannot use web: it is not a folder"));
}

TEST_F(CheckFolderTest, ReportsACatalogueThatWouldStopTheAlbum)
{
    writeFile("a.jpg", "");
    // The seven extra bytes follow the complete records, so reading the catalogue gets through
    // them and then runs into the end of the file within the next one.
    writeFile(CatalogName, encodeCatalog({{"a.jpg", "Sea", 0}}) + "partial");
    BuildPicList(s, listPictures(path()));

    const CheckReport report = CheckAlbum(s);

    // The empty a.jpg adds no finding of its own, so the catalogue's is the only one. It is listed
    // under the catalogue's file name.
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(findingLine(report.findings[0]),
              "@.VQD: Read beyond end of file: the album stops here; make the file readable, or remove it");
}

} // namespace
} // namespace pictavo
