#include "album/Album.h"

#include "error_of.h"
#include "support/TempFolder.h"
#include "support/special_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pictavo {
namespace {

using testing::ElementsAre;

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

const LineList thumbs = {"T1", "T2"};
const LineList pics = {"P1"};
const LineList footer = {"F1", "F2", "F3"};

TEST(AssemblePage, ReplacesEachMarkerAndCopiesOtherLines)
{
    const LineList page = assemblePage({"<HTML>", "<!--INC TN.INC -->", "", "<!--INC Pics.INC -->",
                                        "<!--INC Other.INC -->", "<!--INC dlm.inc --> x", "<!--INC TN.INC -->"},
                                       thumbs, pics, footer, [] { return std::optional<LineList>(); });
    EXPECT_THAT(page, ElementsAre("<HTML>", "T1", "T2", "", "P1", "<!--INC Other.INC -->", "F1", "F2", "F3",
                                  "T1", "T2"));
}

TEST(AssemblePage, EmailMarkerStaysWithoutFragmentAndIsReplacedByItsLines)
{
    const LineList templ = {"a", "<!--INC Email.INC -->", "b", "<!--INC EMAIL.INC -->"};
    EXPECT_EQ(assemblePage(templ, thumbs, pics, footer, [] { return std::optional<LineList>(); }), templ);

    // The fragment is read anew for each marker.
    int reads = 0;
    const LineList page = assemblePage(templ, thumbs, pics, footer, [&] {
        ++reads;
        return std::optional<LineList>(LineList{"mail " + std::to_string(reads)});
    });
    EXPECT_THAT(page, ElementsAre("a", "mail 1", "b", "mail 2"));
    EXPECT_EQ(reads, 2);

    EXPECT_THAT(assemblePage(templ, thumbs, pics, footer, [] { return std::optional<LineList>(LineList{}); }),
                ElementsAre("a", "b"));
}

TEST(AssemblePage, EmptyTemplateGivesEmptyPage)
{
    EXPECT_TRUE(assemblePage({}, thumbs, pics, footer, [] { return std::optional<LineList>(); }).empty());
}

class EmailFragmentTest : public test::TempFolder {};

TEST_F(EmailFragmentTest, IsFoundWithoutRegardToCaseAndOnlyAsAFile)
{
    EXPECT_EQ(readEmailFragment(), std::nullopt);

    std::filesystem::create_directory("Email.inc");
    EXPECT_EQ(readEmailFragment(), std::nullopt);
    std::filesystem::remove("Email.inc");

    writeFile("EMAIL.INC", "one\r\ntwo\nthree");
    EXPECT_EQ(readEmailFragment(), (LineList{"one", "two", "three"}));

    writeFile("EMAIL.INC", "");
    EXPECT_EQ(readEmailFragment(), LineList{});
}

TEST_F(EmailFragmentTest, AnUnreadableFragmentEndsTheAssembly)
{
    writeFile("Email.inc", "x");
    std::filesystem::permissions("Email.inc", std::filesystem::perms::none);
    if (std::ifstream("Email.inc").good())
        GTEST_SKIP() << "this user reads files without read permission";
    EXPECT_EQ(test::errorOf([] { readEmailFragment(); }), "Cannot open file Email.inc");
}

TEST_F(EmailFragmentTest, AFragmentThatIsNoPlainFileCannotBeOpened)
{
    for (const test::SpecialFile kind : test::specialFiles()) {
        std::filesystem::remove("Email.inc");
        makeSpecialFile(kind, "Email.inc");
        const test::HangGuard guard;
        EXPECT_EQ(test::errorOf([] { readEmailFragment(); }), "Cannot open file Email.inc")
            << test::specialFileName(kind);
    }
}

TEST_F(EmailFragmentTest, PageIsNamedInLowerCaseAndReplacedWhole)
{
    State s;
    s.main.IndexName = "My Album";
    s.main.TemplateLines = {"<!--INC TN.INC -->", "<!--INC Email.INC -->", "end"};
    s.main.ThumbLines = thumbs;
    writeFile("my album.html", "an older and much longer page\r\n\r\n\r\n");
    writeFile("email.INC", "mail");
    AssembleIndexPage(s);
    EXPECT_EQ(readFile("my album.html"), "T1\r\nT2\r\nmail\r\nend\r\n");
    EXPECT_EQ(s.main.EmailLines, LineList{"mail"});
    EXPECT_FALSE(exists("My Album.html"));
}

TEST_F(EmailFragmentTest, PageThatCannotBeCreatedIsReported)
{
    State s;
    s.main.IndexName = "Album";
    std::filesystem::create_directory("album.html");
    EXPECT_EQ(test::errorOf([&] { AssembleIndexPage(s); }), "Cannot create file album.html");
}

} // namespace
} // namespace pictavo
