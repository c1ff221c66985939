/*
 * Checks the text helpers on their edge cases: ASCII-only case mapping and comparison, trimming of
 * control codes, UTF-8 cuts at a byte limit, and decimal output. Plain tests cover most helpers,
 * while the cuts run from a table that puts each text through both cutting functions.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace pictavo {
namespace {

TEST(TextTest, CaseMappingChangesOnlyAsciiLetters)
{
    // Holds the neighbours of both letter ranges, @ [ ` and {, so a range that is one too wide
    // shows up, as do changes to bytes above 0x7F.
    const std::string all = "azAZ09@[`{\xC3\xA9\xC3\x89\xFF";
    EXPECT_EQ(upperAscii(all), "AZAZ09@[`{\xC3\xA9\xC3\x89\xFF");
    EXPECT_EQ(lowerAscii(all), "azaz09@[`{\xC3\xA9\xC3\x89\xFF");
    EXPECT_EQ(upperAscii('q'), 'Q');
    EXPECT_EQ(lowerAscii('Q'), 'q');
}

TEST(TextTest, EqualsNoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(equalsNoCase("IMG_1.JPG", "img_1.jpg"));
    EXPECT_TRUE(equalsNoCase("", ""));
    // The capital and small letters differ only by 0x20 in their second byte, just as ASCII ones
    // do.
    EXPECT_FALSE(equalsNoCase("\xC3\x89t\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9.jpg"));
    EXPECT_FALSE(equalsNoCase("a.jpg", "a.jpgx"));
    EXPECT_FALSE(equalsNoCase("@", "`")); // one apart from A and a, never folded
}

TEST(TextTest, TrimControlsRemovesCodesUpTo32AtBothEnds)
{
    // The explicit length is needed because the text starts with a NUL, where a plain literal
    // would end.
    EXPECT_EQ(trimControls(std::string("\0\t \r\nMy  title\x01 \x20", 15)), "My  title");
    // The literal is split because "a" is a hex digit and would join the escape.
    EXPECT_EQ(trimControls("\x7F" "a\x7F"), "\x7F" "a\x7F");
    EXPECT_EQ(trimControls(" \t\n"), "");
    EXPECT_EQ(trimControls(""), "");
}

struct CutCase {
    const char *name;
    std::string text;
    std::size_t max;
    std::size_t kept; // bytes kept
};

class CutUtf8Test : public testing::TestWithParam<CutCase> {};

TEST_P(CutUtf8Test, KeepsWholeCharacters)
{
    const CutCase &c = GetParam();
    EXPECT_EQ(cutUtf8View(c.text, c.max), std::string_view(c.text).substr(0, c.kept));
    EXPECT_EQ(cutUtf8(c.text, c.max), c.text.substr(0, c.kept));
}

const std::string e2 = "\xC3\xA9";          // é
const std::string e3 = "\xE2\x82\xAC";      // €
const std::string e4 = "\xF0\x9F\x98\x80";  // an emoji

// A cut inside a valid character backs up to its start: "ab" plus three bytes at limit 4 keeps 2.
// Invalid bytes have no whole character to protect, so they are cut at the limit itself.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutUtf8Test,
    testing::Values(CutCase{"Shorter", "abc", 5, 3}, CutCase{"Exact", "abcde", 5, 5},
                    CutCase{"Ascii", std::string(300, 'x'), 255, 255},
                    CutCase{"TwoByteSplit", std::string(254, 'x') + e2, 255, 254},
                    CutCase{"TwoByteWhole", std::string(253, 'x') + e2 + "y", 255, 255},
                    CutCase{"ThreeByteAfterLead", "ab" + e3, 3, 2},
                    CutCase{"ThreeByteAfterSecond", "ab" + e3, 4, 2},
                    CutCase{"ThreeByteWholeThenMore", "ab" + e3 + e3, 5, 5},
                    CutCase{"FourByteSplitLate", "a" + e4 + "b", 4, 1},
                    CutCase{"Latin1Bytes", std::string(300, '\xE9'), 255, 255},
                    CutCase{"LoneContinuations", std::string(300, '\x80'), 255, 255},
                    CutCase{"TruncatedSequenceAtEnd", "ab\xE2\x82", 3, 3},
                    CutCase{"InvalidLeadC0", "a\xC0\x80", 2, 2},
                    CutCase{"ZeroLimit", e2, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a limit 255 applies: 254 + 3 bytes would split the last character, leaving 254.
TEST(TextTest, CutUtf8DefaultsToShortStringLength)
{
    EXPECT_EQ(cutUtf8(std::string(254, 'x') + e3).size(), 254u);
    EXPECT_EQ(cutUtf8(std::string(400, 'x')).size(), 255u);
}

TEST(TextTest, DecimalHasNoSignForPositiveAndNoLeadingZeros)
{
    EXPECT_EQ(decimal(0), "0");
    EXPECT_EQ(decimal(768), "768");
    EXPECT_EQ(decimal(-7), "-7");
    // This value has no positive counterpart in long long, so negating it first would overflow.
    EXPECT_EQ(decimal(LLONG_MIN), "-9223372036854775808");
}

} // namespace
} // namespace pictavo
