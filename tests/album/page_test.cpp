/*
 * Follows a page from its template to the file on disk. Template lines are classified by markerOf,
 * and assemblePage copies plain lines and lets a fragment write itself in place of its marker,
 * into a string here or into an album file through AssembleIndexPage. The e-mail fragment is the
 * special one: it comes from a file the user may or may not have, so its tests cover a missing,
 * empty, huge, changing, unreadable and special file. Where an error is expected, the older page
 * must still be there afterwards.
 */
#include "album/Album.h"

#include "support/error_of.h"
#include "support/TempFolder.h"
#include "support/unusual_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pictavo {
namespace {

using testing::ElementsAre;

// One template line and the marker it stands for. The name becomes part of the test's name, so it
// must be unique in the list and hold letters, digits or underscores alone.
struct MarkerCase {
    const char *name;
    std::string line;
    Marker marker;
};

class MarkerTest : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTest, IsRecognisedByExactPrefixAndCaseFreeToken)
{
    EXPECT_EQ(markerOf(GetParam().line), GetParam().marker);
}

// The prefix is compared letter by letter, with its single space. What follows it is compared
// without regard to case and includes the space and the closing dashes with their bracket; so a
// line that lacks the last bracket is plain text, while text after the bracket does no harm.
INSTANTIATE_TEST_SUITE_P(
    Lines, MarkerTest,
    testing::Values(MarkerCase{"Thumbs", "<!--INC TN.INC -->", Marker::Thumbs},
                    MarkerCase{"Pictures", "<!--INC Pics.INC -->", Marker::Pictures},
                    MarkerCase{"Email", "<!--INC Email.INC -->", Marker::Email},
                    MarkerCase{"Footer", "<!--INC DLM.INC -->", Marker::Footer},
                    MarkerCase{"LowerCaseToken", "<!--INC tn.inc -->", Marker::Thumbs},
                    MarkerCase{"TextAfterToken", "<!--INC TN.INC --> more text", Marker::Thumbs},
                    MarkerCase{"LowerCasePrefix", "<!--inc TN.INC -->", Marker::None},
                    MarkerCase{"Indented", " <!--INC TN.INC -->", Marker::None},
                    MarkerCase{"TwoSpaces", "<!--INC  TN.INC -->", Marker::None},
                    MarkerCase{"NoSpaceBeforeDashes", "<!--INC TN.INC-->", Marker::None},
                    MarkerCase{"TokenCutShort", "<!--INC DLM.INC --", Marker::None},
                    MarkerCase{"OtherFile", "<!--INC Other.INC -->", Marker::None},
                    MarkerCase{"PrefixAlone", "<!--INC ", Marker::None},
                    MarkerCase{"Empty", "", Marker::None}),
    [](const auto &info) { return std::string(info.param.name); });

// The page of templ, with the fragments in memory and the e-mail fragment given (or none).
std::string pageOf(const LineList &templ, Fragment *email)
{
    TextFragment thumbs("T1\r\nT2\r\n");
    TextFragment pictures("P1\r\n");
    TextFragment footer("F1\r\nF2\r\nF3\r\n");
    StringSink out;
    // The fragments go by position: thumbnails, pictures, e-mail, footer. A null e-mail fragment
    // is allowed and leaves its marker in the page.
    assemblePage(templ, {&thumbs, &pictures, email, &footer}, out);
    return out.text;
}

TEST(AssemblePage, ReplacesEachMarkerAndCopiesOtherLines)
{
    // A fragment's bytes go in as they are, without a line end of their own being added, and the
    // rest of the marker's line (the "x") goes with the marker. The empty line stays as a bare CR
    // LF, the unknown file name is copied as text, and the thumbnails can be taken twice.
    EXPECT_EQ(pageOf({"<HTML>", "<!--INC TN.INC -->", "", "<!--INC Pics.INC -->", "<!--INC Other.INC -->",
                      "<!--INC dlm.inc --> x", "<!--INC TN.INC -->"},
                     nullptr),
              "<HTML>\r\nT1\r\nT2\r\n\r\nP1\r\n<!--INC Other.INC -->\r\nF1\r\nF2\r\nF3\r\nT1\r\nT2\r\n");
    EXPECT_EQ(pageOf({}, nullptr), "");
}

// A fragment that is not there, as an e-mail fragment without a file.
class Absent : public Fragment {
public:
    bool writeTo(ByteSink &) override { return false; }
};

TEST(AssemblePage, MarkerOfAnAbsentFragmentStaysOnce)
{
    Absent absent;
    // Two spellings of the same marker, since the line that stays must be the template's own and
    // not a standard form of it.
    const LineList templ = {"a", "<!--INC Email.INC -->", "b", "<!--INC EMAIL.INC -->"};
    EXPECT_EQ(pageOf(templ, &absent), "a\r\n<!--INC Email.INC -->\r\nb\r\n<!--INC EMAIL.INC -->\r\n");
    EXPECT_EQ(pageOf(templ, nullptr), joinLines(templ));
}

struct LineEndsCase {
    const char *name;
    std::string text;
};

class LineEndsTest : public testing::TestWithParam<LineEndsCase> {};

TEST_P(LineEndsTest, GivesTheLinesOfTheTextInPiecesOfAnySize)
{
    const std::string &text = GetParam().text;
    // The functions that work on the whole text give the expected result, so the streaming writer
    // is held to the same idea of a line, also where a zero byte or a lone CR is involved.
    const std::string expected = joinLines(splitLines(text));
    // Pieces of one byte part every CR LF pair, so the writer has to remember a CR from one feed
    // to the next. The last size takes the text in one go, and the added 1 keeps the step above
    // zero for the empty text.
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), text.size() + 1}) {
        StringSink out;
        LineEndsWriter lines(out);
        for (std::size_t at = 0; at < text.size(); at += piece)
            lines.feed(std::string_view(text).substr(at, piece));
        // The end of the text is known here and not before: "three" in the second case gets its
        // missing line end from this call.
        lines.finish();
        EXPECT_EQ(out.text, expected) << "pieces of " << piece;
    }
}

// The texts with a zero byte need their length spelled out, 9 and 4, because a string made from
// the bare literal would stop at that byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineEndsTest,
    testing::Values(LineEndsCase{"Empty", ""}, LineEndsCase{"NoBreakAtEnd", "one\r\ntwo\nthree"},
                    LineEndsCase{"BreakAtEnd", "one\r\n"}, LineEndsCase{"CrOnly", "a\rb\r"},
                    LineEndsCase{"LfThenCr", "\n\r\n\r"}, LineEndsCase{"EmptyLines", "\r\n\r\n\r\n"},
                    LineEndsCase{"ZeroByteEnds", std::string("a\r\nb\0c\r\nd", 9)},
                    LineEndsCase{"ZeroByteFirst", std::string("\0abc", 4)},
                    LineEndsCase{"EightBit", "\xC3\xA9\xFF\r\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

class EmailFragmentTest : public test::TempFolder {
protected:
    // The page of a template with the e-mail marker markers times, between other lines.
    std::string pageWithEmail(std::size_t markers)
    {
        LineList templ;
        for (std::size_t k = 0; k < markers; ++k) {
            templ.push_back("<!--INC Email.INC -->");
            // The dash lines show where a fragment ends, so a missing or doubled line break next
            // to it is seen.
            templ.push_back("-");
        }
        EmailFragment email(AlbumFolder(path()), markers);
        return pageOf(templ, &email);
    }
};

TEST_F(EmailFragmentTest, IsFoundWithoutRegardToCaseAndOnlyAsAFile)
{
    EXPECT_EQ(pageWithEmail(1), "<!--INC Email.INC -->\r\n-\r\n");

    std::filesystem::create_directory("Email.inc");
    EXPECT_EQ(pageWithEmail(1), "<!--INC Email.INC -->\r\n-\r\n");
    std::filesystem::remove("Email.inc");

    writeFile("EMAIL.INC", "one\r\ntwo\nthree");
    // Lone LF becomes CR LF and the unfinished last line gets an end, so the dash line that
    // follows does not run into "three".
    EXPECT_EQ(pageWithEmail(2), "one\r\ntwo\r\nthree\r\n-\r\none\r\ntwo\r\nthree\r\n-\r\n");

    writeFile("EMAIL.INC", "");
    // An empty file is a fragment all the same: its markers vanish, whereas without a file they
    // stay.
    EXPECT_EQ(pageWithEmail(2), "-\r\n-\r\n");
}

TEST_F(EmailFragmentTest, IsReadOnceHoweverManyMarkersTakeIt)
{
    // Small fragments are kept in memory, large ones (here about 12 MB) in a file of their
    // own; the page is the same either way.
    for (const std::size_t lines : {std::size_t(3), std::size_t(1000000)}) {
        std::string text;
        // Even lines end in CR and odd ones in LF, so no two breaks form a CR LF pair and the line
        // ends must all be rewritten.
        for (std::size_t k = 0; k < lines; ++k)
            text += "line " + std::to_string(k) + (k % 2 ? "\n" : "\r");
        writeFile("Email.inc", text);
        const std::string once = joinLines(splitLines(text));

        // The count is that of all markers to come, over both calls below: one in the first
        // template and two in the second.
        EmailFragment email(AlbumFolder(path()), 3);
        TextFragment none("");
        const PageFragments fragments = {&none, &none, &email, &none};
        StringSink out;
        assemblePage({"<!--INC Email.INC -->"}, fragments, out);
        // The file changes after the first marker took it: the later markers do not see it.
        writeFile("Email.inc", "changed\r\n");
        // The same sink is used again, so the text grows to three copies of the first content.
        assemblePage({"<!--INC email.inc -->", "<!--INC EMAIL.INC -->"}, fragments, out);
        EXPECT_EQ(out.text, once + once + once) << lines << " lines";
    }
}

TEST_F(EmailFragmentTest, PageWrittenAsItIsAssembledIsTheTemplateWithEveryMarkerReplaced)
{
    // Fragments larger than any buffer on the way, each taken by a hundred markers.
    const auto lines = [](const std::string &what, std::size_t count) {
        LineList out;
        for (std::size_t k = 0; k < count; ++k)
            out.push_back(what + " " + std::to_string(k));
        return out;
    };
    const LineList thumbs = lines("thumb", 9000);
    const LineList pictures = lines("picture", 50);
    const LineList footer = lines("footer", 2);
    const LineList mail = lines("mail", 3000);
    State s;
    s.main.IndexName = "Album";
    s.main.ThumbBytes = joinLines(thumbs);
    s.main.PictureBytes = joinLines(pictures);
    s.main.FooterBytes = joinLines(footer);
    writeFile("Email.inc", joinLines(mail));
    const char *const markers[] = {"<!--INC TN.INC -->", "<!--INC Pics.INC -->", "<!--INC Email.INC -->",
                                   "<!--INC DLM.INC -->"};
    // In the order of markers above: the same index picks a marker and the lines expected in its
    // place.
    const LineList *const fragments[] = {&thumbs, &pictures, &mail, &footer};
    LineList expected;
    for (std::size_t k = 0; k < 400; ++k) {
        // Gives 0, 3, 2, 1 and starts over, so 400 rounds use each of the four markers a hundred
        // times and no marker follows itself.
        const std::size_t which = k * 7 % 4;
        s.main.TemplateLines.push_back(markers[which]);
        expected.insert(expected.end(), fragments[which]->begin(), fragments[which]->end());
        s.main.TemplateLines.push_back("text " + std::to_string(k));
        expected.push_back(s.main.TemplateLines.back());
    }
    writeFile("album.html", "old page");
    AssembleIndexPage(s, AlbumFolder(path()));
    // Compared by hand because EXPECT_EQ would print both pages, of many megabytes, on a mismatch.
    EXPECT_TRUE(readFile("album.html") == joinLines(expected)) << "the page differs";
}

TEST_F(EmailFragmentTest, AnUnreadableFragmentEndsTheAssemblyAndKeepsTheOldPage)
{
    writeFile("Email.inc", "x");
    std::filesystem::permissions("Email.inc", std::filesystem::perms::none);
    // Permissions do not hold back a privileged user such as root, for whom the file opens and the
    // test would prove nothing.
    if (std::ifstream("Email.inc").good())
        GTEST_SKIP() << "this user reads files without read permission";
    // The constructor already opens the file, so the error comes before any marker is met.
    EXPECT_EQ(test::errorOf([&] { EmailFragment(AlbumFolder(path()), 1); }), "Cannot open file Email.inc");

    State s;
    s.main.IndexName = "Album";
    writeFile("album.html", "old");
    s.main.TemplateLines = {"<!--INC TN.INC -->"};
    // Without an e-mail marker the file is not looked at.
    AssembleIndexPage(s, AlbumFolder(path()));
    // The state has no thumbnail bytes, so the marker is replaced by nothing and the new page is
    // empty.
    EXPECT_EQ(readFile("album.html"), "");
    writeFile("album.html", "old");
    s.main.TemplateLines = {"start", "<!--INC Email.INC -->"};
    EXPECT_EQ(test::errorOf([&] { AssembleIndexPage(s, AlbumFolder(path())); }), "Cannot open file Email.inc");
    EXPECT_EQ(readFile("album.html"), "old");
}

TEST_F(EmailFragmentTest, AFragmentThatIsNoPlainFileCannotBeOpened)
{
    for (const test::SpecialFile kind : test::specialFiles()) {
        std::filesystem::remove("Email.inc");
        makeSpecialFile(kind, "Email.inc");
        // Opening some special files, a pipe without a writer for one, can block for good. The
        // guard is made anew for each kind.
        const test::HangGuard guard;
        EXPECT_EQ(test::errorOf([&] { EmailFragment(AlbumFolder(path()), 1); }), "Cannot open file Email.inc")
            << test::specialFileName(kind);
    }
    // The request ends before the page is begun.
    State s;
    s.main.IndexName = "Album";
    s.main.TemplateLines = {"start", "<!--INC Email.INC -->"};
    writeFile("album.html", "old");
    EXPECT_EQ(test::errorOf([&] { AssembleIndexPage(s, AlbumFolder(path())); }), "Cannot open file Email.inc");
    EXPECT_EQ(readFile("album.html"), "old");
}

TEST_F(EmailFragmentTest, PageIsNamedInLowerCaseAndReplacedWhole)
{
    State s;
    s.main.IndexName = "My Album";
    s.main.TemplateLines = {"<!--INC TN.INC -->", "<!--INC Email.INC -->", "end"};
    s.main.ThumbBytes = "T1\r\nT2\r\n";
    // Longer than the new page, so that writing over it without cutting it would leave a tail
    // behind.
    writeFile("my album.html", "an older and much longer page\r\n\r\n\r\n");
    writeFile("email.INC", "mail");
    AssembleIndexPage(s, AlbumFolder(path()));
    // The template's "end" starts on a line of its own although the mail file has no line break.
    EXPECT_EQ(readFile("my album.html"), "T1\r\nT2\r\nmail\r\nend\r\n");
    EXPECT_FALSE(exists("My Album.html"));
}

TEST_F(EmailFragmentTest, PageThatCannotBeCreatedIsReported)
{
    State s;
    s.main.IndexName = "Album";
    // A directory already holds the page's name, so no file can be put there.
    std::filesystem::create_directory("album.html");
    EXPECT_EQ(test::errorOf([&] { AssembleIndexPage(s, AlbumFolder(path())); }), "Cannot create file album.html");
}

} // namespace
} // namespace pictavo
